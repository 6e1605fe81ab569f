/*
 * Turns finished rows of a new-game look-up into snapshots of kind NewGames, and turns those
 * snapshots back into one record per game. NewGameSnapshot keeps the row's cells and copies the
 * named ones into the summary. ReadNewGameHistory reads every NewGames snapshot, or only those of
 * the named games' entry keys, and Group folds them by folded name into NewGameRecord. A record's
 * points feed change() and highestVolume(), and the text and JSON functions below present the
 * records.
 */
#include "history/newgamehistory.h"

#include "market/deals5173.h"
#include "market/newgames17173.h"
#include "web/textrules.h"

#include <QHash>
#include <QJsonArray>
#include <algorithm>

namespace ts {

namespace {

// Prefixed to the folded name in a new game's entry id; IsNewGameEntry tells such entries apart
// from catalogue entries by it.
const QString kEntryPrefix = QStringLiteral("newgame:");

// The summary keys of a new-game snapshot.
const QString kName = QStringLiteral("name");
const QString kPhase = QStringLiteral("phase");
const QString kDate = QStringLiteral("date");
const QString kId = QStringLiteral("id_5173");
const QString kVolume = QStringLiteral("volume");
const QString kDeals = QStringLiteral("deals");
const QString kError = QStringLiteral("error");

// A failed snapshot keeps only its error and volume text. A volume text that is no number becomes
// a failure as well, its text quoted in the error, so both volume and deals stay unset. Deals
// whose text is no number count as 0.
NewGamePoint PointOf(const HistorySnapshot& s) {
    NewGamePoint p;
    p.time = s.time;
    p.volumeText = s.summary.value(kVolume);
    p.error = s.summary.value(kError);
    if (p.failed())
        return p;
    p.volume = NewGameVolume(p.volumeText);
    if (!p.volume) {
        // Not a total the look-up writes: keep the text, claim no figure.
        p.error = QStringLiteral("成交量无法读取：") + p.volumeText;
        return p;
    }
    const QString deals = s.summary.value(kDeals);
    p.deals = IsNumberText(deals) ? int(TextToNumber(deals)) : 0;
    return p;
}

// Snapshots come oldest first, so a record's firstSeen is its first snapshot's time, while name,
// phase and date are overwritten by each later snapshot. The id is overwritten only by a non-empty
// one, so the last id found survives later look-ups that found none.
QVector<NewGameRecord> Group(const QVector<HistorySnapshot>& snapshots, const QDateTime& since) {
    QHash<QString, int> index; // folded name → record
    QVector<NewGameRecord> records;
    QVector<QDateTime> lastTimes;
    for (const HistorySnapshot& s : snapshots) {
        // A snapshot without a name in its summary falls back on its entry's game name.
        const QString name = s.summary.value(kName, s.entry.gameName);
        if (name.trimmed().isEmpty())
            continue; // a list row without a game's name follows nothing
        const QString folded = FoldGameName(name);
        auto it = index.find(folded);
        if (it == index.end()) {
            // The record's index is taken before it is appended, so records.size() is exactly the
            // position it will occupy.
            it = index.insert(folded, records.size());
            NewGameRecord r;
            r.firstSeen = s.time;
            records << r;
        }
        NewGameRecord& r = records[*it];
        r.name = name;
        r.phase = s.summary.value(kPhase);
        r.date = s.summary.value(kDate);
        if (!s.summary.value(kId).isEmpty())
            r.id5173 = s.summary.value(kId);
        // firstSeen is set whatever `since` says; only the points are limited to `since` on.
        if (!since.isValid() || s.time >= since)
            r.points << PointOf(s);
    }
    // Dropped only after grouping, so a game still shown keeps a firstSeen older than `since`.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const NewGameRecord& r) { return r.points.isEmpty(); }),
                  records.end());
    // Stable, so games first seen at the same time keep the order in which they were met.
    std::stable_sort(
        records.begin(), records.end(),
        [](const NewGameRecord& a, const NewGameRecord& b) { return a.firstSeen < b.firstSeen; });
    return records;
}

QJsonValue OrNull(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

// An empty total, or the no-deals text, means 0; any other text that is no number (a failure text
// among them) gives none.
std::optional<double> NewGameVolume(const QString& total) {
    if (total.isEmpty() || total == NoDealsText())
        return 0.0;
    if (!IsNumberText(total))
        return std::nullopt;
    return TextToNumber(total);
}

HistoryEntry NewGameEntry(const QString& name) {
    HistoryEntry e;
    e.gameName = name;
    e.gameId = kEntryPrefix + FoldGameName(name);
    return e;
}

bool IsNewGameEntry(const HistoryEntry& entry) {
    return entry.gameId.startsWith(kEntryPrefix);
}

HistorySnapshot NewGameSnapshot(const QStringList& row, const QString& failure,
                                const QDateTime& time) {
    QStringList cells = row;
    // Short rows are padded with empty cells so that every column index used below exists.
    while (cells.size() < kTestColumnCount)
        cells << QString();
    HistorySnapshot s;
    s.entry = NewGameEntry(cells[kTestGameName]);
    s.kind = SnapshotKind::NewGames;
    s.time = time.toUTC();
    s.rows << cells;
    // One empty price for the one row, keeping one price text per row.
    s.prices << QString();
    s.summary[kName] = cells[kTestGameName];
    s.summary[kPhase] = cells[kTestPhase];
    s.summary[kDate] = cells[kTestDate];
    s.summary[kId] = cells[kTestGameId];
    if (failure.isEmpty()) {
        s.summary[kVolume] = cells[kTestVolume];
        s.summary[kDeals] = cells[kTestDeals];
    } else {
        s.summary[kError] = failure;
    }
    return s;
}

// For example, with a last point at 20:00 holding 500, `latest` becomes 00:00 of that day. Walking
// back from the second-last point, the first point that has a volume and lies at or before 00:00
// gives 500 minus its volume. Points without a volume are skipped.
std::optional<double> NewGameRecord::change(QDateTime* since) const {
    if (points.size() < 2 || !points.constLast().volume)
        return std::nullopt;
    const QDateTime latest =
        points.constLast().time.addSecs(-qint64(kVolumeChangeSpanHours) * 3600);
    for (int i = points.size() - 2; i >= 0; --i)
        if (points[i].volume && points[i].time <= latest) {
            if (since)
                *since = points[i].time;
            return *points.constLast().volume - *points[i].volume;
        }
    return std::nullopt;
}

std::optional<double> NewGameRecord::highestVolume() const {
    std::optional<double> best;
    for (const NewGamePoint& p : points)
        if (p.volume && (!best || *p.volume > *best))
            best = p.volume;
    return best;
}

bool ReadNewGameHistory(HistoryStore& store, const QStringList& names, const QDateTime& since,
                        QVector<NewGameRecord>* records, QString* error) {
    QString failure;
    QVector<HistorySnapshot> snapshots;
    if (names.isEmpty()) {
        HistoryQuery q;
        q.kind = SnapshotKind::NewGames;
        snapshots = store.snapshots(q, false, &failure);
    } else {
        // Names that fold to the same key are asked for once.
        QStringList keys;
        for (const QString& name : names)
            if (const QString key = NewGameEntry(name).key(); !keys.contains(key))
                keys << key;
        snapshots = store.snapshotsOf(keys, SnapshotKind::NewGames, &failure);
    }
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    *records = Group(snapshots, since);
    return true;
}

bool HasNewGameHistory(HistoryStore& store, bool* any, QString* error) {
    // One is enough. There is no index by kind: a history shared with earlier releases keeps
    // their schema, and this is asked once per new-game watch run.
    HistoryQuery q;
    q.kind = SnapshotKind::NewGames;
    const int has = store.hasSnapshots(q, error);
    // *any is left untouched when the store cannot be read; hasSnapshots has then set *error.
    if (has < 0)
        return false;
    *any = has > 0;
    return true;
}

QString FirstSeenText(const NewGameRecord& record) {
    return record.firstSeen.isValid()
               ? record.firstSeen.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))
               : QString();
}

QString VolumeChangeText(const NewGameRecord& record) {
    const std::optional<double> change = record.change();
    if (!change)
        return QString();
    // Rounded half away from zero to two decimals; a positive change gets a "+", while zero and
    // negative changes carry no added sign.
    const QString text = NumberToText(RoundHalfAway(*change, 2));
    return *change > 0 ? QStringLiteral("+") + text : text;
}

QString VolumeChangeExplanation() {
    return QStringLiteral("最近一次查询的5173成交量，减去至少 %1 小时之前的最近一次查询的成交量"
                          "（约一天的变化）；没有那么早的查询，或最近一次查询失败时为空")
        .arg(kVolumeChangeSpanHours);
}

QJsonObject NewGameHistoryJson(const QVector<NewGameRecord>& records) {
    QJsonArray games;
    for (const NewGameRecord& r : records) {
        QJsonArray points;
        // Volume, deals and error become JSON null when unset or, for error, when the look-up did
        // not fail.
        for (const NewGamePoint& p : r.points)
            points.append(QJsonObject{{"time", p.time.toUTC().toString(Qt::ISODateWithMs)},
                                      {"volume", OrNull(p.volume)},
                                      {"deals", p.deals ? QJsonValue(*p.deals) : QJsonValue()},
                                      {"error", p.failed() ? QJsonValue(p.error) : QJsonValue()}});
        games.append(
            QJsonObject{{"name", r.name},
                        {"id_5173", r.id5173.isEmpty() ? QJsonValue() : QJsonValue(r.id5173)},
                        {"first_seen", r.firstSeen.toUTC().toString(Qt::ISODateWithMs)},
                        {"phase", r.phase},
                        {"snapshots", points}});
    }
    return QJsonObject{{"games", games}};
}

} // namespace ts
