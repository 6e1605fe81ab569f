/*
 * Builds a channel's daily digest and decides when it is due. DigestWatches picks the market
 * watches that notify the channel; BuildDigest reads each one's open-order figures from the
 * history store and passes them, with the watch's memory, to DigestLineFor. DigestText, DigestBody
 * and DigestOutgoing then turn the resulting Digest into the text, the compact JSON body and the
 * outbox message. DigestMessageId derives a stable id from the channel and the day, and
 * DigestMessageDate reads the day back from a subject. DigestSchedule stands apart: from the
 * digest time, the last day sent and the runner's start, it says whether a digest goes out now and
 * when to look again.
 */
#include "watches/watchdigest.h"

#include "history/newgamehistory.h"
#include "watches/alertmessage.h"
#include "watches/marketrules.h"
#include "web/textrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <memory>

namespace ts {

namespace {

// Only "orders" and "polls" snapshots count as open-order readings; every search for the latest or
// the earlier snapshot below skips all other kinds.
bool isOpenOrders(const SnapshotFigures& f) {
    return f.kind == SnapshotKind::Orders || f.kind == SnapshotKind::Polls;
}

// The figure the digest follows: the lowest unit price, or the lowest price for goods.
std::optional<double> lowestOf(const SnapshotFigures& f, bool currency) {
    // A snapshot with no rows, or with an empty lowest text, gives none. For 游戏币 the already
    // parsed lowestUnitPrice is used; for goods the price text is parsed with TextToNumber.
    if (f.rowCount == 0)
        return std::nullopt;
    if (currency) {
        if (!f.hasUnitPrices || f.lowestUnitPriceText.isEmpty())
            return std::nullopt;
        return f.lowestUnitPrice;
    }
    if (f.lowestPriceText.isEmpty())
        return std::nullopt;
    return TextToNumber(f.lowestPriceText);
}

// Counts the times in the window (from, to]: a time equal to `from` is left out, and one equal to
// `to` is counted.
int countSince(const QVector<QDateTime>& times, const QDateTime& from, const QDateTime& to) {
    int n = 0;
    for (const QDateTime& t : times)
        if (t > from && t <= to)
            ++n;
    return n;
}

QJsonValue numberOrNull(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// An empty text, meaning no figure, becomes JSON null rather than a number.
QJsonValue textNumberOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(TextToNumber(text));
}

QString orNone(const QString& text) {
    return text.isEmpty() ? QStringLiteral("无") : text;
}

// The copy of `like` keeps its time spec, so the result is in the same zone as `now`. The date is
// set on midnight before the wanted time is put back.
QDateTime onDay(const QDateTime& like, const QDate& day, const QTime& time) {
    QDateTime t = like;
    t.setTime(QTime(0, 0));
    t.setDate(day);
    t.setTime(time);
    return t;
}

} // namespace

// Channels are matched by exact name in `notify`. New-game watches are dropped because they have
// no entry or price.
QVector<Watch> DigestWatches(const WatchList& list, const QString& channel) {
    QVector<Watch> out;
    for (const Watch& w : list.watches)
        if (!w.isNewGames() && w.notify.contains(channel))
            out << w;
    return out;
}

DigestLine DigestLineFor(const Watch& w, const QVector<SnapshotFigures>& figures,
                         const WatchMemoryEntry* memory, const QDateTime& now) {
    DigestLine line;
    line.watch = w.name;
    line.game = w.game;
    line.region = w.region;
    line.server = w.server;
    line.type = w.type;
    line.currency = w.isCurrency();

    // The figures may come in any order, so a linear scan keeps the open-order snapshot with the
    // greatest time at or before now. On equal times the first one met is kept.
    const SnapshotFigures* last = nullptr;
    for (const SnapshotFigures& f : figures)
        if (isOpenOrders(f) && f.time <= now && (!last || f.time > last->time))
            last = &f;
    if (last) {
        // The price texts are copied only when the snapshot had rows; otherwise they stay empty
        // and show as "无" in the text and null in the body.
        if (last->rowCount > 0) {
            line.lowestUnitPrice = line.currency ? last->lowestUnitPriceText : QString();
            line.lowestPrice = last->lowestPriceText;
        }
        const std::optional<double> current = lowestOf(*last, line.currency);
        // The comparison point is counted back from the latest snapshot, not from now. For
        // example, with `last` at 10:00, a snapshot at 10:00 the day before qualifies, while one
        // at 10:01 does not.
        const QDateTime before = last->time.addSecs(-kDigestChangeHours * 3600);
        const SnapshotFigures* earlier = nullptr;
        for (const SnapshotFigures& f : figures)
            if (isOpenOrders(f) && f.time <= before && (!earlier || f.time > earlier->time))
                earlier = &f;
        const std::optional<double> then =
            earlier ? lowestOf(*earlier, line.currency) : std::nullopt;
        // The change needs both figures and an earlier one above zero, which also avoids a
        // division by zero. For example, then 0.010 and current 0.0085 give (0.0085 − 0.010) /
        // 0.010 × 100 = −15, rounded to two places.
        if (current && then && *then > 0)
            line.change24h = RoundHalfAway((*current - *then) / *then * 100, 2);
    }
    // The median uses every figure as of now over kDigestBaselineDays, independent of the snapshot
    // chosen above.
    if (line.currency)
        line.median7d = ComputeBaseline(figures, now, kDigestBaselineDays).median;
    // Without memory both counts stay 0. The window ends at now, not at the last snapshot.
    if (memory) {
        const QDateTime from = now.addSecs(-kDigestChangeHours * 3600);
        line.alerts24h = countSince(memory->alerts, from, now);
        line.failures24h = countSince(memory->failures, from, now);
    }
    return line;
}

Digest BuildDigest(const WatchList& list, const QString& channel, const QString& historyPath,
                   const QHash<QString, WatchMemoryEntry>& memory, const QDateTime& now,
                   const QDate& date) {
    Digest d;
    d.channel = channel;
    d.date = date;
    d.time = now;
    const QVector<Watch> watches = DigestWatches(list, channel);
    std::unique_ptr<HistoryStore> store;
    QVector<HistoryEntry> entries;
    // The store is opened only when a path is given and some watch needs it. An error from opening
    // or from listing entries is kept and the store is dropped, so every line then lacks price
    // figures but still gets its memory counts.
    if (!historyPath.isEmpty() && !watches.isEmpty()) {
        store = std::make_unique<HistoryStore>(historyPath);
        QString error;
        if (store->open(&error))
            entries = store->entries(&error);
        if (!error.isEmpty()) {
            d.historyError = error;
            store.reset();
        }
    }
    for (const Watch& w : watches) {
        QVector<SnapshotFigures> figures;
        if (store) {
            // An entry matches by its four names, and new-game entries are skipped. The figures of
            // every matching entry are concatenated, which DigestLineFor accepts in any order.
            for (const HistoryEntry& e : std::as_const(entries)) {
                if (IsNewGameEntry(e) || e.gameName != w.game || e.regionName != w.region ||
                    e.serverName != w.server || e.typeName != w.type)
                    continue;
                QString error;
                HistoryQuery q;
                q.entryKey = e.key();
                q.until = now;
                figures += store->figures(q, &error);
                // Only the first query error is kept. Figures returned alongside an error are
                // still appended.
                if (!error.isEmpty() && d.historyError.isEmpty())
                    d.historyError = error;
            }
        }
        // Memory is keyed by the watch name; a watch with none gets a null pointer and zero
        // counts.
        const auto kept = memory.constFind(w.name);
        d.lines << DigestLineFor(w, figures, kept == memory.constEnd() ? nullptr : &*kept, now);
    }
    return d;
}

QString DigestSubject(const QDate& date) {
    return QStringLiteral("【Tallyscope】每日摘要 ") + date.toString(Qt::ISODate);
}

QString DigestText(const Digest& digest) {
    QStringList lines{DigestSubject(digest.date)};
    for (const DigestLine& l : digest.lines) {
        const QString entry = QStringList{l.game, l.region, l.server, l.type}.join(u'/');
        QString line = l.watch + QStringLiteral("：") + entry;
        line += l.currency ? QStringLiteral("，最低单价 ") + orNone(l.lowestUnitPrice)
                           : QStringLiteral("，最低价格 ") + orNone(l.lowestPrice);
        QString change = QStringLiteral("无");
        // A positive change gets an explicit "+", a negative one carries its own minus, and zero
        // gets no sign.
        if (l.change24h)
            change = (*l.change24h > 0 ? QStringLiteral("+") : QString()) +
                     NumberToText(*l.change24h) + QStringLiteral("%");
        line += QStringLiteral("，24 小时 ") + change;
        if (l.currency)
            line += QStringLiteral("，%1 日中位 ").arg(kDigestBaselineDays) +
                    (l.median7d ? BaselineText(*l.median7d) : QStringLiteral("无"));
        line += QStringLiteral("，提醒 %1 次，检查失败 %2 次").arg(l.alerts24h).arg(l.failures24h);
        lines << line;
    }
    // An empty digest still goes out, carrying this note in place of lines.
    if (digest.lines.isEmpty())
        lines << QStringLiteral("（没有监控通知这个渠道）");
    // The history error follows the watch lines, explaining why prices show as "无".
    if (!digest.historyError.isEmpty())
        lines << QStringLiteral("（无法读取历史记录，价格缺失：") + digest.historyError +
                     QStringLiteral("）");
    return lines.join(u'\n');
}

QByteArray DigestBody(const Digest& digest) {
    QJsonArray watches;
    for (const DigestLine& l : digest.lines) {
        QJsonObject o;
        o[QStringLiteral("watch")] = l.watch;
        o[QStringLiteral("game")] = l.game;
        o[QStringLiteral("region")] = l.region;
        o[QStringLiteral("server")] = l.server;
        o[QStringLiteral("type")] = l.type;
        // For goods the unit price is always null, even if a text was kept.
        o[QStringLiteral("lowest_unit_price")] =
            l.currency ? textNumberOrNull(l.lowestUnitPrice) : QJsonValue(QJsonValue::Null);
        o[QStringLiteral("lowest_price")] = textNumberOrNull(l.lowestPrice);
        o[QStringLiteral("change_24h")] = numberOrNull(l.change24h);
        // The body rounds the median to four places, whereas the text uses BaselineText.
        o[QStringLiteral("median_7d")] = numberOrNull(
            l.median7d ? std::optional<double>(RoundHalfAway(*l.median7d, 4)) : std::nullopt);
        o[QStringLiteral("alerts_24h")] = l.alerts24h;
        o[QStringLiteral("failures_24h")] = l.failures24h;
        watches << o;
    }
    QJsonObject o;
    o[QStringLiteral("kind")] = QStringLiteral("digest");
    o[QStringLiteral("time")] = WatchTimeText(digest.time);
    o[QStringLiteral("watches")] = watches;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString DigestMessageId(const QString& channel, const QDate& date) {
    // A version-5 namespace is derived once from the null UUID and "digest". Each id is then
    // hashed from the channel and the ISO date, with a newline between so that the two parts
    // cannot run together. The same channel and day always yield the same id.
    static const QUuid kDigestIds = QUuid::createUuidV5(QUuid(), QStringLiteral("digest"));
    return QUuid::createUuidV5(kDigestIds, channel + u'\n' + date.toString(Qt::ISODate))
        .toString(QUuid::WithoutBraces);
}

QDate DigestMessageDate(const OutgoingMessage& m) {
    // Formatting any date and chopping its ten ISO characters leaves the fixed subject prefix,
    // including its trailing space. The rest of the subject must parse as an ISO date, otherwise
    // the result is invalid.
    const QString prefix = DigestSubject(QDate(2000, 1, 1)).chopped(10);
    if (m.kind != QLatin1String("digest") || !m.subject.startsWith(prefix))
        return {};
    return QDate::fromString(m.subject.mid(prefix.size()), Qt::ISODate);
}

OutgoingMessage DigestOutgoing(const Digest& digest) {
    OutgoingMessage m;
    m.kind = QStringLiteral("digest");
    m.subject = DigestSubject(digest.date);
    m.text = DigestText(digest);
    m.webhookBody = DigestBody(digest);
    m.time = digest.time;
    m.id = DigestMessageId(digest.channel, digest.date);
    return m;
}

DigestDue DigestSchedule(const QTime& at, const QString& sent, const QDateTime& since,
                         const QDateTime& now) {
    DigestDue due;
    // An invalid digest time or clock yields the default: not due, with an invalid `next`.
    if (!at.isValid() || !now.isValid())
        return due;
    // The latest time at or before now: today's, or yesterday's before today's has come.
    QDateTime latest = onDay(now, now.date(), at);
    if (latest > now)
        latest = onDay(now, now.date().addDays(-1), at);
    // For example, with `at` 08:00 and now 07:30 on day D, `latest` is 08:00 on day D−1 and `next`
    // is 08:00 on day D.
    due.next = onDay(now, latest.date().addDays(1), at);
    const QDate day = latest.date();
    // The ISO dates compare as texts; a later one (a clock set back) counts as sent.
    if (!sent.isEmpty() && sent >= day.toString(Qt::ISODate))
        return due;
    // If the runner started more than kDigestCatchUpHours after the due time, that day is skipped.
    // With `latest` at 08:00, a start at 14:00 still sends, while one at 14:01 waits for `next`.
    // An invalid `since` counts as running then.
    if (since.isValid() && since > latest.addSecs(kDigestCatchUpHours * 3600))
        return due;
    due.sendNow = true;
    due.date = day;
    return due;
}

} // namespace ts
