/*
 * Builds a fixed-size window that shows one market page at a time in a web view, with a panel of
 * game buttons that slides between two places. The panel's place can be hidden just below the
 * client area or open near the bottom edge. A left press on the opening bar or on the bar inside
 * the panel reaches eventFilter, which opens or closes the panel. Each panel button calls
 * chooseGame with its index, which makes the view through the injected WebViewOps if needed and
 * loads the chosen page. panelOpen reads the state from the panel's position alone.
 */
#include "gui/market/marketwindow.h"
#include "market/marketpages.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// kWidth is also the width of both bars and of the panel, so all three always span the whole
// window.
constexpr int kWidth = 1000;
// The panel's closed place is just below the visible area: the client area ends at 580 (a
// window of 1000 × 608 with its title bar).
constexpr int kHeight = 580;
// panelOpen compares the y position exactly, so the panel must only be moved to one of these two
// values. At 430, the panel's 150 rows end at 580, the bottom of the client area.
constexpr int kPanelClosedY = 580;
constexpr int kPanelOpenY = 430;

} // namespace

// Paints a 1000 × 30 bar from a blue gradient with a dark bottom line. The tab spans x 440 to 560,
// so the arrow is centred on x 500. The opening bar's arrow points up (tip at y 10); the closing
// bar's arrow points down (tip at y 23).
QPixmap MarketPanelBar(bool opening) {
    QPixmap bar(kWidth, 30);
    QPainter p(&bar);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient blue(0, 0, 0, 30);
    blue.setColorAt(0, QColor(0x4a, 0x8e, 0xe0));
    blue.setColorAt(1, QColor(0x1d, 0x5c, 0xb4));
    p.fillRect(bar.rect(), blue);
    p.setPen(QColor(0x15, 0x46, 0x8c));
    p.drawLine(0, 29, kWidth, 29);

    // The orange tab in the middle with a white arrow.
    const QRectF tab(kWidth / 2 - 60, 3, 120, 27);
    QPainterPath tabPath;
    tabPath.addRoundedRect(tab, 6, 6);
    QLinearGradient orange(0, 3, 0, 30);
    orange.setColorAt(0, QColor(0xff, 0xb3, 0x47));
    orange.setColorAt(1, QColor(0xf0, 0x7c, 0x12));
    p.fillPath(tabPath, orange);
    const qreal cx = tab.center().x();
    QPolygonF arrow;
    if (opening)
        arrow << QPointF(cx - 9, 22) << QPointF(cx + 9, 22) << QPointF(cx, 10);
    else
        arrow << QPointF(cx - 9, 11) << QPointF(cx + 9, 11) << QPointF(cx, 23);
    // Dropping the pen fills the arrow with the white brush only, without an outline in the bar's
    // line colour set above.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);

    if (!opening) {
        QFont font = p.font();
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        // The text box spans x 780 to 985, so the right-aligned caption keeps a 15-pixel margin
        // from the window's edge.
        p.drawText(QRect(kWidth - 220, 0, 205, 30), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("关闭游戏列表"));
    }
    return bar;
}

// The pages base is worked out once from the maker site. No web view is made here; only ensureView
// makes one.
MarketWindow::MarketWindow(const QString& makerSite, QWidget* parent, ts::gui::WebViewOps ops)
    : QWidget(parent, Qt::Window), m_makerSite(makerSite),
      m_pagesBase(ts::MarketPagesBase(makerSite)), m_ops(std::move(ops)) {
    setWindowTitle(QStringLiteral("Tallyscope-5173交易行情"));
    setFixedSize(kWidth, kHeight);

    auto* blank = new QLabel(this);
    blank->setObjectName(QStringLiteral("透明标签1"));
    blank->setGeometry(0, 0, 480, 521);
    // The label lets every mouse press through, so it never takes clicks meant for the widgets
    // beneath it.
    blank->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_prompt = new QLabel(QStringLiteral("请选择您要查询的游戏名！"), this);
    m_prompt->setObjectName(QStringLiteral("透明标签2"));
    m_prompt->setGeometry(300, 150, 400, 80);
    m_prompt->setAlignment(Qt::AlignCenter);
    QFont promptFont = m_prompt->font();
    promptFont.setPixelSize(24);
    promptFont.setBold(true);
    m_prompt->setFont(promptFont);
    m_prompt->setStyleSheet(QStringLiteral("color:#1d5cb4"));

    m_openBar = new QLabel(this);
    m_openBar->setObjectName(QStringLiteral("标签1"));
    // The opening bar fills rows 550 to 580, the last 30 rows of the client area, where it stays
    // visible while the panel is closed.
    m_openBar->setGeometry(0, 550, kWidth, 30);
    m_openBar->setPixmap(MarketPanelBar(true));
    m_openBar->setCursor(Qt::PointingHandCursor);
    m_openBar->installEventFilter(this);

    m_panel = new QGroupBox(this);
    m_panel->setObjectName(QStringLiteral("分组框1"));
    // The panel starts at the closed place, wholly outside the client area. Its first 30 rows are
    // the closing bar.
    m_panel->setGeometry(0, kPanelClosedY, kWidth, 150);
    m_panel->setFlat(true);
    m_panel->setStyleSheet(
        QStringLiteral("#分组框1{border:none;margin:0;padding:0;background:#eef3fb}"));
    m_closeBar = new QLabel(m_panel);
    m_closeBar->setObjectName(QStringLiteral("标签2"));
    m_closeBar->setGeometry(0, 0, kWidth, 30);
    m_closeBar->setPixmap(MarketPanelBar(false));
    m_closeBar->setCursor(Qt::PointingHandCursor);
    m_closeBar->installEventFilter(this);

    const QVector<ts::MarketPageEntry>& entries = ts::MarketPageEntries();
    // Each entry gives its button's place inside the panel. Index i is captured, so button 超级按钮N
    // calls chooseGame(N - 1).
    for (int i = 0; i < entries.size(); ++i) {
        auto* b = new QPushButton(entries[i].caption, m_panel);
        b->setObjectName(QStringLiteral("超级按钮%1").arg(i + 1));
        b->setGeometry(entries[i].x, entries[i].y, 100, 30);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { chooseGame(i); });
        m_buttons << b;
    }
}

bool MarketWindow::panelOpen() const {
    return m_panel->y() == kPanelOpenY;
}

void MarketWindow::openPanel() {
    // The open panel covers rows 430 to 580, which include the opening bar's rows, so the bar is
    // hidden. Raising keeps the panel above its siblings, including the view made later.
    m_openBar->hide();
    m_panel->move(0, kPanelOpenY);
    m_panel->raise();
}

void MarketWindow::closePanel() {
    // The bar is shown again because the panel has left the visible area.
    m_openBar->show();
    m_panel->move(0, kPanelClosedY);
}

void MarketWindow::chooseGame(int index) {
    const QVector<ts::MarketPageEntry>& entries = ts::MarketPageEntries();
    // An out-of-range index or an entry without a path changes nothing, so the prompt stays as it
    // was.
    if (index < 0 || index >= entries.size() || entries[index].path.isEmpty())
        return; // a free place: nothing changes
    // The prompt is hidden once for good. The path is stored even when the address turns out
    // invalid, so pagePath reports the last choice.
    m_prompt->hide();
    m_pagePath = entries[index].path;
    QWidget* view = ensureView();
    // Setting the address only starts the load; the view fetches the page on its own.
    const QUrl url = ts::MarketPageAddress(m_makerSite, m_pagePath);
    if (url.isValid())
        m_ops.load(view, url);
    else
        m_ops.showHtml(
            view, ts::gui::NoticePage(QStringLiteral(
                      "未设置作者网站地址（sites.ini 的 [sites] maker），无法打开行情页面。")));
}

// The view is made once and then reused. At 995 × 550 it leaves the bottom 30 rows to the opening
// bar. Stacking it under the prompt keeps the prompt readable until a game is chosen.
QWidget* MarketWindow::ensureView() {
    if (m_view)
        return m_view;
    m_view = m_ops.create(this);
    m_view->setObjectName(QStringLiteral("超文本浏览框_交易行情"));
    m_view->setGeometry(0, 0, 995, 550);
    // The browser's own menu stays shut: the pages are for reading only.
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->stackUnder(m_prompt);
    m_view->show();
    return m_view;
}

void MarketWindow::showEvent(QShowEvent* event) {
    // The view is made before the window appears, so showing the window is what first starts the
    // browser engine.
    ensureView();
    QWidget::showEvent(event);
}

bool MarketWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only left presses on the two bars are taken and stopped here. Every other event and button
    // goes on to the base class.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_openBar) {
            openPanel();
            return true;
        }
        if (watched == m_closeBar) {
            closePanel();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
