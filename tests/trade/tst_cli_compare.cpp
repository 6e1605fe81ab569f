// tallyscope-cli compare against the fixture site (sweepfixtures.h) and the sample market:
// the JSON document, the table, the exit codes, the export and Ctrl-C.

#include "clirun.h"
#include "gate.h"
#include "sweepfixtures.h"
#include "waitfor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace tradetest;

namespace {

// Takes the "server" field of each entry in array order, which is the ranking order. Without a
// "servers" array the list is empty.
QStringList serverNames(const QJsonObject& doc) {
    QStringList n;
    for (const QJsonValue& v : doc["servers"].toArray())
        n << v.toObject()["server"].toString();
    return n;
}

} // namespace

class TstCliCompare : public QObject {
    Q_OBJECT

    tstest::FixtureServer m_server;

    // Each run turns history off and reads the site lines of this fixture server.
    tstest::CliRun run(const QStringList& args) {
        return tstest::RunCli(SweepSiteLines(m_server), QStringList{"--no-history"} + args);
    }

private Q_SLOTS:
    // All slots share this one server. Only interrupt builds its own, because it needs a wrapper
    // that holds pages back.
    void initTestCase() {
        ServeSweepCatalogue(m_server);
        ServeSweepPages(m_server);
        QVERIFY(m_server.start());
    }

    // The document's keys and figures, null where a figure does not exist.
    void jsonDocument() {
        const tstest::CliRun r = run({"--json", "compare", "幻想大陆", "游戏币"});
        // 坏服's list page answers HTTP 500.
        QCOMPARE(r.exitCode, 1); // 坏服 failed; the others are still printed
        QVERIFY2(r.err.contains("1 个服务器读取失败"), r.err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        // QJsonObject::keys returns its keys sorted, so the expected list is in alphabetical
        // order.
        QCOMPARE(doc.keys(), (QStringList{"buy", "game", "servers", "type"}));
        QCOMPARE(doc["game"].toString(), QStringLiteral("幻想大陆"));
        QCOMPARE(doc["type"].toString(), QStringLiteral("游戏币"));
        QVERIFY(doc["buy"].isNull());
        // The order follows lowest unit price: 朱雀 0.0090, then the three at 0.0100 in the
        // fixture's server order, then 玄武 0.0150. 无货 without orders and the failed 坏服 come last.
        QCOMPARE(serverNames(doc).join(u' '), QStringLiteral("朱雀 青龙 白虎 麒麟 玄武 无货 坏服"));
        const QJsonArray servers = doc["servers"].toArray();
        const QJsonObject qinglong = servers[1].toObject();
        QCOMPARE(qinglong.keys(),
                 (QStringList{"avg_unit_price", "buy_cost", "buy_enough", "buy_units", "error",
                              "lowest_price", "lowest_unit_price", "median_unit_price", "orders",
                              "read_at", "region", "server", "stock", "trade_total", "trades"}));
        QCOMPARE(qinglong["region"].toString(), QStringLiteral("电信一区"));
        QCOMPARE(qinglong["orders"].toInt(), 2);
        // 青龙 has two orders of 3 lots each, so its stock is 6. Its lowest unit price 0.0100
        // belongs to the 30.00 order.
        QCOMPARE(qinglong["stock"].toInt(), 6);
        QCOMPARE(qinglong["lowest_unit_price"].toDouble(), 0.01);
        QCOMPARE(qinglong["lowest_price"].toDouble(), 30.0);
        QCOMPARE(qinglong["trades"].toInt(), 3);
        // The total is 100 + 20 + 40 = 160. The average 0.012 is the plain mean of 0.0110, 0.0130
        // and 0.0120.
        QCOMPARE(qinglong["trade_total"].toDouble(), 160.0);
        QCOMPARE(qinglong["avg_unit_price"].toDouble(), 0.012);
        // These three fields are null only because --buy was not given.
        QVERIFY(qinglong["buy_cost"].isNull() && qinglong["buy_units"].isNull() &&
                qinglong["buy_enough"].isNull());
        QVERIFY(qinglong["error"].isNull());
        QVERIFY(QDateTime::fromString(qinglong["read_at"].toString(), Qt::ISODateWithMs).isValid());
        // Indices 5 and 6 are 无货 and 坏服, following the ranking checked above.
        const QJsonObject none = servers[5].toObject();
        QCOMPARE(none["orders"].toInt(), 0);
        QVERIFY(none["lowest_unit_price"].isNull() && none["lowest_price"].isNull());
        const QJsonObject bad = servers[6].toObject();
        QVERIFY(bad["error"].toString().contains(QStringLiteral("500")));
        QVERIFY(bad["avg_unit_price"].isNull() && bad["median_unit_price"].isNull());
    }

    // --buy: enough first by cost, then by what can be had; a server without orders has no
    // cost and is not enough.
    void buy_data() {
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstEnough");
        QTest::addColumn<double>("firstCost");
        // 50.0 is 5000 units at 麒麟's unit price of 0.0100.
        QTest::newRow("enough") << "5000"
                                << "麒麟" << true << 50.0;
        // No server holds 100000 units, so ranking falls to what can be had. 240.0 is the cost of
        // all six of 青龙's lots: 3×30 + 3×50.
        QTest::newRow("not enough") << "100000"
                                    << "青龙" << false << 240.0;
    }
    void buy() {
        QFETCH(QString, n);
        QFETCH(QString, first);
        QFETCH(bool, firstEnough);
        QFETCH(double, firstCost);
        const tstest::CliRun r = run({"--json", "compare", "幻想大陆", "游戏币", "--buy", n});
        // The exit code is still 1 because 坏服 fails whatever --buy is.
        QCOMPARE(r.exitCode, 1);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc["buy"].toDouble(), n.toDouble());
        const QJsonArray servers = doc["servers"].toArray();
        const QJsonObject top = servers[0].toObject();
        QCOMPARE(top["server"].toString(), first);
        QCOMPARE(top["buy_enough"].toBool(), firstEnough);
        QCOMPARE(top["buy_cost"].toDouble(), firstCost);
        const QJsonObject none = servers[5].toObject();
        QCOMPARE(none["server"].toString(), QStringLiteral("无货"));
        QVERIFY(none["buy_cost"].isNull());
        // 无货 can supply zero units but has no cost: 0 units, yet null cost.
        QCOMPARE(none["buy_units"].toDouble(), 0.0);
        QCOMPARE(none["buy_enough"].toBool(), false);
    }

    // One region that reads completely: exit 0, the table and the cheapest server's line; the
    // same rows in the export.
    void tableAndExport() {
        // 电信一区 holds only 青龙, 白虎 and 朱雀, none of which fails, so the exit code is 0 and 麒麟 must
        // not appear.
        QTemporaryDir dir;
        const QString file = dir.filePath("compare.csv");
        const tstest::CliRun r =
            run({"compare", "幻想大陆", "游戏币", "--region", "电信一区", "--export", file});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString text = QString::fromUtf8(r.out);
        QVERIFY2(text.contains(QStringLiteral("最便宜：电信一区 / 朱雀，最低单价 0.009")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("麒麟")));
        const QStringList lines = text.split(u'\n');
        // The line starting with 分区 is the table header, and the three lines after it are the rows
        // in rank order.
        const qsizetype head =
            lines.indexOf(*std::find_if(lines.begin(), lines.end(), [](const QString& l) {
                return l.startsWith(QStringLiteral("分区"));
            }));
        QVERIFY(lines[head + 1].contains(QStringLiteral("朱雀")));
        QVERIFY(lines[head + 2].contains(QStringLiteral("青龙")));
        QVERIFY(lines[head + 3].contains(QStringLiteral("白虎")));
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString exported = QString::fromUtf8(csv.readAll());
        // The CSV keeps the table's order, so 朱雀 comes before 白虎.
        QVERIFY(exported.indexOf(QStringLiteral("朱雀")) <
                exported.indexOf(QStringLiteral("白虎")));
    }

    // A server that failed has no figures: "-" in every figure's cell, as in the window, not
    // "0" orders and "0" stock; its error says why.
    void failedServerRow() {
        QTemporaryDir dir;
        const QString file = dir.filePath("compare.csv");
        // 双线区 holds only 无货 and 坏服, and 坏服's 500 makes the exit code 1.
        const tstest::CliRun r =
            run({"compare", "幻想大陆", "游戏币", "--region", "双线区", "--export", file});
        QCOMPARE(r.exitCode, 1);
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n');
        const QStringList titles = lines.value(0).trimmed().split(u',');
        QStringList cells;
        for (const QString& line : lines)
            if (line.contains(QStringLiteral("坏服")))
                cells = line.trimmed().split(u',');
        // Equal counts mean each "-" is read from the column its title names.
        QCOMPARE(cells.size(), titles.size());
        for (const QString& figure :
             {QStringLiteral("订单数"), QStringLiteral("库存"), QStringLiteral("最低单价"),
              QStringLiteral("成交笔数"), QStringLiteral("成交总额"), QStringLiteral("平均单价")})
            QCOMPARE(cells.value(titles.indexOf(figure)), QStringLiteral("-"));
        QVERIFY(!cells.value(titles.indexOf(QStringLiteral("错误"))).isEmpty());
    }

    // Usage errors: exit 2, unknown names with the names that exist.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown game")
            << QStringList{"compare", "无此游戏", "游戏币"} << "现有的游戏：暗夜纪元、幻想大陆";
        QTest::newRow("unknown type")
            << QStringList{"compare", "幻想大陆", "点券"} << "现有的商品类型：游戏币、装备";
        QTest::newRow("unknown region")
            << QStringList{"compare", "幻想大陆", "游戏币", "--region", "华南区"}
            << "现有的游戏分区：电信一区、网通一区、双线区";
        // The accepted range is 1 to 8, and both the "--concurrency 9" and "--concurrency=0"
        // spellings are checked.
        QTest::newRow("concurrency too high")
            << QStringList{"compare", "幻想大陆", "游戏币", "--concurrency", "9"} << "1 到 8";
        QTest::newRow("concurrency zero")
            << QStringList{"compare", "幻想大陆", "游戏币", "--concurrency=0"} << "1 到 8";
        QTest::newRow("buy not a number")
            << QStringList{"compare", "幻想大陆", "游戏币", "--buy", "many"} << "--buy";
        QTest::newRow("buy goods")
            << QStringList{"compare", "幻想大陆", "装备", "--buy", "3"} << "只适用于游戏币";
        QTest::newRow("one name") << QStringList{"compare", "幻想大陆"} << "两个名称";
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const tstest::CliRun r = run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        // A usage error prints nothing on standard output, only the message on standard error.
        QVERIFY(r.out.isEmpty());
    }

    // A catalogue that cannot be loaded is a failure, not a usage error.
    void catalogueDown() {
        // The site points at an address that refuses connections, so the catalogue cannot load.
        // That gives exit 1, not the usage code 2.
        const tstest::CliRun r = tstest::RunCli(QStringLiteral("dd373 = %1\ndd373_images = %2\n")
                                                    .arg(tstest::refusingAddress(), kImageHost),
                                                {"--no-history", "compare", "幻想大陆", "游戏币"});
        QCOMPARE(r.exitCode, 1);
    }

    // Ctrl-C while pages are held back: the requests in flight finish, what was read is
    // printed, exit 1.
    void interrupt() {
        // A separate server keeps the gate wrapper out of the shared fixture.
        tstest::FixtureServer server;
        ServeSweepCatalogue(server);
        tstest::Gate gate;
        ServeSweepPages(server, [&](const tstest::RecordedRequest& req, tstest::FixtureReply r) {
            if (req.path.contains("-s2-")) // the first worker reads 青龙, the second waits here
                gate.wait();
            return r;
        });
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString ini = dir.filePath("sites.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The program runs as its own process, so the site lines go into an ini file under [sites]
        // and are passed with --sites.
        f.write("[sites]\n" + SweepSiteLines(server).toUtf8());
        f.close();
        QProcess p;
        p.start(QStringLiteral(TS_CLI_PATH),
                {"--sites", ini, "--no-history", "--json", "compare", "幻想大陆", "游戏币"});
        QVERIFY(p.waitForStarted());
        // 白虎's page is held; the other worker reads on until it would pass 7 pages.
        QVERIFY(tstest::waitFor([&] {
            const QList<tstest::RecordedRequest> reqs = server.requests();
            return std::count_if(reqs.begin(), reqs.end(), [](const tstest::RecordedRequest& q) {
                       return q.path.startsWith("/list/");
                   }) >= 3;
        }));
        ::kill(pid_t(p.processId()), SIGINT);
        // The held page is let go once the program has taken the stop.
        QByteArray err;
        // The gate stays closed until standard error reports the wait, which proves the stop was
        // taken before the held page finished.
        QVERIFY(tstest::waitFor([&] {
            err += p.readAllStandardError();
            return QString::fromUtf8(err).contains(QStringLiteral("等待进行中的请求结束"));
        }));
        gate.open();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        err += p.readAllStandardError();
        QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("已中断：读取了")),
                 err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const QStringList read = serverNames(doc);
        // Fewer than seven servers shows the sweep was cut short, while 青龙, read by the first
        // worker, is still printed.
        QVERIFY2(!read.isEmpty() && read.size() < 7, qPrintable(read.join(u' ')));
        QVERIFY(read.contains(QStringLiteral("青龙")));
    }

    // The sample market's twelve servers in three regions, ranked, with prices that differ.
    void demoMarket() {
        // --demo reads the built-in sample market, so no fixture server or sites file is needed.
        QProcess p;
        p.start(QStringLiteral(TS_CLI_PATH),
                {"--demo", "--no-history", "--json", "compare", "云海仙途", "游戏币"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const QJsonArray servers = doc["servers"].toArray();
        QCOMPARE(servers.size(), 12);
        QSet<QString> regions;
        QSet<double> prices;
        double last = 0;
        // last starts at 0, so each server's lowest unit price must be no lower than the one
        // before it.
        for (const QJsonValue& v : servers) {
            const QJsonObject s = v.toObject();
            regions.insert(s["region"].toString());
            const double price = s["lowest_unit_price"].toDouble();
            QVERIFY(price >= last);
            last = price;
            prices.insert(price);
        }
        QCOMPARE(regions.size(), 3);
        // More than three distinct prices rules out a market where every server in a region shares
        // one price.
        QVERIFY(prices.size() > 3);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, since these tests only start
// processes and read their output.
QTEST_GUILESS_MAIN(TstCliCompare)
#include "tst_cli_compare.moc"
