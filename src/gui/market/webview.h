#pragma once
// The program's HTML views: a page class that answers a page's script dialogs silently and
// follows only web addresses, and the replaceable steps that make a view and tell it what to
// show (widget tests put in a recorder so that no browser engine starts).

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

class QWidget;

// SilentPage: alert() shows nothing, confirm() and prompt() are answered "cancel", and only
// http/https addresses (plus the page's own text and about:blank) are followed, so a page can
// neither block the window with a modal box nor open a local file or another program.
class SilentPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit SilentPage(QObject* parent = nullptr);

Q_SIGNALS:
    // A dialog the page asked for and did not get ("alert", "confirm" or "prompt").
    void scriptDialogSuppressed(const QString& kind, const QString& text);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

namespace ts::gui {

// True for what an HTML view of ours may show: http/https addresses, data: (the text set by the
// program) and about:blank.
bool MayShowInView(const QUrl& url);

struct WebViewOps {
    // Makes the view as a child of parent (the caller names and places it).
    std::function<QWidget*(QWidget* parent)> create;
    // Makes the view load an address (an http/https address; callers check).
    std::function<void(QWidget* view, const QUrl& url)> load;
    // Makes the view show a page of text made by the program.
    std::function<void(QWidget* view, const QString& html)> showHtml;
};

// A QWebEngineView with a SilentPage; load sets its address, showHtml its content.
WebViewOps DefaultWebViewOps();

// A small page with one centred line of text (escaped), for the views' notices.
QString NoticePage(const QString& text);

} // namespace ts::gui
