#pragma once
// The sample watch list of --demo: one webhook channel that posts to the sample market's own
// inbox (GET /webhook shows what arrived) and four watches on the sample catalogue, so that a
// new user sees an alert arrive without any account; when the apprise program is installed, a
// second channel sends the alert to the same inbox through apprise's json:// service.
//
//   channel 示例Webhook (webhook)  -> <market>/webhook, a daily digest at 09:00
//   channel 示例Apprise (apprise)  -> json://127.0.0.1:PORT/webhook  (only with apprise)
//   永夜城金币  暗夜纪元/电信一区/永夜城/游戏币  单价小于 0.008  every 30 s
//       the sample orders there start at 0.0075 元/金: it alerts at its first poll (to both
//       channels)
//   永夜城装备  暗夜纪元/电信一区/永夜城/装备    价格小于 300    every 30 s
//       the cheapest sample order there costs 400.81 元: it never alerts
//   永夜城金币低于中位  the same entry, 低于 7 日中位 15%  every 30 s
//       the sample history (demohistory.h) puts the week's median near 0.0125 元/金 with a
//       bargain every day or so: it alerts on the live orders at 0.0075 and, replayed
//       (`watches replay`), on the history's bargains
//   星落谷我的订单  暗夜纪元/电信一区/星落谷/游戏币, order 700001-mine  every 30 s
//       the sample user's own order: undercut by another seller at the third poll, partly
//       sold at the fourth, sold at the sixth (demotradepages.h); each sale enters the ledger
//
// The file is the demo's own, never the user's watch list: it lives in the per-user cache
// folder, so that what a user adds with `tallyscope-cli --demo channels|watches add` is still
// there at the next --demo start. The sample market takes a new port at every start:
// PrepareDemoWatchFile points 示例Webhook and 示例Apprise at it again and keeps every other edit.

#include "watches/watchfile.h"

#include <QString>
#include <QTime>

namespace ts {

inline const QString kDemoWebhookChannel = QStringLiteral("示例Webhook");
inline const QString kDemoAppriseChannel = QStringLiteral("示例Apprise");
inline constexpr int kDemoWatchIntervalSeconds = 30;
inline const QTime kDemoDigestTime = QTime(9, 0);

// $XDG_CACHE_HOME/tallyscope/demo/watches.json (~/.cache/tallyscope/demo/watches.json), the same
// for the window and the command line.
QString DemoWatchFilePath();

// Whether the apprise program is on PATH, for the sample list.
bool DemoHasApprise();
// Why the sample list has no apprise channel; empty when it has one.
QString DemoAppriseNote();

// The sample list for the market at marketBaseUrl ("http://127.0.0.1:PORT"); with the
// 示例Apprise channel when `withApprise`.
WatchList DemoWatchList(const QString& marketBaseUrl, bool withApprise = DemoHasApprise());

// Makes DemoWatchFilePath() ready for the market at marketBaseUrl: a missing file, or one that
// cannot be read (it is only sample data), becomes the sample list; in a readable one the channels
// 示例Webhook and 示例Apprise, when still there, are pointed at the market and nothing else
// changes (a user's own channels and watches, removals and pauses stay). Two demo programs at
// once share the file: the one started last owns the channel's address. The empty text on
// success, else what failed.
QString PrepareDemoWatchFile(const QString& marketBaseUrl);
// The same for a file elsewhere (tests).
QString PrepareDemoWatchFile(const QString& path, const QString& marketBaseUrl);

} // namespace ts
