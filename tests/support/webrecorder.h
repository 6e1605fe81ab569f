#pragma once
// A stand-in for the browser engine in widget tests: the HTML views are plain widgets and
// every load or text is recorded, so the windows' behaviour is checked without Chromium.

#include "gui/market/webview.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <memory>

namespace tstest {

struct WebRecord {
    QObject* view = nullptr;
    QUrl url;     // a load
    QString html; // or a text shown
};

struct WebRecorder {
    int created = 0;
    QList<WebRecord> events;

    QList<QUrl> loadsOf(const QObject* view) const {
        QList<QUrl> out;
        for (const WebRecord& e : events)
            if (e.view == view && !e.url.isEmpty())
                out << e.url;
        return out;
    }
    QStringList textsOf(const QObject* view) const {
        QStringList out;
        for (const WebRecord& e : events)
            if (e.view == view && !e.html.isEmpty())
                out << e.html;
        return out;
    }
    int loadCount() const {
        int n = 0;
        for (const WebRecord& e : events)
            n += e.url.isEmpty() ? 0 : 1;
        return n;
    }
};

inline ts::gui::WebViewOps RecordingOps(const std::shared_ptr<WebRecorder>& rec) {
    ts::gui::WebViewOps ops;
    ops.create = [rec](QWidget* parent) {
        ++rec->created;
        return new QWidget(parent);
    };
    ops.load = [rec](QWidget* view, const QUrl& url) { rec->events << WebRecord{view, url, {}}; };
    ops.showHtml = [rec](QWidget* view, const QString& html) {
        rec->events << WebRecord{view, {}, html};
    };
    return ops;
}

} // namespace tstest
