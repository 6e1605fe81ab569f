// tallyscope-cli against hostile input: a catalogue service that redirects away from the web.
// Each run must fail promptly, say why and name what it refused.

#include "fixtureserver.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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

    // The sites file of one row: "" an ordinary one naming the fixture server (made in dir).
    // Empty on failure.
    static QString makeSitesFile(const QString& kind, const QTemporaryDir& dir,
                                 const QString& base) {
        const QString ini = dir.filePath(QStringLiteral("sites.ini"));
        QFile f(ini);
        if (!kind.isEmpty() || !f.open(QIODevice::WriteOnly))
            return {};
        f.write(sitesText(base));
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
