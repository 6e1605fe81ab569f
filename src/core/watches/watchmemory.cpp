/*
 * Persists each watch's run-time memory and the outbox of undelivered messages as JSON in a file
 * beside the watch file. The anonymous-namespace helpers convert entries both ways.
 * ReadWatchMemory rejects the whole file at the first corrupt entry or outbox item, while a
 * missing file reads as empty. Writes go through WriteOwnerOnlyFile, so the file is replaced
 * atomically with owner-only permissions. Times are stored as ISO strings with milliseconds and
 * offset, and PruneDayTimes trims time lists to the last 25 hours.
 */
#include "watches/watchmemory.h"

#include "watches/watchfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace ts {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Converting to its own offset makes the string carry the offset the time had, so ISODateWithMs
// parses it back to the same instant.
QString IsoTime(const QDateTime& t) {
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QJsonArray TimesToJson(const QVector<QDateTime>& times) {
    QJsonArray a;
    for (const QDateTime& t : times)
        a << IsoTime(t);
    return a;
}

// A missing or non-array value reads as no times. Any unparseable string fails the whole entry.
// Times are appended, so the target must start empty.
bool TimesFromJson(const QJsonValue& v, QVector<QDateTime>* times) {
    for (const QJsonValue& each : v.toArray()) {
        const QDateTime t = QDateTime::fromString(each.toString(), Qt::ISODateWithMs);
        if (!t.isValid())
            return false;
        *times << t;
    }
    return true;
}

// Prices and stock stay strings, exactly as seen, both in memory and in the file.
QJsonObject MineOrderToJson(const WatchOrder& o) {
    return QJsonObject{{QStringLiteral("address"), o.address},
                       {QStringLiteral("title"), o.title},
                       {QStringLiteral("unit_price"), o.unitPrice},
                       {QStringLiteral("price"), o.price},
                       {QStringLiteral("stock"), o.stock}};
}

// Missing fields become empty strings, and no field is checked.
WatchOrder MineOrderFromJson(const QJsonObject& o) {
    return WatchOrder{
        o.value(QStringLiteral("address")).toString(), o.value(QStringLiteral("title")).toString(),
        o.value(QStringLiteral("unit_price")).toString(),
        o.value(QStringLiteral("price")).toString(), o.value(QStringLiteral("stock")).toString()};
}

// Both maps become arrays of objects holding the map key under "order". "sales" is written only
// when positive; reading gives 0 when it is absent, so the round trip keeps the value.
QJsonObject MineMemoryToJson(const MineRule::Memory& m) {
    QJsonArray undercuts, orders;
    for (auto it = m.undercuts.cbegin(); it != m.undercuts.cend(); ++it)
        undercuts << QJsonObject{{QStringLiteral("order"), it.key()},
                                 {QStringLiteral("figure"), *it}};
    for (auto it = m.orders.cbegin(); it != m.orders.cend(); ++it) {
        QJsonObject order{{QStringLiteral("order"), it.key()},
                          {QStringLiteral("seen"), MineOrderToJson(it->lastSeen)},
                          {QStringLiteral("sold"), it->sold},
                          {QStringLiteral("gone"), it->gone}};
        if (it->sales > 0)
            order[QStringLiteral("sales")] = it->sales;
        orders << order;
    }
    return QJsonObject{{QStringLiteral("undercuts"), undercuts},
                       {QStringLiteral("orders"), orders}};
}

// An undercut needs a non-empty order and a numeric figure. An order needs only a non-empty key;
// its other fields default to empty, false or 0.
bool MineMemoryFromJson(const QJsonObject& o, MineRule::Memory* m) {
    for (const QJsonValue& v : o.value(QStringLiteral("undercuts")).toArray()) {
        const QJsonObject u = v.toObject();
        const QString order = u.value(QStringLiteral("order")).toString();
        if (order.isEmpty() || !u.value(QStringLiteral("figure")).isDouble())
            return false;
        m->undercuts.insert(order, u.value(QStringLiteral("figure")).toDouble());
    }
    for (const QJsonValue& v : o.value(QStringLiteral("orders")).toArray()) {
        const QJsonObject u = v.toObject();
        const QString order = u.value(QStringLiteral("order")).toString();
        if (order.isEmpty())
            return false;
        MineRule::OrderState st;
        st.lastSeen = MineOrderFromJson(u.value(QStringLiteral("seen")).toObject());
        st.sold = u.value(QStringLiteral("sold")).toBool();
        st.gone = u.value(QStringLiteral("gone")).toBool();
        st.sales = u.value(QStringLiteral("sales")).toInt();
        m->orders.insert(order, st);
    }
    return true;
}

QJsonObject EntryToJson(const WatchMemoryEntry& e) {
    QJsonArray alerted, seen;
    for (auto it = e.alerted.cbegin(); it != e.alerted.cend(); ++it)
        alerted << QJsonObject{{QStringLiteral("address"), it.key()},
                               {QStringLiteral("price"), it->price},
                               {QStringLiteral("at"), IsoTime(it->at)}};
    // A game with no volume is written as JSON null and reads back as nullopt.
    for (auto it = e.seen.cbegin(); it != e.seen.cend(); ++it)
        seen << QJsonObject{
            {QStringLiteral("game"), it.key()},
            {QStringLiteral("volume"), it->has_value() ? QJsonValue(**it) : QJsonValue()}};
    QJsonObject o;
    o[QStringLiteral("terms")] = e.terms;
    o[QStringLiteral("finished")] = e.finished;
    o[QStringLiteral("baseline_done")] = e.baselineDone;
    o[QStringLiteral("alerted")] = alerted;
    o[QStringLiteral("seen")] = seen;
    o[QStringLiteral("lowest_told")] = e.lowestTold;
    o[QStringLiteral("sales")] =
        QJsonObject{{QStringLiteral("learned"), e.sales.learned},
                    {QStringLiteral("seen"), QJsonArray::fromStringList(e.sales.seen)},
                    {QStringLiteral("new"), TimesToJson(e.sales.newTimes)},
                    {QStringLiteral("told"), e.sales.told}};
    o[QStringLiteral("alerts")] = TimesToJson(e.alerts);
    o[QStringLiteral("failures")] = TimesToJson(e.failures);
    // Written only when it differs from an empty Memory. A missing block reads back empty, because
    // toObject() of an absent value has no arrays to loop over.
    if (e.mine != MineRule::Memory())
        o[QStringLiteral("mine")] = MineMemoryToJson(e.mine);
    return o;
}

// Scalars are read leniently, with missing meaning false or empty. Alerted entries, mine memory
// and the time lists are checked, and the first bad one fails the whole entry. Maps and lists are
// added to, so `e` must start empty.
bool EntryFromJson(const QJsonObject& o, WatchMemoryEntry* e) {
    e->terms = o.value(QStringLiteral("terms")).toObject();
    e->finished = o.value(QStringLiteral("finished")).toBool();
    e->baselineDone = o.value(QStringLiteral("baseline_done")).toBool();
    for (const QJsonValue& v : o.value(QStringLiteral("alerted")).toArray()) {
        const QJsonObject a = v.toObject();
        const QString address = a.value(QStringLiteral("address")).toString();
        const QDateTime at =
            QDateTime::fromString(a.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
        if (address.isEmpty() || !at.isValid() || !a.value(QStringLiteral("price")).isDouble())
            return false;
        // Keyed by address, so a repeated address keeps the last one read.
        e->alerted.insert(address, {a.value(QStringLiteral("price")).toDouble(), at});
    }
    for (const QJsonValue& v : o.value(QStringLiteral("seen")).toArray()) {
        const QJsonObject g = v.toObject();
        const QJsonValue volume = g.value(QStringLiteral("volume"));
        e->seen.insert(g.value(QStringLiteral("game")).toString(),
                       volume.isDouble() ? std::optional<double>(volume.toDouble()) : std::nullopt);
    }
    e->lowestTold = o.value(QStringLiteral("lowest_told")).toBool();
    const QJsonObject sales = o.value(QStringLiteral("sales")).toObject();
    e->sales.learned = sales.value(QStringLiteral("learned")).toBool();
    for (const QJsonValue& v : sales.value(QStringLiteral("seen")).toArray())
        e->sales.seen << v.toString();
    e->sales.told = sales.value(QStringLiteral("told")).toBool();
    // && stops at the first failure, leaving the later lists unread.
    return MineMemoryFromJson(o.value(QStringLiteral("mine")).toObject(), &e->mine) &&
           TimesFromJson(sales.value(QStringLiteral("new")), &e->sales.newTimes) &&
           TimesFromJson(o.value(QStringLiteral("alerts")), &e->alerts) &&
           TimesFromJson(o.value(QStringLiteral("failures")), &e->failures);
}

QJsonObject OutboxToJson(const OutboxEntry& e) {
    const OutgoingMessage& m = e.message;
    return QJsonObject{{QStringLiteral("id"), m.id},
                       {QStringLiteral("channel"), e.channel},
                       {QStringLiteral("watch"), m.watch},
                       {QStringLiteral("kind"), m.kind},
                       {QStringLiteral("subject"), m.subject},
                       {QStringLiteral("text"), m.text},
                       {QStringLiteral("webhook_body"), QString::fromUtf8(m.webhookBody)},
                       {QStringLiteral("time"), IsoTime(m.time)}};
}

// Every field is read first. Only a UUID id of 36 characters (the hyphenated form without braces;
// a braced form has 38 and fails), a non-empty channel and a valid time are required.
bool OutboxFromJson(const QJsonObject& o, OutboxEntry* e) {
    OutgoingMessage& m = e->message;
    m.id = o.value(QStringLiteral("id")).toString();
    e->channel = o.value(QStringLiteral("channel")).toString();
    m.watch = o.value(QStringLiteral("watch")).toString();
    m.kind = o.value(QStringLiteral("kind")).toString();
    m.subject = o.value(QStringLiteral("subject")).toString();
    m.text = o.value(QStringLiteral("text")).toString();
    m.webhookBody = o.value(QStringLiteral("webhook_body")).toString().toUtf8();
    m.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    // The id goes into a request header: only the form the runner makes is taken.
    return !QUuid::fromString(m.id).isNull() && m.id.size() == 36 && !e->channel.isEmpty() &&
           m.time.isValid();
}

} // namespace

// Keeps times from the last 25 hours. With now at 12:00, 11:00 the previous day is kept and 10:59
// is dropped. erase/remove_if keeps the survivors in their order.
void PruneDayTimes(QVector<QDateTime>* times, const QDateTime& now) {
    const QDateTime from = now.addSecs(-25 * 3600);
    times->erase(std::remove_if(times->begin(), times->end(),
                                [&from](const QDateTime& t) { return t < from; }),
                 times->end());
}

QByteArray WatchMemoryEntryBytes(const WatchMemoryEntry& entry) {
    return QJsonDocument(EntryToJson(entry)).toJson(QJsonDocument::Compact);
}

// `entry` is reset before parsing, so on failure it holds a partly filled entry rather than the
// caller's old value.
bool WatchMemoryEntryFromBytes(const QByteArray& bytes, WatchMemoryEntry* entry) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    *entry = {};
    return error.error == QJsonParseError::NoError && doc.isObject() &&
           EntryFromJson(doc.object(), entry);
}

// Built from the resolved watch file path, so every path to the same file shares one memory file.
QString WatchMemoryPathFor(const QString& watchFile) {
    return ResolvedFilePath(watchFile) + QStringLiteral(".memory");
}

WatchMemoryRead ReadWatchMemory(const QString& path) {
    WatchMemoryRead r;
    const auto failed = [&](const QString& why) {
        r.error = QStringLiteral("无法读取监控记录 %1：%2").arg(shown(path), why);
        return r;
    };
    QFile file(path);
    // A missing file is ok with empty memory and no outbox.
    if (!file.exists()) {
        r.ok = true;
        return r;
    }
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    // Uses the same size cap as the watch file.
    if (file.size() > kMaxWatchFileBytes)
        return failed(QStringLiteral("文件过大"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse error leaves doc null, so this one test catches both invalid JSON and a top level
    // that is not an object.
    if (!doc.isObject())
        return failed(QStringLiteral("不是有效的 JSON（%1）").arg(parseError.errorString()));
    const QJsonObject root = doc.object();
    // toInt() gives 0 for a missing or non-numeric version, which fails the < 1 test.
    const int version = root.value(QStringLiteral("version")).toInt();
    if (version < 1)
        return failed(QStringLiteral("缺少版本号"));
    if (version > kWatchMemoryVersion)
        return failed(QStringLiteral("由较新的版本写入（版本 %1）").arg(version));
    // Entries are keyed by watch name. A corrupt entry fails the whole read, and the message names
    // that watch.
    const QJsonObject watches = root.value(QStringLiteral("watches")).toObject();
    for (auto it = watches.begin(); it != watches.end(); ++it) {
        WatchMemoryEntry e;
        if (!EntryFromJson(it->toObject(), &e))
            return failed(QStringLiteral("监控 %1 的记录已损坏").arg(it.key()));
        r.memory.watches.insert(it.key(), e);
    }
    for (const QJsonValue& v : root.value(QStringLiteral("outbox")).toArray()) {
        OutboxEntry e;
        if (!OutboxFromJson(v.toObject(), &e))
            return failed(QStringLiteral("待发送的提醒已损坏"));
        r.memory.outbox << e;
    }
    r.ok = true;
    return r;
}

QByteArray WatchMemoryBytes(const WatchMemory& memory) {
    QJsonObject watches;
    for (auto it = memory.watches.cbegin(); it != memory.watches.cend(); ++it)
        watches[it.key()] = EntryToJson(*it);
    QJsonArray outbox;
    for (const OutboxEntry& e : memory.outbox)
        outbox << OutboxToJson(e);
    QJsonObject root;
    root[QStringLiteral("version")] = kWatchMemoryVersion;
    root[QStringLiteral("watches")] = watches;
    root[QStringLiteral("outbox")] = outbox;
    // Compact rather than indented, unlike the watch file.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString WriteWatchMemory(const QString& path, const WatchMemory& memory) {
    return WriteWatchMemoryBytes(path, WatchMemoryBytes(memory));
}

// Separate from WriteWatchMemory so bytes built earlier can be written as they are. It adds the
// file's name to any error.
QString WriteWatchMemoryBytes(const QString& path, const QByteArray& bytes) {
    const QString error = WriteOwnerOnlyFile(path, bytes);
    if (error.isEmpty())
        return {};
    return QStringLiteral("无法写入监控记录 %1：%2").arg(shown(path), error);
}

} // namespace ts
