// tallyscope-cli games/regions/types/servers against the sample market.

#include "demo/demodata.h"
#include "demo/demomarket.h"
#include "fixtureserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the built command-line program as a child process and checks its exit code, its stderr text
// and the names in its JSON output.
class TstCliCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // Names are compared in order, so each row also fixes the order the program lists entries
        // in.
        QTest::addColumn<QStringList>("names"); // entries of the JSON output
        QTest::addColumn<QString>("error");     // a text stderr holds
        // All nine sample games, in the order the sample market lists them.
        QTest::newRow("all games")
            << QStringList{"games"} << 0
            << QStringList{"暗夜纪元", "传世群英", "王城霸业",     "DNF",     "3D坦克大战",
                           "QQ飞车",   "丂古传说", "Eternal Saga", "云海仙途"}
            << "";
        // A lower-case letter selects the same entries as its upper-case form.
        QTest::newRow("letter D") << QStringList{"games", "--letter", "d"} << 0
                                  << QStringList{"DNF", "3D坦克大战"} << "";
        QTest::newRow("letter C") << QStringList{"games", "--letter", "C"} << 0
                                  << QStringList{"传世群英"} << "";
        // A keyword that matches nothing is not an error: exit 0 with an empty list.
        QTest::newRow("keyword is case-sensitive")
            << QStringList{"games", "--keyword", "qq"} << 0 << QStringList{} << "";
        QTest::newRow("keyword") << QStringList{"games", "--keyword", "QQ"} << 0
                                 << QStringList{"QQ飞车"} << "";
        QTest::newRow("regions") << QStringList{"regions", "DNF"} << 0
                                 << QStringList{"广东区", "上海区", "华北区"} << "";
        QTest::newRow("types") << QStringList{"types", "DNF"} << 0 << QStringList{"游戏币", "装备"}
                               << "";
        QTest::newRow("servers") << QStringList{"servers", "DNF", "上海区"} << 0
                                 << QStringList{"上海1区", "上海2区"} << "";
        // An empty region lists every server of the game, region by region in region order.
        QTest::newRow("servers of no region: all the game's servers")
            << QStringList{"servers", "DNF", ""} << 0
            << QStringList{"广东1区", "广东2区", "广东3区", "上海1区", "上海2区", "华北1区"} << "";
        // Exit code 1 is used when a catalogue look-up fails, and the message names what is
        // missing.
        QTest::newRow("no game") << QStringList{"types", ""} << 1 << QStringList{}
                                 << "请选择你们要查询的游戏！";
        // The error for an unknown name lists the valid choices, which is checked by one name from
        // that list.
        QTest::newRow("unknown game lists the games")
            << QStringList{"regions", "DNF2"} << 1 << QStringList{} << "QQ飞车";
        QTest::newRow("unknown region lists the regions")
            << QStringList{"servers", "DNF", "北京区"} << 1 << QStringList{} << "华北区";
        QTest::newRow("unknown game lists the games in Chinese")
            << QStringList{"regions", "DNF2"} << 1 << QStringList{}
            << "没有名为“DNF2”的游戏。现有的游戏：暗夜纪元、传世群英";
        // Exit code 2 marks a malformed command line, distinct from the 1 of a failed look-up.
        QTest::newRow("bad letter") << QStringList{"games", "--letter", "AB"} << 2 << QStringList{}
                                    << "--letter 只接受一个字母 A-Z";
        QTest::newRow("letter without value")
            << QStringList{"games", "--letter"} << 2 << QStringList{} << "--letter 需要一个值";
        QTest::newRow("missing argument") << QStringList{"servers", "DNF"} << 2 << QStringList{}
                                          << "用法：tallyscope-cli servers GAME REGION";
    }
    // Each row runs the program with --demo and --json ahead of its own arguments.
    void commands() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        QProcess cli;
        cli.start(TS_CLI_PATH, QStringList{"--demo", "--json"} + args);
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), exitCode);
        // An empty expected error is contained in any text, so for successful rows this checks
        // nothing.
        QVERIFY2(err.contains(error), qPrintable(err));
        // Failed runs are not expected to print JSON, so their stdout is left unread.
        if (exitCode != 0)
            return;
        const QJsonObject doc = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        QStringList got;
        // Every entry must carry a non-empty guid and id, not just a name.
        for (const QJsonValue& v : doc.value("entries").toArray()) {
            const QJsonObject e = v.toObject();
            QVERIFY(!e.value("guid").toString().isEmpty());
            QVERIFY(!e.value("id").toString().isEmpty());
            got << e.value("name").toString();
        }
        QCOMPARE(got, names);
    }

    // Without --json: a table whose third column is titled "ID".
    void tableTitles() {
        QProcess cli;
        // Without --json the program prints a table whose columns are separated by runs of spaces.
        cli.start(TS_CLI_PATH, QStringList{"--demo", "regions", "DNF"});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n');
        QCOMPARE(lines.first().split(u' ', Qt::SkipEmptyParts),
                 (QStringList{"名称", "GUID", "ID"}));
        // The first data row is the first region in catalogue order.
        QCOMPARE(lines.value(1).split(u' ', Qt::SkipEmptyParts).value(0), QStringLiteral("广东区"));
    }

    // A catalogue name with terminal control sequences (ESC "[31m", the C1 CSI, DEL, a tab):
    // the table shows a placeholder for each control character; JSON escapes them and keeps
    // the exact name; neither lets a raw control byte through to the terminal.
    void controlCharacters_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("table") << false;
        QTest::newRow("json") << true;
    }
    void controlCharacters() {
        QFETCH(bool, json);
        // The name holds ESC, the single-character C1 CSI U+009B, DEL and a tab around printable
        // text.
        const QString name = QStringLiteral("红\x1b[31m色\u009b2J\x7f\t末");
        // A local fixture server stands in for the game-list endpoint and returns one game with
        // that name.
        tstest::FixtureServer server;
        server.handle("/sell/GetGame", [name](const tstest::RecordedRequest&) {
            tstest::FixtureReply r;
            r.body = (QStringLiteral("[{\"GUID\":\"G1\",\"GameName\":\"") + name +
                      QStringLiteral("\",\"GameShort\":\"x\",\"NameShort\":\"x\","
                                     "\"GameIdentify\":\"g1\",\"ParentID\":\"0\"}]"))
                         .toUtf8();
            r.contentType = "application/json; charset=utf-8";
            return r;
        });
        QVERIFY(server.start());
        QTemporaryDir dir;
        QFile ini(dir.filePath("sites.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The sites file points the program's site key at the fixture server, and the run below
        // drops --demo so the program reads from it.
        ini.write(("[sites]\ndd373 = " + server.baseUrl() + "\n").toUtf8());
        ini.close();

        QProcess cli;
        cli.start(TS_CLI_PATH, (json ? QStringList{"--json"} : QStringList{}) +
                                   QStringList{"--sites", ini.fileName(), "games"});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray out = cli.readAllStandardOutput();
        // Scans raw bytes: anything below 0x20 except newline fails, so the tab must be replaced
        // too.
        for (int i = 0; i < out.size(); ++i) {
            const auto b = static_cast<unsigned char>(out[i]);
            QVERIFY2(b >= 0x20 || b == '\n', qPrintable(QString("C0 byte at %1").arg(i)));
            QVERIFY2(b != 0x7F, "DEL byte");
            // In UTF-8, C1 controls U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F.
            if (b == 0xC2 && i + 1 < out.size()) {
                const auto next = static_cast<unsigned char>(out[i + 1]);
                QVERIFY2(next < 0x80 || next > 0x9F, "C1 control character");
            }
        }
        if (json) {
            const QJsonObject doc = QJsonDocument::fromJson(out).object();
            // JSON escapes the control characters and still decodes to the exact original name.
            QCOMPARE(doc["entries"].toArray()[0].toObject()["name"].toString(), name);
        } else {
            const QString text = QString::fromUtf8(out);
            // Each of the four control characters becomes U+FFFD, and the printable "[31m" and
            // "2J" stay as text.
            QVERIFY2(text.contains(QStringLiteral("红\uFFFD[31m色\uFFFD2J\uFFFD\uFFFD末")),
                     qPrintable(text));
        }
    }

    // The sample market's identifiers fit into list-page addresses, and its currency types
    // follow the "yxb" convention of the demo list pages.
    void demoIdentifiers() {
        // Checks every sample game, region and server identifier, since none may contain a hyphen.
        for (const ts::DemoGame& g : ts::DemoGames()) {
            QVERIFY(!g.entry.id.contains('-'));
            // The first type must be 游戏币 and the only one recognised as a currency type.
            QCOMPARE(g.types.first().name, QStringLiteral("游戏币"));
            QVERIFY(ts::IsDemoCurrencyType(g.types.first().id));
            for (int i = 1; i < g.types.size(); ++i)
                QVERIFY(!ts::IsDemoCurrencyType(g.types[i].id));
            QVERIFY(!g.regions.isEmpty());
            for (const ts::DemoRegion& r : g.regions) {
                QVERIFY(!r.entry.id.contains('-'));
                QVERIFY(!r.servers.isEmpty());
                for (const ts::DemoEntry& s : r.servers)
                    QVERIFY(!s.id.contains('-'));
            }
        }
    }
};

// No QApplication is needed, since the test only starts processes and reads their output.
QTEST_GUILESS_MAIN(TstCliCatalogue)
#include "tst_cli_catalogue.moc"
