#pragma once
// Which orders a watch takes, and when it alerts.
//
// An order is inside a watch's bands when its 商品名称 holds title_has (when set) and its
// prices lie inside every band set: for 游戏币 the unit-price bands and the price bands, for
// every other type the price bands only. Each band is exclusive with the monitor's tolerance
// (InsideBand, kBandTolerance); a band that is not set does not bound.
//
// AlertRule remembers, per order address (交易地址; its path and query, whatever host and port
// it was read through), the price and the time of its last alert.
// At a poll an order inside the bands is due when it was never alerted, when its price is
// lower than at its last alert, or when the cooldown has passed since its last alert. A poll
// with at least one due order alerts, listing every order inside the bands at that poll; each
// listed order counts as alerted then. With `once`, the first alert ends the watch.
//
// Pure and single-threaded: the scheduler owns one rule per watch and feeds it each poll.

#include "watches/watch.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

// One open order as the poll read it (texts as cut from the page).
struct WatchOrder {
    QString address;   // 交易地址: the order's identity
    QString title;     // 商品名称
    QString unitPrice; // 单价; empty for goods
    QString price;     // 价格
    QString stock;     // 库存
    bool operator==(const WatchOrder&) const = default;
};

// The order of one row of 成交信息_未 (trade/openorders.h) with the price and unit-price texts
// behind it, as a poll reads it and as the history keeps it.
WatchOrder WatchOrderOfRow(const QStringList& cells, const QString& price,
                           const QString& unitPrice);

bool OrderInsideBands(const WatchOrder& order, const Watch& watch);

// Why an order is outside the bands: a price on or over an upper bound comes first, then one
// on or under a lower bound, then a title without title_has.
enum class BandMiss { Inside, OverUpperBound, UnderLowerBound, Title };
BandMiss WhyOutsideBands(const WatchOrder& order, const Watch& watch);

// A poll's light read: the kWatchLightPollOrders cheapest orders, sorted by unit price ("su")
// for 游戏币 and by price ("pu") otherwise.
inline constexpr int kWatchLightPollOrders = 20;
QString WatchSortCode(const Watch& watch);
// Whether the poll reads the 1,000-order page once more: the light read was a full page and
// none of its orders is inside the bands only because each lies under a lower bound or lacks
// title_has (dearer orders further down may then be inside). An order over an upper bound
// means nothing further down fits, and a short page has nothing further down.
bool WatchReadsFullPage(const QVector<WatchOrder>& lightRead, const Watch& watch);

// Cheapest unit price first for 游戏币 (then cheapest price), cheapest price first otherwise;
// equal keys keep their order.
void SortAlertOrders(QVector<WatchOrder>* orders, bool currency);

// The lowest of the orders' texts in `field` (unitPrice, price) by their numbers, as a poll
// reports it; orders without the text are left out; empty when there is none.
QString LowestOrderText(const QVector<WatchOrder>& orders, QString WatchOrder::*field);

// The orders inside the bands, sorted as an alert lists them.
QVector<WatchOrder> OrdersInsideBands(const QVector<WatchOrder>& orders, const Watch& watch);

struct AlertDecision {
    bool alert = false;
    QVector<WatchOrder> orders; // every order inside the bands, sorted; listed when alert
    QStringList due;            // addresses that made it alert: new, cheaper or cooled down
    bool finished = false;      // `once`: this alert ends the watch
};

class AlertRule {
public:
    AlertRule(bool currency, int cooldownSeconds, bool once);
    explicit AlertRule(const Watch& watch)
        : AlertRule(watch.isCurrency(), watch.cooldownSeconds, watch.once) {}

    // `inBand` are the orders inside the bands at the poll at `now` (any order; they are
    // sorted here). After a `once` alert every further poll answers no alert.
    AlertDecision poll(QVector<WatchOrder> inBand, const QDateTime& now);
    bool finished() const { return m_finished; }
    // Forget every alert (the watch was edited or resumed with new bands).
    void reset();
    int remembered() const { return int(m_alerted.size()); }

    // What the rule remembers, per order address: the price and time of its last alert. The
    // runner keeps it on disk and gives it back after a restart.
    struct LastAlert {
        double price = 0;
        QDateTime at;
        bool operator==(const LastAlert&) const = default;
    };
    QHash<QString, LastAlert> memory() const { return m_alerted; }
    void restore(const QHash<QString, LastAlert>& alerted, bool finished);
    // A `once` watch resumed by the user polls again; what it alerted still holds back repeats
    // within the cooldown.
    void resume() { m_finished = false; }

private:
    bool m_currency;
    qint64 m_cooldownMs;
    bool m_once;
    bool m_finished = false;
    QHash<QString, LastAlert> m_alerted;
};

} // namespace ts
