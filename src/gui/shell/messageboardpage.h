#pragma once
// The fifth tab (留言口水): the maker's message board in the HTML view 超文本浏览框1 inside
// 分组框3, 超级按钮_刷新留言 that loads it again, 超级按钮_网站访问 that opens the maker's home
// page in the system browser, and the hidden statistics view 超文本浏览框2. Both views are made
// when the tab is first shown, so the program starts without the browser engine.

#include "gui/market/webview.h"

#include <QWidget>
#include <functional>

class QGroupBox;
class QPushButton;

class MessageBoardPage : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoardPage(const QString& makerSite, QWidget* parent = nullptr);

    // Replace before the tab is first shown (tests: a recorder instead of the browser engine).
    void setWebViewOps(ts::gui::WebViewOps ops) { m_ops = std::move(ops); }
    // What opens an address in the system browser (tests: a recorder).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    QWidget* boardView() const { return m_board; }      // 超文本浏览框1, null until made
    QWidget* statisticsView() const { return m_stats; } // 超文本浏览框2, null until made
    void reloadBoard();                                 // 超级按钮_刷新留言
    void visitSite();                                   // 超级按钮_网站访问

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureViews();

    QString m_makerSite;
    ts::gui::WebViewOps m_ops;
    std::function<void(const QUrl&)> m_openUrl;
    QGroupBox* m_group = nullptr;
    QWidget* m_board = nullptr;
    QWidget* m_stats = nullptr;
};
