// tallyscope-cli rankings against the fixture site: the JSON document of the latest week and of
// a history week, the readable table, and the exit codes of refusals and failures.

#include "clirun.h"
#include "fixtureserver.h"
#include "market/rankingfetch.h"
#include "rankingfixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace ts;
using namespace rankingtest;

namespace {

using Run = tstest::CliRun;

// RunCli gets a one-line configuration text naming site as the rankings address; args reach the
// CLI as given.
Run runCli(const QString& site, const QStringList& args) {
    return tstest::RunCli(QStringLiteral("rankings = %1\n").arg(site), args);
}

// Peak resident memory of a running process so far (VmHWM), in MiB; 0 once it is gone.
long peakMiB(qint64 pid) {
    // /proc/PID/status exists only while the process (or its zombie) is still there, so a failed
    // open reads as 0 rather than as an error.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // VmHWM is given in kB: a line "VmHWM:   204800 kB" becomes "204800 kB" after mid(6) and
    // trimming, its first word 204800, and 204800 / 1024 = 200 MiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    // A status file with no VmHWM line also gives 0, so the caller's running maximum is never
    // lowered by it.
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // the memory of an instrumented build says nothing
#else
constexpr bool kSanitized = false;
#endif

// The largest ranking pages that still read (just under the 32 MiB reply cap).
constexpr qsizetype kLargestPageBytes = 31 * 1024 * 1024 + 512 * 1024;

// Builds a page of exactly or nearly kLargestPageBytes in one of two shapes: one giant table cell,
// or a history list of hundreds of thousands of links.
QByteArray largestPage(bool manyWeeks) {
    FixtureWeek week{"2013年01月14日-01月20日", "L", 10, {}, "本周 ", "http://x/c.jpg", true};
    if (!manyWeeks) {
        // The padding goes in front of the first "L总1", so the x's join the link text of the first
        // total row and the page becomes exactly kLargestPageBytes long (page.size() plus the
        // difference).
        QByteArray page = rankingPage(week).toUtf8();
        const qsizetype at = page.indexOf(QStringLiteral("L总1").toUtf8());
        page.insert(at, QByteArray(kLargestPageBytes - page.size(), 'x'));
        return page;
    }
    // Every history address and title uses a six-digit number from 100000 on, so each history item
    // has the same byte length as the sample measured below.
    const QString one = QStringLiteral("http://127.0.0.1/ntgame/5173/2012/%1.htm");
    const qsizetype perWeek =
        QStringLiteral("\n<li><a href=\"%1\" target=\"_blank\">第%2周</a></li>")
            .arg(one.arg(100000), QString::number(100000))
            .toUtf8()
            .size();
    // About 4 KiB is kept back for the heading and the three lists; the test itself checks that
    // the finished page stays under 32 MiB.
    for (int i = 0; i < (kLargestPageBytes - 4096) / perWeek; ++i)
        week.history.append({QStringLiteral("第%1周").arg(100000 + i), one.arg(100000 + i)});
    return rankingPage(week).toUtf8();
}

// Expected JSON rows, built from the same fixtureCells as the page: rowsOf("L", Currency, 2) gives
// [["L币1 ","1元=1金"],["L币2 ","1元=2金"]].
QJsonArray rowsOf(const QString& tag, RankingList list, int count) {
    QJsonArray rows;
    for (int r = 0; r < count; ++r)
        rows.append(QJsonArray::fromStringList(fixtureCells(tag, list, r)));
    return rows;
}

} // namespace

class TstCliRankings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test gets a fresh server, so routes added by one test and the request counts never
    // carry over.
    void init() {
        m_server = std::make_unique<tstest::FixtureServer>();
        QVERIFY(m_server->start());
        const QString base = m_server->baseUrl();
        // The second history week points at kReadable2013RankingPath, which init serves like a
        // 2012 week.
        m_history = {{"2013第2周", base + "/ntgame/5173/2013rich/0107-0113.htm"},
                     {"跨年周", base + kReadable2013RankingPath},
                     {"2012第51周", base + "/ntgame/5173/2012/1216-1222.htm"}};
        FixtureWeek latest{"2013年01月14日-01月20日", "L", 10, m_history, "本周 ",
                           base + "/img/chart.jpg",   true};
        // The latest page carries all three history weeks and the chart block of the latest form.
        m_server->serveText(kLatestRankingPath.toUtf8(), rankingPage(latest));
        // A history week with fewer entries and the other chart-block form.
        FixtureWeek history{"2012年12月16日-12月22日",    "H",  4, m_history.mid(0, 2), "旧周 ",
                            base + "/img/chart_1216.gif", false};
        // The history page is served under both of these paths, so both historyWeekJson rows read
        // the same week, tag "H" with four entries.
        m_server->serveText("/ntgame/5173/2012/1216-1222.htm", rankingPage(history));
        m_server->serveText(kReadable2013RankingPath.toUtf8(), rankingPage(history));
    }
    void cleanup() { m_server.reset(); }

    // With no --week, the CLI reads the latest-week page.
    void latestWeekJson() {
        const Run r = runCli(m_server->baseUrl(), {"--json", "rankings"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc["week"].toString(), QStringLiteral("2013年01月14日-01月20日"));
        QCOMPARE(doc["total"].toArray(), rowsOf("L", RankingList::Total, 10));
        QCOMPARE(doc["currency"].toArray(), rowsOf("L", RankingList::Currency, 10));
        QCOMPARE(doc["equipment"].toArray(), rowsOf("L", RankingList::Equipment, 10));
        QJsonArray history;
        for (const RankingWeek& w : m_history)
            history.append(QJsonObject{{"title", w.title}, {"address", w.address}});
        QCOMPARE(doc["history"].toArray(), history);
        QCOMPARE(doc["chart_title"].toString(), QStringLiteral("本周 "));
        QCOMPARE(doc["chart_address"].toString(), m_server->url("/img/chart.jpg"));
        // Exactly seven keys: week, total, currency, equipment, history, chart_title and
        // chart_address, and nothing else.
        QCOMPARE(doc.keys().size(), 7);
    }

    void historyWeekJson_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("2012 week") << "/ntgame/5173/2012/1216-1222.htm";
        QTest::newRow("the readable 2013 week") << kReadable2013RankingPath;
    }
    void historyWeekJson() {
        QFETCH(QString, path);
        const Run r =
            runCli(m_server->baseUrl(), {"rankings", "--week", m_server->url(path), "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc["week"].toString(), QStringLiteral("2012年12月16日-12月22日"));
        QCOMPARE(doc["total"].toArray(), rowsOf("H", RankingList::Total, 4));
        // The history week was built with m_history.mid(0, 2), so it lists two earlier weeks.
        QCOMPARE(doc["history"].toArray().size(), 2);
        // Read with the history week's chart block.
        QCOMPARE(doc["chart_address"].toString(), m_server->url("/img/chart_1216.gif"));
    }

    void table() {
        const Run r = runCli(m_server->baseUrl(), {"rankings"});
        QCOMPARE(r.exitCode, 0);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY(out.contains(QStringLiteral("本周排行：2013年01月14日-01月20日")));
        QVERIFY(out.contains(QStringLiteral("装备交易排行榜(含重复物品)")));
        // Row r = 9 is rank 10; the page writes its price as "1 9 元", but the table shows "19元",
        // as fixtureCells gives it.
        QVERIFY(out.contains(QRegularExpression(QStringLiteral("\n10 +L装备10 +19元 +L游10\n"))));
        QVERIFY(out.contains(m_server->url("/img/chart.jpg")));
    }

    // An "@" in an argument stands for the server's base URL and is replaced in refusals(); exit 1
    // is a refused or failed page, exit 2 a usage error.
    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests"); // requests the server got
        QTest::newRow("2013 week")
            << QStringList{"rankings", "--week", "@/ntgame/5173/2013rich/0107-0113.htm"} << 1
            << "抱歉，2013年数据无法查询！" << 0;
        QTest::newRow("failed page")
            << QStringList{"rankings", "--week", "@/ntgame/5173/2012/0101-0107.htm"} << 1
            << "HTTP 404" << 1;
        QTest::newRow("page without lists")
            << QStringList{"rankings", "--week", "@/plain.htm"} << 1 << "页面中没有排行榜" << 1;
        QTest::newRow("CR LF in the address: refused, nothing sent")
            << QStringList{"rankings", "--week", "@/x\r\nX-Injected: yes"} << 1 << "控制字符" << 0;
        QTest::newRow("not http") << QStringList{"rankings", "--week", "file:///etc/passwd"} << 2
                                  << "http" << 0;
        QTest::newRow("extra argument") << QStringList{"rankings", "x"} << 2 << "用法" << 0;
        QTest::newRow("--week without address")
            << QStringList{"rankings", "--week"} << 2 << "用法" << 0;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(int, requests);
        // The page without ranking lists is added per test, since init does not serve it.
        m_server->serveText("/plain.htm", QStringLiteral("<html>维护中</html>"));
        for (QString& a : args)
            a.replace(QStringLiteral("@"), m_server->baseUrl());
        const Run r = runCli(m_server->baseUrl(), QStringList{"--json"} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
        // The count shows whether a refusal happened before any request: 0 for the 2013 week, the
        // CR LF address and the usage errors, 1 for the 404 and the plain page.
        QCOMPARE(m_server->requestCount(), requests);
    }

    // The ranking site sends GBK: a page of it that declares no charset is read as GBK.
    void gbkWithoutCharset() {
        // Three entries and no history are enough; only the decoding of the text is under test
        // here.
        FixtureWeek week{"2013年01月14日-01月20日", "G", 3, {}, "本周 ", QString(), true};
        QString page = rankingPage(week);
        // With the meta tag gone and a content type without a charset parameter, nothing on the
        // page or in the reply names its encoding.
        page.remove(QStringLiteral("<meta charset=\"utf-8\">"));
        QStringEncoder gbk("GBK");
        tstest::FixtureReply reply;
        reply.contentType = "text/html";
        reply.body = gbk.encode(page);
        m_server->serve("/gbk.htm", reply);
        const Run r = runCli(m_server->baseUrl(),
                             {"--json", "rankings", "--week", m_server->url("/gbk.htm")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc["week"].toString(), QStringLiteral("2013年01月14日-01月20日"));
        QCOMPARE(doc["total"].toArray(), rowsOf("G", RankingList::Total, 3));
    }

    // Links read from a ranking page are requested only when they hold no control character.
    void pageLinksWithControlCharacters() {
        // FetchRankingPage and FetchRankingChart are called in-process here, to check links as
        // they would come from a parsed page rather than from the command line.
        const QString link = m_server->url("/ntgame/5173/2012/1216-1222.htm\r\nX-Injected: yes");
        const RankingReply page = FetchRankingPage(link);
        QVERIFY(!page.ok);
        QVERIFY(page.failure.contains(QStringLiteral("控制字符")));
        const RankingReply chart = FetchRankingChart(m_server->url("/img/chart.jpg\r\nX: y"));
        QVERIFY(!chart.ok);
        // Neither the page nor the chart address reached the server.
        QCOMPARE(m_server->requestCount(), 0);
    }

    // The largest pages that still read stay well under 200 MB, as the list pages do: one cell
    // of 31 MiB, or some 400,000 history weeks, in the JSON document and in the table.
    void largestPagesMemory_data() {
        QTest::addColumn<bool>("manyWeeks");
        QTest::addColumn<bool>("json");
        QTest::newRow("one huge cell, JSON") << false << true;
        QTest::newRow("one huge cell, table") << false << false;
        QTest::newRow("many history weeks, JSON") << true << true;
        QTest::newRow("many history weeks, table") << true << false;
    }
    // Runs the CLI as its own process rather than through runCli, so its PID can be sampled while
    // it works.
    void largestPagesMemory() {
        QFETCH(bool, manyWeeks);
        QFETCH(bool, json);
        tstest::FixtureReply reply;
        reply.body = largestPage(manyWeeks);
        // The body must stay under the 32 MiB cap, or the test would measure a refusal instead of
        // a full read.
        QVERIFY(reply.body.size() < 32 * 1024 * 1024);
        m_server->serve("/largest.htm", reply);
        // An empty [sites] section is enough, because the week is given as a full address.
        QTemporaryDir dir;
        QFile ini(dir.filePath("sites.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[sites]\n");
        ini.close();
        QProcess p;
        p.setStandardOutputFile(dir.filePath("out"));
        p.start(QStringLiteral(TS_CLI_PATH),
                QStringList{"--sites", ini.fileName()} +
                    (json ? QStringList{"--json"} : QStringList()) +
                    QStringList{"rankings", "--week", m_server->url("/largest.htm")});
        QVERIFY(p.waitForStarted());
        long peak = 0;
        QElapsedTimer timer;
        timer.start();
        // Poll the high-water mark while waiting for the end (with a deadline).
        while (!p.waitForFinished(10) && timer.elapsed() < 120000)
            peak = qMax(peak, peakMiB(p.processId()));
        // NotRunning here tells a normal end apart from hitting the 120 s deadline.
        QCOMPARE(p.state(), QProcess::NotRunning);
        QCOMPARE(p.exitCode(), 0);
        // More than 1 MiB of output shows that the huge cell or the long history list really
        // reached the JSON or the table.
        QVERIFY(QFileInfo(dir.filePath("out")).size() > 1024 * 1024);
        if (!kSanitized)
            QVERIFY2(peak < 200, qPrintable(QStringLiteral("%1 MiB").arg(peak)));
    }

    void unreachableSite() {
        // The site address refuses connections, so the CLI fails before it reads any page and
        // exits 1 with a connection message.
        const Run r = runCli(tstest::refusingAddress(), {"rankings"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("无法连接")));
    }

private:
    // Rebuilt in init and destroyed in cleanup for each test function.
    std::unique_ptr<tstest::FixtureServer> m_server;
    // The three history weeks of the latest page, with addresses on this test's server, so they
    // change with each server's port.
    QList<RankingWeek> m_history;
};

QTEST_GUILESS_MAIN(TstCliRankings)
#include "tst_cli_rankings.moc"
