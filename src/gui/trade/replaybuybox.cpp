/*
 * Offers two figures over the open-order panel: a replay of the panel's current price bands
 * against the history file, and the cost of buying a given amount from the listed orders.
 * runReplay reads the catalogue and band edits on the GUI thread, opens the history store inside a
 * job and delivers the result text back. updateCost runs on the GUI thread whenever the amount
 * text changes, a panel query finishes or a monitor poll finishes.
 */
#include "gui/trade/replaybuybox.h"

#include "gui/trade/openorderpanel.h"
#include "history/bandreplay.h"
#include "history/costtobuy.h"
#include "history/historystore.h"
#include "trade/completedtrades.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

using namespace ts;

// orders may be null: then bands() returns empty texts, updateCost always clears, and no panel
// signal is connected.
ReplayBuyBox::ReplayBuyBox(OpenOrderPanel* orders, std::function<CatalogueChoice()> choice,
                           QWidget* parent)
    : QWidget(parent), m_orders(orders), m_choice(std::move(choice)) {
    m_replay = new QPushButton(QStringLiteral("回测"), this);
    m_replay->setObjectName(QStringLiteral("按钮_回测"));
    m_replay->setToolTip(QStringLiteral("用当前的价格区间回测历史中的未交易订单和监控记录"));
    m_replayText = new QLabel(this);
    m_replayText->setObjectName(QStringLiteral("标签_回测结果"));
    m_replayText->setTextFormat(Qt::PlainText);
    m_replayText->setWordWrap(true);
    m_buy = new QLineEdit(this);
    m_buy->setObjectName(QStringLiteral("编辑框_买入数量"));
    m_buy->setPlaceholderText(QStringLiteral("单价的单位，如 金"));
    m_buy->setMaximumWidth(140);
    m_buyText = new QLabel(this);
    m_buyText->setObjectName(QStringLiteral("标签_买入花费"));
    m_buyText->setTextFormat(Qt::PlainText);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("买入数量"), this), 0, 0);
    layout->addWidget(m_buy, 0, 1);
    layout->addWidget(m_buyText, 0, 2);
    layout->addWidget(m_replay, 1, 0);
    layout->addWidget(m_replayText, 1, 1, 1, 2);
    layout->setColumnStretch(2, 1);

    connect(m_replay, &QPushButton::clicked, this, &ReplayBuyBox::runReplay);
    connect(m_buy, &QLineEdit::textChanged, this, &ReplayBuyBox::updateCost);
    if (m_orders) {
        connect(m_orders, &OpenOrderPanel::queryFinished, this, &ReplayBuyBox::updateCost);
        connect(m_orders->monitor(), &PriceMonitor::pollFinished, this, &ReplayBuyBox::updateCost);
    }
}

// No result is delivered into the box once its jobs are cancelled and waited for.
ReplayBuyBox::~ReplayBuyBox() {
    m_jobs.cancelAndWait();
}

MonitorBandTexts ReplayBuyBox::bands() const {
    MonitorBandTexts b;
    if (!m_orders)
        return b;
    // An edit not found by its object name leaves that band text empty.
    auto text = [this](const char* name, QString* target) {
        if (auto* e = m_orders->findChild<QLineEdit*>(QString::fromUtf8(name)))
            *target = e->text();
    };
    text("编辑框_单价小于", &b.unitBelow);
    text("编辑框_单价大于", &b.unitAbove);
    text("编辑框_价格小于", &b.priceBelow);
    text("编辑框_价格大于", &b.priceAbove);
    return b;
}

void ReplayBuyBox::runReplay() {
    if (m_path.isEmpty()) {
        m_replayText->setText(QStringLiteral("没有历史记录（--no-history）"));
        return;
    }
    const CatalogueChoice c = m_choice ? m_choice() : CatalogueChoice();
    // Only game and server are required here, fewer than the four startQuery asks for.
    if (!c.gameChosen || !c.serverChosen) {
        m_replayText->setText(QStringLiteral("请先在上面选择要回测的目录项"));
        return;
    }
    HistoryEntry e{c.gameName,   c.gameId,   c.regionName, c.regionId,
                   c.serverName, c.serverId, c.typeName,   c.typeId};
    // Path, entry and bands are copied into the job, so the worker touches no widget; the store is
    // opened on the worker.
    const QString path = m_path;
    const MonitorBandTexts b = bands();
    m_replayText->setText(QStringLiteral("正在回测....."));
    m_replayJob.start(QStringLiteral("band-replay"), [this, path, e, b](Job& job) {
        HistoryStore store(path);
        QString error;
        QVector<SnapshotFigures> figures;
        if (store.open(&error))
            figures = store.figures({e.key(), {}, {}, {}}, &error);
        const QString notice = store.openNotice(); // a damaged file moved aside
        const ReplayResult r = ReplayBands(figures, b);
        // Text precedence: a notice of a moved file, then a read error, then no checked records,
        // then the replay result.
        job.deliver([this, r, error, notice] {
            if (!notice.isEmpty())
                m_replayText->setText(notice);
            else if (!error.isEmpty())
                m_replayText->setText(QStringLiteral("历史记录无法读取：%1").arg(error));
            else if (r.checked == 0)
                m_replayText->setText(QStringLiteral("回测：这个目录项还没有未交易订单或监控记录"));
            else
                m_replayText->setText(ReplayResultText(r));
            Q_EMIT replayFinished();
        });
    });
}

// Checks in order: empty text or no panel clears, a non-number asks for a number, an empty list
// says so, a price-less list says so.
void ReplayBuyBox::updateCost() {
    const QString text = m_buy->text().trimmed();
    if (text.isEmpty() || !m_orders) {
        m_buyText->clear();
        return;
    }
    bool ok = false;
    const double wanted = text.toDouble(&ok);
    if (!ok) {
        m_buyText->setText(QStringLiteral("请输入一个数"));
        return;
    }
    if (m_orders->orders()->rowCount() == 0) {
        m_buyText->setText(QStringLiteral("列表中没有未交易订单"));
        return;
    }
    // Between the monitor's alarms the list holds its light polls: row numbers, no prices.
    const QVector<QStringList>& rows = m_orders->orders()->rows();
    // When every row's price cell is empty the list holds only the monitor's light poll.
    if (std::all_of(rows.begin(), rows.end(),
                    [](const QStringList& row) { return row.value(OrderPrice).isEmpty(); })) {
        m_buyText->setText(
            QStringLiteral("列表只有监控的序号，没有价格：买入花费需要完整的未交易订单列表"));
        return;
    }
    // The unit-price flag is true when the panel kept unit prices, which happens only for currency
    // runs.
    const BuyAnswer a =
        CostToBuy(m_orders->orders()->rows(), !m_orders->hiddenUnitPrices().isEmpty(), wanted);
    m_buyText->setText(BuyAnswerText(a));
}
