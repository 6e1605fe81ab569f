// tallyscope-cli against hostile input: a catalogue service that redirects away from the web,
// and sites files that are not small regular files. Each run must fail promptly, say why and
// name what it refused.

#include "fixtureserver.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using tstest::FixtureReply;
using tstest::FixtureServer;

namespace {

// Every run must be over by then; a hanging program is killed and fails its row.
constexpr int kDeadlineMs = 15000;

const char kGamesJson[] = "[{\"GUID\":\"G1\",\"GameName\":\"幻想大陆\",\"GameShort\":\"x\","
                          "\"NameShort\":\"x\",\"GameIdentify\":\"g1\",\"ParentID\":\"0\"}]";

QByteArray sitesText(const QString& base) {
    return QStringLiteral("[sites]\ndd373 = %1\n").arg(base).toUtf8();
}

} // namespace

class TstHostileTransfer : public QObject {
    Q_OBJECT

    struct Run {
        int code = -1; // -1: crashed or killed at the deadline
        QString out;
        QString err;
    };
    static Run run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TS_CLI_PATH), args);
        Run r;
        if (!p.waitForFinished(kDeadlineMs)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("(killed after %1 ms)").arg(kDeadlineMs);
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // The sites file of one row: "" an ordinary one naming the fixture server, else what the
    // row names (made in dir). Empty on failure.
    static QString makeSitesFile(const QString& kind, const QTemporaryDir& dir,
                                 const QString& base) {
        const QString ini = dir.filePath(QStringLiteral("sites.ini"));
        if (kind == "/dev/zero")
            return kind;
        if (kind == "directory")
            return dir.path();
        if (kind == "fifo")
            return ::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0 ? ini : QString();
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(sitesText(base));
        if (kind == "2 MiB") // valid, but padded with comment lines
            for (int i = 0; i < 2 * 1024; ++i)
                f.write(";" + QByteArray(1022, 'x') + "\n");
        return ini;
    }

private Q_SLOTS:
    void refusedPromptly_data() {
        QTest::addColumn<QByteArray>("redirectTo"); // where the catalogue service sends us
        QTest::addColumn<QString>("sites");         // the sites file (see makeSitesFile)
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stderrHas"); // %1: the sites file
        const QString refused =
            QStringLiteral("游戏名列表 载入失败：127.0.0.1 重定向到 %1 地址，已拒绝"
                           "（只读取 http/https 地址）");
        QTest::newRow("redirect to http is followed") << QByteArray("/games") << "" << 0 << "";
        QTest::newRow("redirect to ftp")
            << QByteArray("ftp://127.0.0.1:1/x") << "" << 1 << refused.arg("ftp");
        QTest::newRow("redirect to file")
            << QByteArray("file:///etc/passwd") << "" << 1 << refused.arg("file");
        QTest::newRow("redirect to gopher")
            << QByteArray("gopher://127.0.0.1:1/x") << "" << 1 << refused.arg("gopher");
        const QString notRegular = QStringLiteral("%1: 网站配置文件不是普通文件");
        QTest::newRow("sites file is /dev/zero") << QByteArray() << "/dev/zero" << 1 << notRegular;
        QTest::newRow("sites file is a fifo") << QByteArray() << "fifo" << 1 << notRegular;
        QTest::newRow("sites file is a directory")
            << QByteArray() << "directory" << 1 << notRegular;
        QTest::newRow("sites file of 2 MiB")
            << QByteArray() << "2 MiB" << 1 << QStringLiteral("%1: 网站配置文件超过 1 MiB");
    }
    void refusedPromptly() {
        QFETCH(QByteArray, redirectTo);
        QFETCH(QString, sites);
        QFETCH(int, code);
        QFETCH(QString, stderrHas);
        FixtureServer server;
        if (!redirectTo.isEmpty())
            server.redirect("/sell/GetGame", redirectTo);
        FixtureReply games;
        games.body = kGamesJson;
        games.contentType = "application/json; charset=utf-8";
        server.serve("/games", games);
        QVERIFY(server.start());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = makeSitesFile(sites, dir, server.baseUrl());
        QVERIFY(!file.isEmpty());

        const Run r = run({"--sites", file, "games"});
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + ": " + r.err));
        if (code == 0)
            QVERIFY2(r.out.contains(QStringLiteral("幻想大陆")), qPrintable(r.out));
        else
            QVERIFY(!r.out.contains(QStringLiteral("幻想大陆")));
        const QString expected =
            stderrHas.contains("%1") ? stderrHas.arg(QDir::toNativeSeparators(file)) : stderrHas;
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TstHostileTransfer)
#include "tst_hostile_transfer.moc"
