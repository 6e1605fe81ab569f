// tallyscope-cli ledger through the program itself, on a history file of the test's own: what
// add, list and report print (JSON keys and unrounded numbers; the text rounded to 0.01 yuan),
// the first-in-first-out matching across partial lots with fees and an oversold sale, the
// refusals (usage errors, nothing stored), remove, and the export read back.

#include "clirun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each Ledger has its own temporary directory and history file, so every case starts with an empty
// ledger. QTemporaryDir removes the directory when the Ledger goes.
struct Ledger {
    QTemporaryDir dir;
    QString history() const { return dir.filePath(QStringLiteral("history.sqlite")); }
    // Puts --history and its path first, then --json if asked for, then the command's own
    // arguments.
    tstest::CliRun run(const QStringList& args, bool json = false) const {
        QStringList all{QStringLiteral("--history"), history()};
        if (json)
            all << QStringLiteral("--json");
        return tstest::RunCli(QString(), all + args);
    }
    // Runs with --json and logs stderr on a non-zero exit. If the output is not a JSON object, the
    // result is an empty QJsonObject, so the comparisons fail rather than crash.
    QJsonObject json(const QStringList& args) const {
        const tstest::CliRun r = run(args, true);
        if (r.exitCode != 0)
            qWarning("%s", r.err.constData());
        return QJsonDocument::fromJson(r.out).object();
    }
};

// Two buys of one entry, two sales (the second beyond what is left), and one goods entry.
// Quantities and amounts are exact in binary, so every figure is exact; 12.375 shows that
// nothing is rounded but the text.
const QList<QStringList> kEntries = {
    {"ledger", "add", "buy", "幻想大陆", "电信一区", "青龙", "游戏币", "--quantity", "1024",
     "--amount", "16", "--fee", "0.25", "--time", "2026-11-01T10:00:00"},
    {"ledger", "add", "buy", "幻想大陆", "电信一区", "青龙", "游戏币", "--quantity", "1024",
     "--amount", "32", "--time", "2026-11-02T10:00:00+08:00", "--note", "第二批"},
    {"ledger", "add", "sell", "幻想大陆", "电信一区", "青龙", "游戏币", "--quantity", "1536",
     "--amount", "48", "--fee", "1", "--time", "2026-11-03T10:00:00"},
    {"ledger", "add", "sell", "幻想大陆", "电信一区", "青龙", "游戏币", "--quantity", "640",
     "--amount", "20", "--time", "2026-12-04T10:00:00"},
    {"ledger", "add", "buy", "暗夜纪元", "网通区", "白虎", "装备", "--quantity", "1", "--amount",
     "12.375", "--time", "2026-11-05T10:00:00"},
};

// Adds kEntries in order, giving ids 1 to 5. It stops at the first failing add, logging its
// stderr.
bool AddAll(const Ledger& l) {
    for (const QStringList& args : kEntries) {
        const tstest::CliRun r = l.run(args);
        if (r.exitCode != 0) {
            qWarning("%s", r.err.constData());
            return false;
        }
    }
    return true;
}

// Builds a report group in the key names the CLI prints. roi and the left figures are QJsonValue
// so that a case can expect null.
QJsonObject Figures(double bq, double ba, double sq, double rev, double fees, double cost,
                    double profit, QJsonValue roi, QJsonValue leftQ, QJsonValue leftCost,
                    double oversold) {
    return {{"bought_quantity", bq},
            {"bought_amount", ba},
            {"sold_quantity", sq},
            {"revenue", rev},
            {"fees", fees},
            {"cost_of_sold", cost},
            {"profit", profit},
            {"roi", roi},
            {"left_quantity", leftQ},
            {"left_cost", leftCost},
            {"oversold_quantity", oversold}};
}

// Returns an empty array if the file cannot be opened, so the BOM check fails instead of reading a
// missing file.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstCliLedger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addListReport() {
        Ledger l;
        QVERIFY(l.dir.isValid());
        const QJsonObject added = l.json(kEntries[0]);
        // The first add into an empty history reports id 1, and spooled is false.
        QCOMPARE(added, (QJsonObject{{"id", 1}, {"spooled", false}}));
        for (int i = 1; i < kEntries.size(); ++i)
            QCOMPARE(l.run(kEntries[i]).exitCode, 0);

        const QJsonArray entries = l.json({"ledger", "list"})["entries"].toArray();
        QCOMPARE(entries.size(), 5);
        // The list is oldest first. The second buy (2026-11-02T02:00Z) sits at index 1, the goods
        // buy of 11-05 at index 3, and the December sale at index 4.
        const QJsonObject second = entries[1].toObject();
        // The keys are in alphabetical order because QJsonObject keeps them sorted.
        QCOMPARE(second.keys(),
                 (QStringList{"address", "amount", "fee", "game", "id", "note", "quantity",
                              "region", "server", "side", "source", "time", "type"}));
        QCOMPARE(second["note"].toString(), QStringLiteral("第二批"));
        QCOMPARE(second["side"].toString(), QStringLiteral("buy"));
        QCOMPARE(second["source"].toString(), QStringLiteral("manual"));
        QVERIFY(second["address"].isNull());
        // No --fee was given for this entry, so the fee reads back as 0.
        QCOMPARE(second["fee"].toDouble(), 0.0);
        // The time given with an offset is that instant.
        QCOMPARE(QDateTime::fromString(second["time"].toString(), Qt::ISODate),
                 QDateTime::fromString("2026-11-02T10:00:00+08:00", Qt::ISODate));
        // Oldest first; a figure as given, not rounded.
        QCOMPARE(entries[4]["game"].toString(), QStringLiteral("幻想大陆"));
        QCOMPARE(entries[3]["amount"].toDouble(), 12.375);
        // The game filter keeps only the goods entry. Since 2026-11-04 keeps the goods buy (11-05)
        // and the December sale (12-04): 2 entries.
        QCOMPARE(l.json({"ledger", "list", "--game", "暗夜纪元"})["entries"].toArray().size(), 1);
        QCOMPARE(l.json({"ledger", "list", "--since", "2026-11-04"})["entries"].toArray().size(),
                 2);

        // The first sale takes the whole first lot (16) and half the second (16); the second
        // sale the other half (16) and 128 beyond what was bought.
        const QJsonObject report = l.json({"ledger", "report"});
        // Coin figures: bought 1024 + 1024 = 2048 for 48, and sold 1536 + 640 = 2176 for 68. Fees
        // are 0.25 + 1 = 1.25. Cost is 16 + 16 + 16 = 48, and profit is 68 - 48 - 1.25 = 18.75.
        // ROI is 18.75 / 48 = 0.390625. Nothing is left, and 128 is oversold.
        const QJsonObject coin =
            Figures(2048, 48, 2176, 68, 1.25, 48, 18.75, 18.75 / 48, 0, 0, 128);
        QJsonObject coinGroup = coin;
        coinGroup["key"] = "幻想大陆/电信一区/青龙/游戏币";
        // The goods entry was bought and never sold, so ROI is null, not 0, and the whole lot (1
        // for 12.375) is left.
        QJsonObject goodsGroup = Figures(1, 12.375, 0, 0, 0, 0, 0, QJsonValue::Null, 1, 12.375, 0);
        goodsGroup["key"] = "暗夜纪元/网通区/白虎/装备";
        QCOMPARE(report["groups"].toArray(), (QJsonArray{coinGroup, goodsGroup}));
        // The totals add the two groups: 2049 bought for 60.375, 1 left at 12.375. ROI is
        // unchanged, since only the coin group sold.
        QCOMPARE(report["total"].toObject(),
                 Figures(2049, 60.375, 2176, 68, 1.25, 48, 18.75, 18.75 / 48, 1, 12.375, 128));

        // By month, counted from a day: December holds the second sale, matched against
        // November's buys; nothing left is shown by month.
        const QJsonObject december =
            l.json({"ledger", "report", "--by", "month", "--since", "2026-12-01"});
        // December has only the 640 sale, for 20. Its cost is 16, from the 512 left of the second
        // lot, and the 128 oversold carry no cost. Profit is 20 - 16 = 4 and ROI is 4 / 16 = 0.25.
        // Bought is 0 and the left figures are null.
        QJsonObject month =
            Figures(0, 0, 640, 20, 0, 16, 4, 0.25, QJsonValue::Null, QJsonValue::Null, 128);
        month["key"] = "2026-12";
        QCOMPARE(december["groups"].toArray(), QJsonArray{month});
    }

    // The text rounds amounts to 0.01 yuan and says what was sold beyond what was bought.
    void text() {
        Ledger l;
        QVERIFY(AddAll(l));
        tstest::CliRun r = l.run({"ledger", "report", "--by", "game"});
        QCOMPARE(r.exitCode, 0);
        const QString report = QString::fromUtf8(r.out);
        // The per-game text must name the 128 sold beyond what was bought.
        QVERIFY2(report.contains(QStringLiteral("幻想大陆：卖出多于买入 128")), qPrintable(report));
        // 12.375 must print as 12.38, and ROI 0.390625 as 39.06%. The unrounded 12.375 must not
        // appear anywhere in the text.
        QVERIFY2(report.contains(QStringLiteral("18.75")) && report.contains("12.38") &&
                     report.contains("39.06%") && !report.contains("12.375"),
                 qPrintable(report));
        r = l.run({"ledger", "list"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("12.38") && !r.out.contains("12.375"), r.out.constData());

        // Large quantities read as they were typed, never in exponent form.
        QCOMPARE(l.run({"ledger", "add", "buy", "暗夜纪元", "电信一区", "永夜城", "游戏币",
                        "--quantity", "200000", "--amount", "1300"})
                     .exitCode,
                 0);
        // Both list and report must print 200000 as typed, with no "e+" exponent form.
        for (const QStringList& args :
             {QStringList{"ledger", "list"}, QStringList{"ledger", "report"}}) {
            r = l.run(args);
            QVERIFY2(r.out.contains("200000") && !r.out.contains("e+"), r.out.constData());
        }
    }

    // Refused as usage errors (exit code 2), with nothing stored.
    void refusals_data() {
        // Each row pairs a command with a fragment that its stderr must contain.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QStringList entry{"幻想大陆", "电信一区", "青龙", "游戏币"};
        const QStringList amounts{"--quantity", "10", "--amount", "5"};
        // "hold" is not a side, and the message is expected to mention buy.
        QTest::newRow("side") << (QStringList{"ledger", "add", "hold"} + entry + amounts) << "buy";
        // A quantity of 0 is refused the same way as a negative one.
        QTest::newRow("no quantity") << (QStringList{"ledger", "add", "buy"} + entry +
                                         QStringList{"--quantity", "0", "--amount", "5"})
                                     << "--quantity";
        QTest::newRow("negative quantity") << (QStringList{"ledger", "add", "buy"} + entry +
                                               QStringList{"--quantity", "-3", "--amount", "5"})
                                           << "--quantity";
        QTest::newRow("no amount") << (QStringList{"ledger", "add", "sell"} + entry +
                                       QStringList{"--quantity", "10", "--amount", "0"})
                                   << "--amount";
        QTest::newRow("amount missing")
            << (QStringList{"ledger", "add", "sell"} + entry + QStringList{"--quantity", "10"})
            << "--amount";
        QTest::newRow("negative fee") << (QStringList{"ledger", "add", "sell"} + entry + amounts +
                                          QStringList{"--fee", "-0.5"})
                                      << "--fee";
        // Month 13 is not a valid date, so --time is refused.
        QTest::newRow("bad time") << (QStringList{"ledger", "add", "buy"} + entry + amounts +
                                      QStringList{"--time", "2026-13-01T10:00:00"})
                                  << "--time";
        // With only two of the four entry fields given, the usage text is expected.
        QTest::newRow("entry incomplete")
            << (QStringList{"ledger", "add", "buy", "幻想大陆", "电信一区"} + amounts) << "用法";
        QTest::newRow("bad since, list")
            << QStringList{"ledger", "list", "--since", "2026/11/01"} << "--since";
        // 2026-02-30 is shaped like a date but does not exist, and it must still be refused.
        QTest::newRow("bad since, report")
            << QStringList{"ledger", "report", "--since", "2026-02-30"} << "--since";
        QTest::newRow("unknown by") << QStringList{"ledger", "report", "--by", "week"} << "--by";
        QTest::newRow("remove without a number") << QStringList{"ledger", "remove", "x"} << "ID";
        // An export path with an unknown ending is refused, and the message mentions .csv.
        QTest::newRow("export ending") << QStringList{"ledger", "export", "账本.txt"} << ".csv";
    }
    // Every row uses a fresh Ledger, so an empty list afterwards proves the refused command stored
    // nothing.
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        Ledger l;
        const tstest::CliRun r = l.run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(says), r.err.constData());
        QCOMPARE(l.json({"ledger", "list"})["entries"].toArray().size(), 0);
    }

    // Removed once; an id the ledger does not hold is an error, the rest stays.
    void remove() {
        Ledger l;
        QVERIFY(AddAll(l));
        // Removing an existing id succeeds once. A second attempt exits with 1, not the usage code
        // 2, and names the missing id.
        tstest::CliRun r = l.run({"ledger", "remove", "3"});
        QCOMPARE(r.exitCode, 0);
        r = l.run({"ledger", "remove", "3"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("没有编号为 3 的账目")),
                 r.err.constData());
        QStringList ids;
        for (const QJsonValue& e : l.json({"ledger", "list"})["entries"].toArray())
            ids << QString::number(e["id"].toInteger());
        // The remaining entries stay in time order, so the goods buy (id 5) still comes before the
        // December sale (id 4).
        QCOMPARE(ids, (QStringList{"1", "2", "5", "4"}));
    }

    // The entries and the report beside them: two sheets, or two sections of one .csv.
    void exported_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("xls") << "xls";
        QTest::newRow("csv") << "csv";
    }
    // A .csv file is checked directly. For xlsx and xls, each sheet is read by the Python script
    // as JSON listing the sheet names and that sheet's rows.
    void exported() {
        QFETCH(QString, format);
        Ledger l;
        QVERIFY(AddAll(l));
        const QString file = l.dir.filePath("账本." + format);
        const tstest::CliRun r = l.run({"ledger", "export", file});
        QCOMPARE(r.exitCode, 0);
        QList<QJsonArray> sheets;
        if (format == "csv") {
            const QByteArray bytes = ReadFile(file);
            // The .csv starts with a UTF-8 byte order mark and uses CRLF line ends. An empty line
            // separates the entries section from the report section.
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            const QStringList sections = QString::fromUtf8(bytes.mid(3)).split("\r\n\r\n");
            QCOMPARE(sections.size(), 2);
            QVERIFY(sections[0].startsWith(QStringLiteral("账目\r\n编号,时间,方向,")));
            // Entry 3 prints its time without an offset, fee 1, an empty note and source manual.
            QVERIFY2(sections[0].contains(QStringLiteral(
                         "\r\n3,2026-11-03 10:00:00,卖出,幻想大陆,电信一区,青龙,游戏币,1536,48,"
                         "1,,manual,")),
                     qPrintable(sections[0]));
            QVERIFY(sections[1].startsWith(QStringLiteral("报告\r\n分组,")));
            // The files keep unrounded figures: ROI is 0.390625 and the total amount is 60.375.
            QVERIFY2(sections[1].contains(QStringLiteral(
                         "幻想大陆/电信一区/青龙/游戏币,2048,48,2176,68,1.25,48,18.75,0.390625,"
                         "0,0,128\r\n")),
                     qPrintable(sections[1]));
            QVERIFY(sections[1].contains(QStringLiteral("合计,2049,60.375,")));
            return;
        }
        // Each sheet index is read by a separate run of the script, which must finish within 60 s.
        for (int sheet = 0; sheet < 2; ++sheet) {
            QProcess p;
            p.start(QStringLiteral(TS_TEST_PYTHON),
                    {QStringLiteral(TS_READWORKBOOK_SCRIPT), format, file, QString::number(sheet)});
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
            QCOMPARE(doc["sheets"].toArray(), (QJsonArray{"账目", "报告"}));
            sheets << doc["rows"].toArray();
        }
        // The entries sheet has a header plus 5 entries. Row 3 is entry 3, since rows follow the
        // time order 1, 2, 3, 5, 4.
        QCOMPARE(sheets[0].size(), 6);
        QCOMPARE(sheets[0][3].toArray(),
                 (QJsonArray{"3", "2026-11-03 10:00:00", "卖出", "幻想大陆", "电信一区", "青龙",
                             "游戏币", "1536", "48", "1", "", "manual", ""}));
        // The report sheet has a header, the coin group, the goods group and the total row.
        QCOMPARE(sheets[1].size(), 4);
        QCOMPARE(sheets[1][1].toArray(),
                 (QJsonArray{"幻想大陆/电信一区/青龙/游戏币", "2048", "48", "2176", "68", "1.25",
                             "48", "18.75", "0.390625", "0", "0", "128"}));
        QCOMPARE(sheets[1][3].toArray()[0].toString(), QStringLiteral("合计"));
    }
};

QTEST_GUILESS_MAIN(TstCliLedger)
#include "tst_cli_ledger.moc"
