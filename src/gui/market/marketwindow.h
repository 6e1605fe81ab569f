#pragma once
// MarketWindow (Tallyscope-5173交易行情): the maker's market page of one game at a time in the
// HTML view 超文本浏览框_交易行情, chosen from the game panel 分组框1 that slides up from the
// bottom (标签1 opens it, 标签2 closes it). The view is made when the window is first shown
// (or a game is chosen before that), so opening the main window never starts the browser engine.

#include "gui/market/webview.h"

#include <QUrl>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

class MarketWindow : public QWidget {
    Q_OBJECT
public:
    // makerSite: the maker's site ("http://host[:port]"), empty when not set.
    explicit MarketWindow(const QString& makerSite, QWidget* parent = nullptr,
                          ts::gui::WebViewOps ops = ts::gui::DefaultWebViewOps());

    QString pagesBase() const { return m_pagesBase; } // MarketPagesBase
    QString pagePath() const { return m_pagePath; }   // MarketPagePath: the game chosen last
    bool panelOpen() const;
    QWidget* view() const { return m_view; } // null until made

    // The game panel's button of place `index` (0 for 超级按钮1 .. 38 for 超级按钮39).
    QPushButton* gameButton(int index) const { return m_buttons.value(index); }
    void openPanel();
    void closePanel();
    void chooseGame(int index);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* ensureView();

    QString m_makerSite;
    QString m_pagesBase;
    QString m_pagePath;
    ts::gui::WebViewOps m_ops;
    QWidget* m_view = nullptr;
    QLabel* m_prompt = nullptr;   // 透明标签2
    QLabel* m_openBar = nullptr;  // 标签1
    QLabel* m_closeBar = nullptr; // 标签2
    QGroupBox* m_panel = nullptr; // 分组框1
    QList<QPushButton*> m_buttons;
};

// The pictures of the panel's two bars (a blue bar with an orange tab and an arrow up or down;
// the closing bar carries "关闭游戏列表" at its right end).
QPixmap MarketPanelBar(bool opening);
