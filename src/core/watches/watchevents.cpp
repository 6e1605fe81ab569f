/*
 * Renders the runner's poll, alert, delivery, poll-failure and lateness events in two forms: JSON
 * objects headed by "event" and "watch", and one-line Chinese log texts. A poll takes one of three
 * shapes (new-game, mine, market), while an alert defers to the new-game, mine or market alert
 * JSON when the event carries one of those facts.
 */
#include "watches/watchevents.h"

#include "watches/minealert.h"
#include "web/textrules.h"

#include <QJsonArray>

namespace ts {

namespace {

// An empty text means the figure is unknown and becomes null.
QJsonValue Number(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(TextToNumber(text));
}

QJsonObject Event(const char* name, const QString& watch) {
    QJsonObject o;
    o[QStringLiteral("event")] = QLatin1String(name);
    o[QStringLiteral("watch")] = watch;
    return o;
}

// The log lines use this local clock format with seconds, while the JSON uses WatchTimeText.
QString Clock(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QJsonObject PollEventJson(const WatchPollEvent& e) {
    QJsonObject o = Event("poll", e.watch);
    o[QStringLiteral("time")] = WatchTimeText(e.time);
    // A new-game poll reports only its game counts and returns early, so none of the market keys
    // appear.
    if (e.newGames) {
        o[QStringLiteral("games")] = e.games;
        o[QStringLiteral("games_failed")] = e.gamesFailed;
        return o;
    }
    o[QStringLiteral("orders_in_band")] = e.ordersInBand;
    o[QStringLiteral("lowest_unit_price")] = Number(e.lowestUnitPrice);
    o[QStringLiteral("lowest_price")] = Number(e.lowestPrice);
    o[QStringLiteral("baseline")] =
        e.baseline ? QJsonValue(*e.baseline) : QJsonValue(QJsonValue::Null);
    // When sales are unknown, "sales_last_hour" is left out, whereas an absent baseline is written
    // as null.
    if (e.salesLastHour)
        o[QStringLiteral("sales_last_hour")] = *e.salesLastHour;
    // A mine poll adds "rank" and "cheaper_than_mine" to the market keys, each null when unknown.
    if (e.mine) {
        o[QStringLiteral("rank")] = e.rank ? QJsonValue(*e.rank) : QJsonValue(QJsonValue::Null);
        o[QStringLiteral("cheaper_than_mine")] =
            e.cheaperThanMine ? QJsonValue(*e.cheaperThanMine) : QJsonValue(QJsonValue::Null);
    }
    return o;
}

QJsonObject AlertEventJson(const WatchAlertEvent& e) {
    // The facts are checked in the order new game, mine, market, and the first one set decides.
    // Its "event" key is overwritten with "alert".
    if (e.fact) {
        QJsonObject o = NewGameAlertJson(e.watch, *e.fact, e.time);
        o[QStringLiteral("event")] = QStringLiteral("alert");
        return o;
    }
    if (e.mine) {
        QJsonObject o = MineAlertJson(e.watch, *e.mine, e.time);
        o[QStringLiteral("event")] = QStringLiteral("alert");
        return o;
    }
    if (e.market) {
        QJsonObject o = MarketAlertJson(e.watch, *e.market, e.time);
        o[QStringLiteral("event")] = QStringLiteral("alert");
        return o;
    }
    // With no fact set, this is a plain band alert: its orders, read as 游戏币 or goods, and the
    // reason from the watch and baseline.
    QJsonObject o = Event("alert", e.watch.name);
    o[QStringLiteral("time")] = WatchTimeText(e.time);
    QJsonArray orders;
    for (const WatchOrder& order : e.orders)
        orders << AlertOrderJson(order, e.watch.isCurrency());
    o[QStringLiteral("orders")] = orders;
    AddAlertReason(&o, e.watch, e.baseline);
    return o;
}

QJsonObject DeliveryEventJson(const DeliveryResult& r) {
    // Only a delivered result gets "delivery"/"attempts". Every other result, including a skipped
    // one, is written as "delivery_failed" with its error.
    QJsonObject o = Event(r.delivered ? "delivered" : "delivery_failed", r.watch);
    o[QStringLiteral("channel")] = r.channel;
    if (r.delivered)
        o[QStringLiteral("attempts")] = r.attempts;
    else
        o[QStringLiteral("error")] = r.error;
    return o;
}

QJsonObject PollFailedEventJson(const QString& watch, const QString& error) {
    QJsonObject o = Event("poll_failed", watch);
    o[QStringLiteral("error")] = error;
    return o;
}

QJsonObject LateEventJson(const QString& watch, int seconds) {
    QJsonObject o = Event("late", watch);
    o[QStringLiteral("seconds")] = seconds;
    return o;
}

QString PollEventLine(const WatchPollEvent& e) {
    if (e.newGames) {
        QString line = Clock(e.time) + QStringLiteral("  检查 ") + e.watch +
                       QStringLiteral("：测试表 %1 个游戏").arg(e.games);
        if (e.gamesFailed > 0)
            line += QStringLiteral("，其中 %1 个成交量查询失败").arg(e.gamesFailed);
        return line;
    }
    // A missing rank means none of the user's orders are on sale. When a rank is present, an
    // unknown cheaper count shows as 0.
    if (e.mine) {
        QString line = Clock(e.time) + QStringLiteral("  检查 ") + e.watch +
                       QStringLiteral("：在售 %1 个订单").arg(e.ordersRead);
        if (e.rank)
            line += QStringLiteral("，我的最低订单排第 %1（更便宜的 %2 个）")
                        .arg(*e.rank)
                        .arg(e.cheaperThanMine.value_or(0));
        else
            line += QStringLiteral("，我的订单都不在售");
        return line;
    }
    QString line = Clock(e.time) + QStringLiteral("  检查 ") + e.watch +
                   QStringLiteral("：区间内 %1 个订单").arg(e.ordersInBand);
    // Each figure is appended only when known, in a fixed order.
    if (!e.lowestUnitPrice.isEmpty())
        line += QStringLiteral("，最低单价 ") + e.lowestUnitPrice;
    if (!e.lowestPrice.isEmpty())
        line += QStringLiteral("，最低价格 ") + e.lowestPrice;
    if (e.baseline)
        line += QStringLiteral("，中位基准 ") + BaselineText(*e.baseline);
    if (!e.baselineNote.isEmpty())
        line += QStringLiteral("（") + e.baselineNote + QStringLiteral("）");
    if (e.salesLastHour)
        line += QStringLiteral("，近 1 小时成交 %1 笔").arg(*e.salesLastHour);
    return line;
}

QString AlertEventLine(const WatchAlertEvent& e) {
    return Clock(e.time) + QStringLiteral("  提醒 ") + e.text;
}

QString DeliveryEventLine(const DeliveryResult& r) {
    // The watch name and arrow are left out when the result names no watch.
    const QString who = (r.watch.isEmpty() ? QString() : r.watch + QStringLiteral(" → ")) +
                        QStringLiteral("通知渠道“") + r.channel + QStringLiteral("”");
    if (r.delivered)
        return QStringLiteral("送达 ") + who + QStringLiteral("（%1 次尝试）").arg(r.attempts);
    // A skipped result is checked before failure, so it reads 跳过 rather than 未送达.
    if (r.skipped)
        return QStringLiteral("跳过 ") + who + QStringLiteral("：") + r.error;
    return QStringLiteral("未送达 ") + who + QStringLiteral("：") + r.error;
}

QString PollFailedEventLine(const QString& watch, const QString& error) {
    return QStringLiteral("检查失败 ") + watch + QStringLiteral("：") + error;
}

QString LateEventLine(const QString& watch, int seconds) {
    return QStringLiteral("延迟 ") + watch +
           QStringLiteral("：比预定晚 %1 秒开始检查").arg(seconds);
}

} // namespace ts
