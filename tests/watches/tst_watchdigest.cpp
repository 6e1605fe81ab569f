// The daily digest: its figures from a history filled through the store and a memory file, its
// exact text and webhook body, and when it is due.

#include "digestfixtures.h"
#include "fixtureserver.h"
#include "history/historystore.h"
#include "waitfor.h"
#include "watches/watchdigest.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"
#include "watches/watchrunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>
#include <cmath>

namespace {

// Checks the daily digest in four ways. First, its per-watch figures: snapshots go into a
// HistoryStore through record(), alerts and failures go into a memory file, and BuildDigest reads
// both as of kNow. Second, the exact text, webhook body and outgoing message built from a
// hand-made Digest. Third, DigestSchedule decisions, driven by a table of start times, current
// times and the day last sent. Fourth, a WatchRunner posting to a FixtureServer, which must send
// each channel's digest once per day across a restart and after a kill at any step. The figures
// and schedule tests use this fixed +08:00 zone, which has no daylight saving, while the runner
// tests work from the real current time through digestChannel() and dueDay().
const QTimeZone kZone = QTimeZone(8 * 3600);

// A time in December 2026 in kZone; for example at(13, 9) is 09:00 on the 13th, which is kNow.
QDateTime at(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), kZone);
}

// The "now" of the figures test: every snapshot age in the table is counted back from it.
const QDateTime kNow = at(13, 9);

using digesttest::entryOf;
using digesttest::watchOf;

// "MINUTES_AGO kind units prices": units and prices comma-separated, "-" for none.
void record(ts::HistoryStore& store, const QString& type, const QString& spec) {
    // The spec must have exactly four space-separated fields, and parts[1] must name a kind that
    // SnapshotKindFromName knows, because its result is dereferenced unchecked.
    const QStringList parts = spec.split(u' ');
    ts::HistorySnapshot s;
    s.entry = entryOf(type);
    s.kind = *ts::SnapshotKindFromName(parts[1]);
    // Minutes before kNow, stored in UTC; a negative age such as "-60" puts the snapshot an hour
    // after kNow.
    s.time = kNow.addSecs(-parts[0].toInt() * 60).toUTC();
    // "-" leaves the list empty, which is how the table writes a poll that found nothing.
    if (parts[2] != QLatin1String("-"))
        s.unitPrices = parts[2].split(u',');
    if (parts[3] != QLatin1String("-"))
        s.prices = parts[3].split(u',');
    // One row per price with a fixed title, so the row count always equals the price count.
    for (const QString& p : std::as_const(s.prices))
        s.rows << QStringList{QStringLiteral("标题"), p};
    QString error;
    // A failed record fails the test with the store's own error text.
    QVERIFY2(store.record(s, &error), qPrintable(error));
}

// A webhook channel of the fixture server with a digest time a minute ago (the runner's local
// time): a runner that starts now sends that digest at once.
ts::Channel digestChannel(const QString& name, const QString& baseUrl) {
    ts::Channel c;
    c.name = name;
    c.kind = ts::ChannelKind::Webhook;
    // The URL path is the channel's name, so each channel has to be served under "/<name>" on the
    // fixture server.
    c.url = baseUrl + QStringLiteral("/") + name;
    // One minute before the current time, cut to whole minutes, so the time has just passed when
    // the runner starts.
    const QTime t = QTime::currentTime().addSecs(-60);
    c.digestAt = QTime(t.hour(), t.minute());
    return c;
}

// The day whose digest a runner starting now sends.
QDate dueDay(const QTime& at) {
    const QDateTime now = QDateTime::currentDateTime();
    // With nothing sent yet and the runner starting now, the returned date is the day the runner
    // is expected to write into digestSent.
    return ts::DigestSchedule(at, {}, now, now).date;
}

} // namespace

// Each slot creates its own temporary files, so no state carries over from one test to the next.
class TstWatchDigest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The figures of one watch from the history and the memory file, as of 09:00.
    void figures_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("snapshots");
        QTest::addColumn<QString>("lowestUnit");
        QTest::addColumn<QString>("lowestPrice");
        QTest::addColumn<double>("change"); // NaN: null
        QTest::addColumn<double>("median");
        // NaN in the change and median columns means the digest must leave that figure unset.
        const double none = std::nan("");
        const QString day = QString::number(24 * 60);
        // The latest poll, 60 min ago, gives 0.0099 and 10, its lowest unit price and lowest
        // price. 24 h before it is 1500 min ago, and the orders snapshot there (0.0110) is the
        // baseline: (0.0099−0.0110)/0.0110 = −10 %. The poll at 1400 is too late to count, and the
        // poll at 1800 is older than that orders snapshot.
        QTest::newRow("latest against the last one 24 h before it")
            << "游戏币"
            << QStringList{"1800 polls 0.0120 30", "1500 orders 0.0110 20", "1400 polls 0.0090 20",
                           "60 polls 0.0099,0.012 10,12"}
            << "0.0099"
            << "10" << -10.0 << none;
        // Exactly 1440 min between the baseline and the latest still counts:
        // (0.0125−0.0100)/0.0100 = +25 %.
        QTest::newRow("exactly 24 h before counts")
            << "游戏币" << QStringList{day + QStringLiteral(" polls 0.0100 10"), "0 polls 0.0125 9"}
            << "0.0125"
            << "9" << 25.0 << none;
        QTest::newRow("nothing 24 h before: null")
            << "游戏币" << QStringList{"1439 polls 0.0100 10", "0 polls 0.0125 9"} << "0.0125"
            << "9" << none << none;
        // The trade at 10 min and the poll an hour after kNow are both skipped, so the latest is
        // the poll at 30 min. Its baseline is 1500 min ago: (0.0110−0.0100)/0.0100 = +10 %.
        QTest::newRow("trades and later snapshots are not polls")
            << "游戏币"
            << QStringList{"1500 polls 0.0100 10", "30 polls 0.0110 10", "10 trades 0.0050 5",
                           "-60 polls 0.0010 1"}
            << "0.0110"
            << "10" << 10.0 << none;
        // 10081 min is just past the 7 days (10080 min) before kNow, which leaves five polls:
        // 0.0100, 0.0102, 0.0104, 0.0106 and 0.0108, with median 0.0104. The change is against the
        // poll at 3000, the last one at least 24 h before the latest at 1000: 0.0006/0.0102 =
        // 5.882…, expected rounded to 5.88.
        QTest::newRow("median of five snapshots in 7 days")
            << "游戏币"
            << QStringList{"10081 polls 0.0001 1", "10000 polls 0.0100 10", "5000 polls 0.0104 10",
                           "3000 polls 0.0102 10", "2000 polls 0.0106 10",  "1000 polls 0.0108 10"}
            << "0.0108"
            << "10" << 5.88 << 0.0104;
        // Only four polls fall within the 7 days, so no median is given even though the change is
        // the same as in the row above.
        QTest::newRow("four snapshots in 7 days: no median")
            << "游戏币"
            << QStringList{"10081 polls 0.0100 10", "5000 polls 0.0104 10", "3000 polls 0.0102 10",
                           "2000 polls 0.0106 10", "1000 polls 0.0108 10"}
            << "0.0108"
            << "10" << 5.88 << none;
        // The latest poll found nothing, so both prices are empty and no change is given, even
        // though a baseline exists.
        QTest::newRow("an empty last poll")
            << "游戏币" << QStringList{"1500 polls 0.0100 10", "5 polls - -"} << ""
            << "" << none << none;
        // For goods the change uses the lowest price: the latest poll's 165 against the orders
        // snapshot's 150 at 2000 min gives +10 %. No median is ever given for goods.
        QTest::newRow("goods: the lowest price, no median")
            << "装备"
            << QStringList{"2000 orders - 200,150", "600 polls - 120", "500 polls - 180,165"} << ""
            << "165" << 10.0 << none;
        QTest::newRow("no history") << "游戏币" << QStringList{} << ""
                                    << "" << none << none;
    }
    void figures() {
        QFETCH(QString, type);
        QFETCH(QStringList, snapshots);
        QFETCH(QString, lowestUnit);
        QFETCH(QString, lowestPrice);
        QFETCH(double, change);
        QFETCH(double, median);
        // Both the history database and the memory file live in this directory and are removed
        // with it.
        QTemporaryDir dir;
        const QString historyPath = dir.filePath("history.sqlite");
        {
            // The store is destroyed at the end of this block, before BuildDigest opens the same
            // path.
            ts::HistoryStore store(historyPath);
            QVERIFY(store.open());
            for (const QString& s : std::as_const(snapshots))
                record(store, type, s);
            // Another entry's snapshot is not this watch's.
            ts::HistorySnapshot other;
            // Same type but a different server. Its cheap unit price of 0.0001, a minute ago,
            // would become the lowest if it were counted for this watch.
            other.entry = entryOf(type);
            other.entry.serverName = QStringLiteral("白虎");
            other.entry.serverId = QStringLiteral("s2");
            other.kind = ts::SnapshotKind::Polls;
            other.time = kNow.addSecs(-60).toUTC();
            other.prices = {QStringLiteral("1")};
            other.unitPrices = {QStringLiteral("0.0001")};
            other.rows = {{QStringLiteral("x")}};
            QVERIFY(store.record(other));
        }
        // The alerts and failures the memory file keeps: those of the last 24 h count.
        ts::WatchMemory kept;
        ts::WatchMemoryEntry e;
        // Only the alerts at −23 h and −60 s are within the last 24 h, which gives the count of 2
        // checked below.
        e.alerts = {kNow.addSecs(-25 * 3600), kNow.addSecs(-23 * 3600), kNow.addSecs(-60)};
        // A failure one second past 24 h is left out, so only the one 10 s ago counts.
        e.failures = {kNow.addSecs(-24 * 3600 - 1), kNow.addSecs(-10)};
        kept.watches.insert(QStringLiteral("看价"), e);
        const QString memoryPath = dir.filePath("watches.json.memory");
        // An empty string means the write succeeded; the figures are then taken from what is read
        // back.
        QCOMPARE(ts::WriteWatchMemory(memoryPath, kept), QString());
        const ts::WatchMemoryRead read = ts::ReadWatchMemory(memoryPath);
        QVERIFY(read.ok);

        ts::WatchList list;
        list.watches << watchOf(QStringLiteral("看价"), type);
        // Of these three watches only "看价" is expected in the lines: one notifies only "mail", and
        // the new-game watch is left out although it notifies "hook".
        ts::Watch elsewhere = watchOf(QStringLiteral("别的渠道"), type);
        elsewhere.notify = {QStringLiteral("mail")};
        list.watches << elsewhere << ts::NewGameWatch(QStringLiteral("新游"));
        list.watches.last().notify = {QStringLiteral("hook")};

        const ts::Digest d = ts::BuildDigest(list, QStringLiteral("hook"), historyPath,
                                             read.memory.watches, kNow, kNow.date());
        QCOMPARE(d.historyError, QString());
        QCOMPARE(d.lines.size(), 1);
        const ts::DigestLine& l = d.lines.first();
        QCOMPARE(l.watch, QStringLiteral("看价"));
        QCOMPARE(l.lowestUnitPrice, lowestUnit);
        QCOMPARE(l.lowestPrice, lowestPrice);
        QCOMPARE(l.change24h.has_value(), !std::isnan(change));
        if (l.change24h)
            QVERIFY2(std::abs(*l.change24h - change) < 1e-9,
                     qPrintable(QString::number(*l.change24h)));
        QCOMPARE(l.median7d.has_value(), !std::isnan(median));
        if (l.median7d)
            QVERIFY(std::abs(*l.median7d - median) < 1e-9);
        QCOMPARE(l.alerts24h, 2);
        QCOMPARE(l.failures24h, 1);
    }

    // The text every channel but the webhook gets, and the webhook's body, exactly.
    void textAndBody() {
        // A digest built by hand, so the formatting is checked apart from any history.
        ts::Digest d;
        d.channel = QStringLiteral("hook");
        d.date = QDate(2026, 12, 13);
        d.time = kNow;
        ts::DigestLine a;
        a.watch = QStringLiteral("青龙便宜");
        a.game = QStringLiteral("幻想大陆");
        a.region = QStringLiteral("电信一区");
        a.server = QStringLiteral("青龙");
        a.type = QStringLiteral("游戏币");
        a.lowestUnitPrice = QStringLiteral("0.0099");
        a.lowestPrice = QStringLiteral("10.00");
        a.change24h = 1.5;
        a.median7d = 0.010412;
        a.alerts24h = 2;
        a.failures24h = 1;
        // Without region, server, prices or counts, the goods line shows empty path parts, "无" for
        // the missing figures, zero counts and no median part at all.
        ts::DigestLine b;
        b.watch = QStringLiteral("装备");
        b.game = QStringLiteral("幻想大陆");
        b.type = QStringLiteral("装备");
        b.currency = false;
        d.lines << a << b;
        // The text shows the median 0.010412 as 0.0104 and the change 1.5 with a sign and percent
        // sign, "+1.5%".
        QCOMPARE(
            ts::DigestText(d),
            QStringLiteral("【Tallyscope】每日摘要 2026-12-13\n"
                           "青龙便宜：幻想大陆/电信一区/青龙/游戏币，最低单价 0.0099，24 小时 "
                           "+1.5%，7 日中位 0.0104，提醒 2 次，检查失败 1 次\n"
                           "装备：幻想大陆///装备，最低价格 无，24 小时 无，提醒 0 次，检查失败 "
                           "0 次"));
        // Keys come out in alphabetical order. The price strings become numbers ("10.00" gives
        // 10), missing figures become null, absent region and server become empty strings, and the
        // time keeps its +08:00 offset.
        QCOMPARE(
            ts::DigestBody(d),
            QByteArray(R"({"kind":"digest","time":"2026-12-13T09:00:00+08:00","watches":[)"
                       R"({"alerts_24h":2,"change_24h":1.5,"failures_24h":1,"game":"幻想大陆",)"
                       R"("lowest_price":10,"lowest_unit_price":0.0099,"median_7d":0.0104,)"
                       R"("region":"电信一区","server":"青龙","type":"游戏币","watch":"青龙便宜"},)"
                       R"({"alerts_24h":0,"change_24h":null,"failures_24h":0,"game":"幻想大陆",)"
                       R"("lowest_price":null,"lowest_unit_price":null,"median_7d":null,)"
                       R"("region":"","server":"","type":"装备","watch":"装备"}]})"));
        // The subject is the text's first line, and the message carries both the text and the
        // body.
        const ts::OutgoingMessage m = ts::DigestOutgoing(d);
        QCOMPARE(m.kind, QStringLiteral("digest"));
        QCOMPARE(m.subject, QStringLiteral("【Tallyscope】每日摘要 2026-12-13"));
        QCOMPARE(m.text, ts::DigestText(d));
        QCOMPARE(m.webhookBody, ts::DigestBody(d));
        QCOMPARE(ts::DigestMessageDate(m), d.date);
        // The id is a UUID that is the same for a given channel and day and different for another
        // day; the runner tests rely on this to recognise a stored digest.
        QVERIFY(!QUuid::fromString(m.id).isNull());
        QCOMPARE(m.id, ts::DigestMessageId(QStringLiteral("hook"), d.date));
        QVERIFY(m.id != ts::DigestMessageId(QStringLiteral("hook"), d.date.addDays(1)));

        // With no lines, the text is the heading followed by a single placeholder line.
        ts::Digest empty = d;
        empty.lines.clear();
        QCOMPARE(ts::DigestText(empty),
                 QStringLiteral("【Tallyscope】每日摘要 2026-12-13\n（没有监控通知这个渠道）"));
    }

    // When the digest of a channel set for 08:00 goes out (+08:00, no daylight saving).
    void schedule_data() {
        QTest::addColumn<QTime>("digestAt");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QDateTime>("since"); // the runner's start
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("sendNow");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDateTime>("next");
        const QTime eight(8, 0);
        const QDate d12(2026, 12, 12), d13(2026, 12, 13);
        // Before 08:00 nothing is due, and the next time is today's 08:00.
        QTest::newRow("before the time")
            << eight << "2026-12-12" << at(13, 7) << at(13, 7) << false << QDate() << at(13, 8);
        // Yesterday's 08:00 was 23 h before the start, too long ago to catch up, so nothing is
        // sent even though no day was ever recorded.
        QTest::newRow("before the time, yesterday's long past")
            << eight << "" << at(13, 7) << at(13, 7) << false << QDate() << at(13, 8);
        QTest::newRow("at the time")
            << eight << "2026-12-12" << at(13, 7) << at(13, 8) << true << d13 << at(14, 8);
        // A start up to 6 h after the digest time still sends that day's digest; 13:59 and 14:00
        // are within it, and 14:01 is one minute too late.
        QTest::newRow("started 5 h 59 after") << eight << "2026-12-12" << at(13, 13, 59)
                                              << at(13, 13, 59) << true << d13 << at(14, 8);
        QTest::newRow("started 6 h after")
            << eight << "2026-12-12" << at(13, 14) << at(13, 14) << true << d13 << at(14, 8);
        QTest::newRow("started 6 h 1 after") << eight << "2026-12-12" << at(13, 14, 1)
                                             << at(13, 14, 1) << false << QDate() << at(14, 8);
        // The 6 h limit applies to the start: a runner already running at 08:00 still sends, even
        // when it only checks at 20:00.
        QTest::newRow("running at the time, looked at late")
            << eight << "2026-12-12" << at(13, 7) << at(13, 20) << true << d13 << at(14, 8);
        QTest::newRow("already sent today")
            << eight << "2026-12-13" << at(13, 7) << at(13, 9) << false << QDate() << at(14, 8);
        QTest::newRow("a restart that already sent")
            << eight << "2026-12-13" << at(13, 9, 30) << at(13, 9, 30) << false << QDate()
            << at(14, 8);
        // A recorded day later than today also counts as sent.
        QTest::newRow("a later day counts as sent")
            << eight << "2026-12-14" << at(13, 7) << at(13, 9) << false << QDate() << at(14, 8);
        // 02:00 is 3 h after the 12th's 23:00, so the 12th's digest goes out, and the next one is
        // due at 23:00 on the 13th.
        QTest::newRow("catch-up after midnight sends yesterday's")
            << QTime(23, 0) << "2026-12-11" << at(13, 2) << at(13, 2) << true << d12 << at(13, 23);
        // An invalid digest time is never due and gives an invalid next time.
        QTest::newRow("no digest time")
            << QTime() << "" << at(13, 7) << at(13, 9) << false << QDate() << QDateTime();
    }
    void schedule() {
        QFETCH(QTime, digestAt);
        QFETCH(QString, sent);
        QFETCH(QDateTime, since);
        QFETCH(QDateTime, now);
        QFETCH(bool, sendNow);
        QFETCH(QDate, day);
        QFETCH(QDateTime, next);
        const ts::DigestDue due = ts::DigestSchedule(digestAt, sent, since, now);
        QCOMPARE(due.sendNow, sendNow);
        QCOMPARE(due.date, day);
        QCOMPARE(due.next, next);
    }

    // The runner sends a channel's digest once for the day, across a restart on the same files,
    // and only to that channel.
    void runnerSendsOnceAcrossRestart() {
        // Each channel gets its own path, so requestCount tells which channels were posted to.
        tstest::FixtureServer server;
        server.serveText("/hook", QStringLiteral("ok"));
        server.serveText("/late", QStringLiteral("ok"));
        server.serveText("/other", QStringLiteral("ok"));
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        ts::WatchList list;
        list.channels << digestChannel(QStringLiteral("hook"), server.baseUrl());
        ts::Channel other = digestChannel(QStringLiteral("other"), server.baseUrl());
        // The second channel has no digest time, so it must get nothing even though the watch
        // notifies it.
        other.digestAt = QTime();
        list.channels << other;
        ts::Watch w = watchOf(QStringLiteral("看价"), QStringLiteral("游戏币"));
        w.enabled = false; // no market to poll: the digest still covers it
        w.notify = {QStringLiteral("hook"), QStringLiteral("other")};
        list.watches << w;
        QCOMPARE(ts::WriteWatchFile(path, list), QString());

        ts::WatchRunnerOptions o;
        o.listPath = path;
        o.listCheckMs = 20;
        // The memory file sits next to the list file, so the second runner below reuses the first
        // one's outbox.
        o.memoryPath = ts::WatchMemoryPathFor(path);
        o.delivery.retryDelaysMs = {10, 10, 10};
        {
            // The runner is destroyed at the end of this block, standing in for the first run
            // stopping.
            ts::WatchRunner runner(o);
            QSignalSpy delivered(&runner, &ts::WatchRunner::delivered);
            runner.setList(list);
            runner.start();
            QVERIFY(tstest::waitFor([&] { return delivered.size() == 1; }));
            const auto r = delivered.at(0).at(0).value<ts::DeliveryResult>();
            QVERIFY(r.delivered);
            QCOMPARE(r.kind, QStringLiteral("digest"));
            QCOMPARE(r.channel, QStringLiteral("hook"));
            // Waits for the outbox to empty after the report.
            QVERIFY(tstest::waitFor([&] { return runner.outboxSize() == 0; }));
        }
        QCOMPARE(server.requestCount("/hook"), 1);
        QCOMPARE(server.requestCount("/other"), 0);
        const QJsonObject body = QJsonDocument::fromJson(server.requests().first().body).object();
        QCOMPARE(body.value("kind").toString(), QStringLiteral("digest"));
        // The watch is disabled but is still one of the digest's lines.
        QCOMPARE(body.value("watches").toArray().size(), 1);
        const ts::WatchFileRead read = ts::ReadWatchFile(path);
        QVERIFY(read.ok);
        const QDate day = dueDay(read.list.channels.first().digestAt);
        // The runner wrote the day it sent into the list file as an ISO date.
        QCOMPARE(read.list.channels.first().digestSent, day.toString(Qt::ISODate));

        // Started again: the day was sent. A channel whose digest is set meanwhile gets its own,
        // which shows the restarted runner looked at both.
        ts::WatchList again = read.list;
        again.channels << digestChannel(QStringLiteral("late"), server.baseUrl());
        QCOMPARE(ts::WriteWatchFile(path, again), QString());
        ts::WatchRunner runner(o);
        runner.setList(again);
        runner.start();
        // Waiting for "late" shows the new runner has been through the schedule; only then does an
        // unchanged "/hook" count show that no second digest went out.
        QVERIFY(tstest::waitFor([&] { return server.requestCount("/late") == 1; }));
        QVERIFY(tstest::waitFor([&] { return runner.outboxSize() == 0; }));
        QCOMPARE(server.requestCount("/hook"), 1);
    }

    // Killed at each step of a digest, the next start sends it exactly once: a digest kept in
    // the outbox is the day's digest, whether the day was written down or not.
    void runnerAfterAKill_data() {
        // The four rows cover each step a kill can interrupt. Only after delivery, with nothing
        // kept and the day written, is nothing more sent.
        QTest::addColumn<bool>("kept");       // the digest is in the outbox on disk
        QTest::addColumn<bool>("dayWritten"); // digest_sent holds the day
        QTest::addColumn<int>("requests");    // digests the channel then gets
        QTest::newRow("killed before keeping it") << false << false << 1;
        QTest::newRow("killed after keeping it") << true << false << 1;
        QTest::newRow("killed after writing the day") << true << true << 1;
        QTest::newRow("killed after delivering it") << false << true << 0;
    }
    void runnerAfterAKill() {
        QFETCH(bool, kept);
        QFETCH(bool, dayWritten);
        QFETCH(int, requests);
        tstest::FixtureServer server;
        server.serveText("/hook", QStringLiteral("ok"));
        // The witness channel is always due, so its request marks the point where the runner has
        // handled this start's schedule. Without it, the zero-request row could pass before the
        // runner had done anything.
        server.serveText("/witness", QStringLiteral("ok"));
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        ts::WatchList list;
        list.channels << digestChannel(QStringLiteral("hook"), server.baseUrl())
                      << digestChannel(QStringLiteral("witness"), server.baseUrl());
        // Both channels were given the same minute, so this day applies to each of them.
        const QDate day = dueDay(list.channels.first().digestAt);
        if (dayWritten)
            list.channels.first().digestSent = day.toString(Qt::ISODate);
        QCOMPARE(ts::WriteWatchFile(path, list), QString());
        const QString memoryPath = ts::WatchMemoryPathFor(path);
        if (kept) {
            ts::WatchMemory memory;
            ts::OutboxEntry e;
            e.channel = QStringLiteral("hook");
            e.message.kind = QStringLiteral("digest");
            e.message.text = QStringLiteral("kept");
            // The stored message has the same subject and id the runner would make for this
            // channel and day, so the runner can treat it as the day's digest rather than build
            // another.
            e.message.subject = ts::DigestSubject(day);
            // A marker body, checked below to prove that the stored message was the one delivered.
            e.message.webhookBody = R"({"kept":true})";
            e.message.time = QDateTime::currentDateTime();
            e.message.id = ts::DigestMessageId(e.channel, day);
            memory.outbox << e;
            QCOMPARE(ts::WriteWatchMemory(memoryPath, memory), QString());
        }

        ts::WatchRunnerOptions o;
        o.listPath = path;
        o.listCheckMs = 20;
        o.memoryPath = memoryPath;
        o.delivery.retryDelaysMs = {10, 10, 10};
        ts::WatchRunner runner(o);
        runner.setList(list);
        runner.start();
        QVERIFY(tstest::waitFor([&] { return server.requestCount("/witness") == 1; }));
        QVERIFY(tstest::waitFor([&] {
            // All three conditions must hold together: the expected number of posts to "/hook", an
            // empty outbox and no delivery in progress.
            return server.requestCount("/hook") == requests && runner.outboxSize() == 0 &&
                   runner.deliveriesPending() == 0;
        }));
        // Whenever an entry was kept, every post to "/hook" carries the stored body and never a
        // freshly built one.
        for (const tstest::RecordedRequest& r : server.requests())
            if (r.path == "/hook" && kept)
                QCOMPARE(r.body, QByteArray(R"({"kept":true})"));
        // In every row the day ends up recorded, including when the kept digest was delivered
        // without the day having been written first.
        QVERIFY(tstest::waitFor([&] {
            const ts::WatchFileRead read = ts::ReadWatchFile(path);
            return read.ok && read.list.channels.first().digestSent == day.toString(Qt::ISODate);
        }));
    }
};

// A core application without a GUI, whose event loop runs the runner, the server and the signal
// spies.
QTEST_GUILESS_MAIN(TstWatchDigest)
#include "tst_watchdigest.moc"
