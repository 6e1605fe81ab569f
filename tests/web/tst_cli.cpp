/*
 * Runs the built command-line program as a child process and checks its exit code and what it
 * writes to stdout and stderr. Every case goes through run, which starts the binary at
 * TS_CLI_PATH, waits for it, and returns the exit code and both streams decoded as UTF-8.
 * exitCodes checks argument errors and help output from a table of rows.
 * badSitesFileNamesFileAndLine writes sites files into the shared temporary directory and checks
 * that the error names the file and line. globalOptionsAnywhere checks that moving global options
 * around the command leaves the output unchanged.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the built command-line program and checks exit codes and messages.
class TstCli : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // code stays -1 after a hang or an abnormal exit, so a test expecting 0, 1 or 2 fails instead
    // of passing on a default value.
    struct Run {
        int code = -1;
        QString out;
        QString err;
    };
    static Run run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TS_CLI_PATH), args);
        Run r;
        // After 30 s the process is killed and reaped, and the caller gets code -1 with empty
        // output, so its comparisons report the hang.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A crash also counts as -1, because QProcess only gives a meaningful exit code for a
        // normal exit.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private Q_SLOTS:
    // Each row gives the arguments, the expected exit code, and a piece of text that stdout and
    // stderr must each contain; an empty piece leaves that stream unchecked.
    void exitCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "用法：tallyscope-cli"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "tallyscope-cli 1."
                                 << "";
        // Argument problems in this table all exit with 2, while a sites file that cannot be read
        // or parsed exits with 1 in badSitesFileNamesFileAndLine.
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                        << "未知选项 --frobnicate";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << ""
                                         << "未知命令 frobnicate";
        QTest::newRow("no command") << QStringList{} << 2 << ""
                                    << "缺少命令";
        QTest::newRow("sites without file") << QStringList{"--sites"} << 2 << ""
                                            << "--sites 需要一个文件名";
        // The conflict is reported whatever the order of the two options, and whether --sites
        // takes its file as the next argument or after '='.
        QTest::newRow("sites and demo")
            << QStringList{"--demo", "--sites", "x.ini", "games"} << 2 << ""
            << "--sites 与 --demo 不能同时使用";
        QTest::newRow("sites and demo after the command")
            << QStringList{"games", "--sites=x.ini", "--demo"} << 2 << ""
            << "--sites 与 --demo 不能同时使用";
        // A command's help: its usage line on stdout, nothing run, whatever else is given.
        QTest::newRow("games --help")
            << QStringList{"games", "--help"} << 0
            << "用法：tallyscope-cli [全局选项] games [--letter A-Z] [--keyword TEXT]"
            << "";
        QTest::newRow("trades -h")
            << QStringList{"trades", "幻想大陆", "-h"} << 0
            << "用法：tallyscope-cli [全局选项] trades GAME REGION SERVER TYPE"
            << "";
        // Exit 0 even though --sites names a missing file shows that help is answered without
        // reading the sites file.
        QTest::newRow("help before the command")
            << QStringList{"--sites", "missing.ini", "-h", "servers"} << 0
            << "用法：tallyscope-cli [全局选项] servers GAME REGION"
            << "";
        // --help is taken as the value of --keyword, so it does not trigger help; the command then
        // sees both --keyword and --letter and refuses the pair.
        QTest::newRow("value of a command option is not a global option")
            << QStringList{"games", "--keyword", "--help", "--letter", "A"} << 2 << ""
            << "games：--letter 与 --keyword 不能同时使用";
        QTest::newRow("wrong argument count shows the usage")
            << QStringList{"--demo", "regions"} << 2 << ""
            << "用法：tallyscope-cli regions GAME";
        // A command's options, declared once: its help lists them with their limits, and every
        // command takes them the same way and refuses them in the same words.
        QTest::newRow("help lists the options with their limits")
            << QStringList{"scan", "--help"} << 0
            << "  --limit N               只查前 N 个游戏（不小于 0 的整数）"
            << "";
        QTest::newRow("help lists the options of each subcommand")
            << QStringList{"watches", "--help"} << 0 << "watches add-newgames 的选项：\n  --pages N"
            << "";
        // 9 is one above the 1 to 8 range that the message states.
        QTest::newRow("value out of range")
            << QStringList{"compare", "幻想大陆", "金币", "--concurrency", "9"} << 2 << ""
            << "--concurrency 需要 1 到 8 之间的整数：9";
        QTest::newRow("usage line after an option's problem")
            << QStringList{"compare", "幻想大陆", "金币", "--concurrency=0"} << 2 << ""
            << "用法：tallyscope-cli compare GAME TYPE [--region REGION] [--buy N] "
               "[--concurrency K] [--export FILE]";
        // The --letter=z spelling is accepted and the demo listing is printed.
        QTest::newRow("--option=value where only --option value was taken")
            << QStringList{"--demo", "games", "--letter=z"} << 0 << "名称"
            << "";
        QTest::newRow("no arguments where the command declares none")
            << QStringList{"watches", "run", "now"} << 2 << ""
            << "watches run 不带参数：now";
        QTest::newRow("option given twice")
            << QStringList{"--demo", "compare", "幻想大陆", "金币", "--region", "a", "--region=b"}
            << 2 << ""
            << "--region 只能给一次";
        QTest::newRow("infinite amount")
            << QStringList{"--demo", "orders", "a", "b", "c", "d", "--buy", "inf"} << 2 << ""
            << "--buy 需要一个大于 0 的数：inf";
        // The next row's limit follows from the int range: 2147483 s is 2147483000 ms, which is
        // under 2147483647, while 2147484 s is 2147484000 ms, which is past it.
        QTest::newRow("band that is no number")
            << QStringList{"--demo", "watch", "a", "b", "c", "d", "--unit-below", "nan"} << 2 << ""
            << "--unit-below 需要一个数：nan";
        // Its milliseconds must fit the timer's int.
        QTest::newRow("run time beyond the timer")
            << QStringList{"--watches", m_dir.path(), "watches", "run", "--max-seconds", "2147484"}
            << 2 << ""
            << "--max-seconds 需要 1 到 2147483 之间的整数：2147484";
    }
    // The exit code is compared first; the contains checks print the whole stream when they fail.
    void exitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        const Run r = run(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.out.contains(stdoutHas), qPrintable(r.out));
        QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
    }

    void badSitesFileNamesFileAndLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("where");
        QTest::newRow("unknown key") << QByteArray("[sites]\n\nfoo = http://a\n") << ":3:";
        QTest::newRow("bad address") << QByteArray("[sites]\ndd373 = http://a/b\n") << ":2:";
        QTest::newRow("missing file") << QByteArray() << ": 无法读取网站配置文件";
    }
    void badSitesFileNamesFileAndLine() {
        QFETCH(QByteArray, content);
        QFETCH(QString, where);
        // Naming the file after the data tag gives each row its own file, so the missing-file
        // row's path never exists.
        const QString file = m_dir.filePath(QString("sites-%1.ini").arg(QTest::currentDataTag()));
        if (!content.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The QFile closes when the if block ends, so the content is on disk before the
            // program reads it.
            f.write(content);
        }
        // The same wherever the option stands and however it is written.
        for (const QStringList& args :
             {QStringList{"--sites", file, "games"}, QStringList{"games", "--sites", file},
              QStringList{"--sites=" + file, "games"}, QStringList{"games", "--sites=" + file}}) {
            // Exit code 1, not 2, marks a sites file problem, in all four spellings and placements
            // of the option.
            const Run r = run(args);
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(file + where), qPrintable(args.join(' ') + ": " + r.err));
        }
    }

    // Global options mean the same before and after the command: every placement prints
    // what the first one prints.
    void globalOptionsAnywhere_data() {
        // The first placement sets the expected output; the others must match it exactly.
        QTest::addColumn<QList<QStringList>>("placements");
        QTest::addColumn<QString>("stdoutHas");
        QTest::newRow("regions") << QList<QStringList>{{"--demo", "--json", "regions", "DNF"},
                                                       {"regions", "DNF", "--json", "--demo"},
                                                       {"--json", "regions", "--demo", "DNF"}}
                                 << "\"广东区\"";
        QTest::newRow("games with a letter")
            << QList<QStringList>{{"--demo", "games", "--letter", "D"},
                                  {"games", "--letter", "D", "--demo"},
                                  {"games", "--demo", "--letter", "D"}}
            << "3D坦克大战";
        QTest::newRow("servers")
            << QList<QStringList>{{"--demo", "--json", "servers", "DNF", "上海区"},
                                  {"servers", "DNF", "上海区", "--demo", "--json"},
                                  {"servers", "--json", "DNF", "--demo", "上海区"}}
            << "\"上海2区\"";
    }
    void globalOptionsAnywhere() {
        QFETCH(QList<QStringList>, placements);
        QFETCH(QString, stdoutHas);
        // The first run must succeed and show the expected text, so that a shared failure cannot
        // make all the runs equal.
        const Run first = run(placements.first());
        QCOMPARE(first.code, 0);
        QVERIFY2(first.out.contains(stdoutHas), qPrintable(first.out));
        for (const QStringList& args : placements.mid(1)) {
            const Run r = run(args);
            // On failure, the message gives the arguments and stderr of this placement.
            QVERIFY2(r.code == 0, qPrintable(args.join(' ') + ": " + r.err));
            QCOMPARE(r.out, first.out);
        }
    }
};

// A GUI-less application is enough, since the tests only start processes.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
