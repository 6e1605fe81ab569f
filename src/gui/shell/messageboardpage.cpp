/*
 * Builds the fifth tab's page: a group box that will hold the board view, and a button row that
 * reloads the board or opens the maker's home page. The two HTML views are made by ensureViews on
 * the first show or the first reloadBoard, through m_ops, so setWebViewOps only takes effect if
 * called before then. reloadBoard loads the board address, or a notice page when the maker site
 * yields no valid address.
 */
#include "gui/shell/messageboardpage.h"
#include "market/marketpages.h"
#include "web/webaddress.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

MessageBoardPage::MessageBoardPage(const QString& makerSite, QWidget* parent)
    : QWidget(parent), m_makerSite(makerSite), m_ops(ts::gui::DefaultWebViewOps()) {
    // The default opener hands the address to the desktop's browser; setUrlOpener replaces it.
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(this);
    m_group->setObjectName(QStringLiteral("分组框3"));
    auto* groupLayout = new QVBoxLayout(m_group);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_group, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* reload = new QPushButton(QStringLiteral("刷新留言"), this);
    reload->setObjectName(QStringLiteral("超级按钮_刷新留言"));
    connect(reload, &QPushButton::clicked, this, &MessageBoardPage::reloadBoard);
    buttons->addWidget(reload);
    auto* visit = new QPushButton(QStringLiteral("Orvenhal网"), this);
    visit->setObjectName(QStringLiteral("超级按钮_网站访问"));
    // The button is disabled when no valid home page comes from the maker site; visitSite still
    // checks the address itself.
    if (!ts::MakerHomePage(makerSite).isValid()) {
        visit->setEnabled(false);
        visit->setToolTip(QStringLiteral("未设置作者网站地址"));
    }
    connect(visit, &QPushButton::clicked, this, &MessageBoardPage::visitSite);
    buttons->addWidget(visit);
    layout->addLayout(buttons);
}

void MessageBoardPage::showEvent(QShowEvent* event) {
    ensureViews();
    QWidget::showEvent(event);
}

void MessageBoardPage::ensureViews() {
    // A non-null board means both views exist, so later show events and reloads create no second
    // pair.
    if (m_board)
        return;
    m_board = m_ops.create(m_group);
    m_board->setObjectName(QStringLiteral("超文本浏览框1"));
    m_group->layout()->addWidget(m_board);
    m_board->show();

    // The statistics page loads with the board and is never seen.
    m_stats = m_ops.create(this);
    m_stats->setObjectName(QStringLiteral("超文本浏览框2"));
    m_stats->setGeometry(824, 536, 40, 32);
    m_stats->hide();
    const QUrl stats = ts::StatisticsPage(m_makerSite);
    // An invalid statistics address simply leaves that view empty, with no notice.
    if (stats.isValid())
        m_ops.load(m_stats, stats);

    // m_board is already set, so the ensureViews call inside reloadBoard returns at once instead
    // of recursing.
    reloadBoard();
}

void MessageBoardPage::reloadBoard() {
    // Makes the views when reloadBoard is called before the tab was ever shown.
    ensureViews();
    const QUrl board = ts::MessageBoardPage(m_makerSite);
    if (board.isValid())
        m_ops.load(m_board, board);
    else
        m_ops.showHtml(m_board, ts::gui::NoticePage(QStringLiteral(
                                    "未设置作者网站地址（sites.ini 的 [sites] maker），"
                                    "无法显示留言板。")));
}

void MessageBoardPage::visitSite() {
    const QUrl home = ts::MakerHomePage(m_makerSite);
    // Addresses that IsWebAddress rejects are silently not opened.
    if (ts::IsWebAddress(home))
        m_openUrl(home);
}
