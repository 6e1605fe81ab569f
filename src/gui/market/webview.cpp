/*
 * Implements the silent page and the default view steps. Script dialogs become a
 * scriptDialogSuppressed signal, and navigation is filtered by MayShowInView. DefaultWebViewOps
 * builds a QWebEngineView with a SilentPage, plus load and showHtml steps that do nothing for a
 * widget that is not such a view.
 */
#include "gui/market/webview.h"
#include "web/webaddress.h"

#include <QWebEngineView>

SilentPage::SilentPage(QObject* parent) : QWebEnginePage(parent) {}

void SilentPage::javaScriptAlert(const QUrl&, const QString& msg) {
    Q_EMIT scriptDialogSuppressed(QStringLiteral("alert"), msg);
}

bool SilentPage::javaScriptConfirm(const QUrl&, const QString& msg) {
    Q_EMIT scriptDialogSuppressed(QStringLiteral("confirm"), msg);
    // Returning false is what the page sees as the user pressing cancel.
    return false;
}

bool SilentPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) {
    Q_EMIT scriptDialogSuppressed(QStringLiteral("prompt"), msg);
    return false;
}

bool SilentPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // Every navigation, whatever its type or frame, is judged by its address alone.
    return ts::gui::MayShowInView(url);
}

namespace ts::gui {

bool MayShowInView(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The scheme is lower-cased before it is compared, while about:blank must match the whole
    // address exactly.
    return IsWebAddress(url) || scheme == QLatin1String("data") ||
           url == QUrl(QStringLiteral("about:blank"));
}

WebViewOps DefaultWebViewOps() {
    WebViewOps ops;
    ops.create = [](QWidget* parent) -> QWidget* {
        auto* view = new QWebEngineView(parent);
        // The view owns its page: the page goes with the view, before the profile.
        view->setPage(new SilentPage(view));
        return view;
    };
    ops.load = [](QWidget* widget, const QUrl& url) {
        // load checks the address again itself, so a non-web address is dropped even if a caller
        // passes one.
        if (auto* view = qobject_cast<QWebEngineView*>(widget); view && IsWebAddress(url))
            view->setUrl(url);
    };
    ops.showHtml = [](QWidget* widget, const QString& html) {
        if (auto* view = qobject_cast<QWebEngineView*>(widget))
            view->setHtml(html);
    };
    return ops;
}

QString NoticePage(const QString& text) {
    // The text is HTML-escaped, so "a<b" shows literally instead of being read as markup.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                          "<body style=\"font-family:sans-serif;font-size:16px;color:#444;"
                          "text-align:center;padding-top:80px\"><p>%1</p></body></html>")
        .arg(text.toHtmlEscaped());
}

} // namespace ts::gui
