#pragma once
// What `watches run` prints for each event of the scheduler: one JSON object per line with
// --json, or one readable line. Times are ISO 8601 with their offset; prices are JSON numbers,
// null when there is none.
//
//   {"event":"poll","watch","time","orders_in_band","lowest_unit_price","lowest_price",
//    "baseline"} and "sales_last_hour" for a watch with sales_above; baseline null when there
//    is none or the watch asks for none; a mine watch's adds "rank" and "cheaper_than_mine"
//    (null while none of its orders is open)
//   {"event":"alert","watch","kind","game","region","server","type","mine","other","text","time"}:
//    a mine watch's fact (the webhook's body with "event", minealert.h)
//   {"event":"alert","watch","time","orders":[{"title","unit_price","price","stock","address"}]}
//     and "reason", "baseline" for a watch with a relative rule
//   {"event":"alert","watch","kind","game","region","server","type","value","threshold","text",
//    "time"}: a market alert (the webhook's body with "event")
// A new-game watch's run and alerts:
//   {"event":"poll","watch","time","games","games_failed"}
//   {"event":"alert","watch","kind","game","phase","date","volume","text","time"}
//     (the webhook's body with "event")
//   {"event":"delivered","watch","channel","attempts"}
//   {"event":"delivery_failed","watch","channel","error"}
//   {"event":"poll_failed","watch","error"}
//   {"event":"late","watch","seconds"}

#include "watches/delivery.h"
#include "watches/watchrunner.h"

#include <QJsonObject>
#include <QString>

namespace ts {

QJsonObject PollEventJson(const WatchPollEvent& e);
QJsonObject AlertEventJson(const WatchAlertEvent& e);
// A delivery that was skipped (no desktop session) has no event: DeliveryEventLine says so.
QJsonObject DeliveryEventJson(const DeliveryResult& r);
QJsonObject PollFailedEventJson(const QString& watch, const QString& error);
QJsonObject LateEventJson(const QString& watch, int seconds);

// The readable lines.
QString PollEventLine(const WatchPollEvent& e);
QString AlertEventLine(const WatchAlertEvent& e);
QString DeliveryEventLine(const DeliveryResult& r);
QString PollFailedEventLine(const QString& watch, const QString& error);
QString LateEventLine(const QString& watch, int seconds);

} // namespace ts
