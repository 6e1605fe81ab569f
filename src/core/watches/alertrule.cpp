#include "watches/alertrule.h"

#include "trade/openorders.h"
#include "trade/pricemonitor.h"
#include "web/textrules.h"

#include <QUrl>
#include <algorithm>
#include <limits>

namespace ts {

namespace {

constexpr double kNoBound = std::numeric_limits<double>::infinity();

// Where a value lies against an exclusive band: -1 on or under the lower bound, 1 on or over
// the upper one, 0 inside.
int against(const QString& text, const std::optional<double>& above,
            const std::optional<double>& below) {
    const double value = TextToNumber(text);
    const double low = above.value_or(-kNoBound), high = below.value_or(kNoBound);
    if (InsideBand(value, low, high))
        return 0;
    return value - high < -kBandTolerance ? -1 : 1;
}

// An order's identity: its address without scheme, host and port, so that the same order
// read through another address of the site (the sample market takes a new port at every
// start) is the same order.
QString OrderKey(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return address;
    QString key = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        key += u'?' + url.query(QUrl::FullyEncoded);
    return key;
}

} // namespace

BandMiss WhyOutsideBands(const WatchOrder& order, const Watch& watch) {
    const int unit = watch.isCurrency()
                         ? against(order.unitPrice, watch.bands.unitAbove, watch.bands.unitBelow)
                         : 0;
    const int price = against(order.price, watch.bands.priceAbove, watch.bands.priceBelow);
    if (unit > 0 || price > 0)
        return BandMiss::OverUpperBound;
    if (unit < 0 || price < 0)
        return BandMiss::UnderLowerBound;
    if (!watch.titleHas.isEmpty() && !order.title.contains(watch.titleHas))
        return BandMiss::Title;
    return BandMiss::Inside;
}

bool OrderInsideBands(const WatchOrder& order, const Watch& watch) {
    return WhyOutsideBands(order, watch) == BandMiss::Inside;
}

QString WatchSortCode(const Watch& watch) {
    return watch.isCurrency() ? QStringLiteral("su") : QStringLiteral("pu");
}

bool WatchReadsFullPage(const QVector<WatchOrder>& lightRead, const Watch& watch) {
    if (lightRead.size() < kWatchLightPollOrders)
        return false;
    for (const WatchOrder& o : lightRead) {
        const BandMiss miss = WhyOutsideBands(o, watch);
        if (miss == BandMiss::Inside || miss == BandMiss::OverUpperBound)
            return false;
    }
    return true;
}

void SortAlertOrders(QVector<WatchOrder>* orders, bool currency) {
    // Exact comparisons: a comparison with a tolerance is no strict weak order, which the sort
    // needs.
    const auto less = [currency](const WatchOrder& a, const WatchOrder& b) {
        if (currency) {
            const double ua = TextToNumber(a.unitPrice), ub = TextToNumber(b.unitPrice);
            if (ua != ub)
                return ua < ub;
        }
        return TextToNumber(a.price) < TextToNumber(b.price);
    };
    std::stable_sort(orders->begin(), orders->end(), less);
}

WatchOrder WatchOrderOfRow(const QStringList& cells, const QString& price,
                           const QString& unitPrice) {
    WatchOrder o;
    o.address = cells.value(OrderAddress);
    o.title = cells.value(OrderTitle);
    o.unitPrice = unitPrice;
    o.price = price;
    o.stock = cells.value(OrderStock);
    return o;
}

QString LowestOrderText(const QVector<WatchOrder>& orders, QString WatchOrder::*field) {
    QString best;
    double bestValue = 0;
    for (const WatchOrder& o : orders) {
        const QString& text = o.*field;
        if (text.isEmpty())
            continue;
        const double v = TextToNumber(text);
        if (best.isEmpty() || v < bestValue) {
            best = text;
            bestValue = v;
        }
    }
    return best;
}

QVector<WatchOrder> OrdersInsideBands(const QVector<WatchOrder>& orders, const Watch& watch) {
    QVector<WatchOrder> in;
    for (const WatchOrder& o : orders)
        if (OrderInsideBands(o, watch))
            in << o;
    SortAlertOrders(&in, watch.isCurrency());
    return in;
}

AlertRule::AlertRule(bool currency, int cooldownSeconds, bool once)
    : m_currency(currency), m_cooldownMs(qint64(cooldownSeconds) * 1000), m_once(once) {}

void AlertRule::restore(const QHash<QString, LastAlert>& alerted, bool finished) {
    m_alerted = alerted;
    m_finished = finished;
}

void AlertRule::reset() {
    m_alerted.clear();
    m_finished = false;
}

AlertDecision AlertRule::poll(QVector<WatchOrder> inBand, const QDateTime& now) {
    AlertDecision d;
    SortAlertOrders(&inBand, m_currency);
    d.orders = inBand;
    if (m_finished)
        return d;
    for (const WatchOrder& o : inBand) {
        const auto last = m_alerted.constFind(OrderKey(o.address));
        const bool due = last == m_alerted.cend() ||
                         TextToNumber(o.price) - last->price < -kBandTolerance ||
                         last->at.msecsTo(now) >= m_cooldownMs;
        if (due && !d.due.contains(o.address))
            d.due << o.address;
    }
    // Orders no longer on offer whose cooldown has passed would be due anyway when they come
    // back: forgetting them keeps the memory to the orders that can still hold an alert back.
    for (auto it = m_alerted.begin(); it != m_alerted.end();) {
        if (it->at.msecsTo(now) >= m_cooldownMs)
            it = m_alerted.erase(it);
        else
            ++it;
    }
    if (d.due.isEmpty())
        return d;
    d.alert = true;
    for (const WatchOrder& o : inBand)
        m_alerted.insert(OrderKey(o.address), LastAlert{TextToNumber(o.price), now});
    if (m_once)
        d.finished = m_finished = true;
    return d;
}

} // namespace ts
