#pragma once
// The daily digest of a channel: one message summarising every market watch that notifies it,
// and when it is due.
//
// Per watch: the lowest unit price (the lowest price for goods) at the entry's latest open-order
// snapshot in the market history (kinds "orders" and "polls", taken at or before the digest's
// time), its change in percent against the latest such snapshot taken at least 24 h before that
// one, the 7-day baseline median of marketrules.h (游戏币 only), and the alerts sent and polls
// failed in the 24 h before the digest's time as the watch's memory keeps them. A new-game watch
// has no entry or price: it is left out of the digest.
//
// Everything here is pure except BuildDigest, which opens the history (run it on a worker).

#include "history/historystore.h"
#include "watches/delivery.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTime>
#include <QVector>
#include <optional>

namespace ts {

// The look-back of a digest's change and counts, and the catch-up after a missed time.
inline constexpr int kDigestChangeHours = 24;
inline constexpr int kDigestCatchUpHours = 6;
inline constexpr int kDigestBaselineDays = 7;

struct DigestLine {
    QString watch, game, region, server, type;
    bool currency = true;
    QString lowestUnitPrice, lowestPrice; // texts as cut at the last poll; empty when none
    std::optional<double> change24h;      // percent, rounded to 2 places
    std::optional<double> median7d;       // 游戏币 only
    int alerts24h = 0, failures24h = 0;
    bool operator==(const DigestLine&) const = default;
};

struct Digest {
    QString channel;
    QDate date;     // the day it is for (the header's date)
    QDateTime time; // when it was made: the figures are as of this time
    QVector<DigestLine> lines;
    QString historyError; // the history could not be read: the price figures are missing
};

// The market watches that notify the channel, in the list's order.
QVector<Watch> DigestWatches(const WatchList& list, const QString& channel);

// One watch's line from the figures of its entry (any kinds, any order) and its memory (null:
// nothing kept), as of `now`.
DigestLine DigestLineFor(const Watch& watch, const QVector<SnapshotFigures>& figures,
                         const WatchMemoryEntry* memory, const QDateTime& now);

// The digest of the channel at `now` for `date`, reading the history at historyPath (empty: no
// history, the price figures are missing). Opens its own store: call it on a worker.
Digest BuildDigest(const WatchList& list, const QString& channel, const QString& historyPath,
                   const QHash<QString, WatchMemoryEntry>& memory, const QDateTime& now,
                   const QDate& date);

// "【Tallyscope】每日摘要 YYYY-MM-DD": the header line and the e-mail subject.
QString DigestSubject(const QDate& date);
// The header, then one line per watch:
// "NAME：GAME/REGION/SERVER/TYPE，最低单价 U，24 小时 +1.5%，7 日中位 B，提醒 N 次，检查失败 M 次"
// ("最低价格 P" and no median for goods; "无" for a figure that is missing).
QString DigestText(const Digest& digest);
// {"kind":"digest","time","watches":[{"watch","game","region","server","type",
// "lowest_unit_price","lowest_price","change_24h","median_7d","alerts_24h","failures_24h"}]};
// prices as numbers, a missing figure null.
QByteArray DigestBody(const Digest& digest);
// The message of kind "digest"; its id is the one of the channel and the day (DigestMessageId),
// so the outbox holds at most one digest per channel and day.
OutgoingMessage DigestOutgoing(const Digest& digest);
// A UUID (the form every outbox id has) derived from the channel's name and the day.
QString DigestMessageId(const QString& channel, const QDate& date);
// The day of a digest message, as its subject names it; invalid for any other message.
QDate DigestMessageDate(const OutgoingMessage& message);

// When a channel's digest goes out, in the time zone of `now` (local time in the runner):
// the digest of a day is due at `at` on that day, once. `sent` is the last day sent
// ("YYYY-MM-DD", Channel::digestSent); `since` is when the runner started to run this digest
// time. The latest time at or before `now` is sent at once when it was not sent yet and the
// runner ran then or started at most kDigestCatchUpHours after it; otherwise the next one is
// waited for.
struct DigestDue {
    bool sendNow = false;
    QDate date;     // sendNow: the day whose digest goes out
    QDateTime next; // when to look again (the next time after the one due or skipped)
    bool operator==(const DigestDue&) const = default;
};
DigestDue DigestSchedule(const QTime& at, const QString& sent, const QDateTime& since,
                         const QDateTime& now);

} // namespace ts
