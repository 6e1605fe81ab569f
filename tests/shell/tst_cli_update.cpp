// tallyscope-cli check-update against a fixture maker's site: the JSON document, the table, and
// exit code 1 with a message when the site could not be asked.

#include "clirun.h"
#include "fixtureserver.h"

#include "shell/makerpages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tstest;

namespace {

using Run = CliRun;

// Each run hands RunCli a one-line "maker = <site>" text together with the arguments. An empty
// QString gives "maker = " with nothing after it, which is the case
// noMakerSiteIsAFailureWithoutRequest depends on.
Run runCli(const QString& maker, const QStringList& args) {
    return RunCli(QStringLiteral("maker = %1\n").arg(maker), args);
}

} // namespace

// Covers check-update in its JSON form across reply bodies and statuses, in its table form,
// without a maker site, and with a stray argument. The exit codes these tests expect are 0 for an
// answer, 1 for a check that could not be made, and 2 for a usage error.
class TstCliUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // json() fixes the current version at "1.000", so "same version" means a reply body equal to
    // that string.
    void json_data() {
        QTest::addColumn<bool>("server"); // false: nothing listens at the maker's site
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("available");
        QTest::newRow("same version")
            << true << 200 << QByteArray("1.000") << 0 << "1.000" << false;
        QTest::newRow("newer version")
            << true << 200 << QByteArray("1.001") << 0 << "1.001" << true;
        // Blanks around the reply are trimmed before it is compared, so "1.000\r\n" still reads as
        // 1.000 with no update.
        QTest::newRow("same version and a line break")
            << true << 200 << QByteArray("1.000\r\n") << 0 << "1.000" << false;
        // Replies that cannot be a version are "could not check", never news.
        QTest::newRow("control characters only")
            << true << 200 << QByteArray("\x01\x02\x1b[2J") << 1 << "" << false;
        // The explicit length of 10 keeps the bytes after the NUL. Without it the constructor
        // would stop at the NUL and the body would be a plain "1.000".
        QTest::newRow("a version with a NUL and more")
            << true << 200 << QByteArray("1.000\0evil", 10) << 1 << "" << false;
        QTest::newRow("two lines")
            << true << 200 << QByteArray("1.001\r\nX: y") << 1 << "" << false;
        // This row (33 ones, refused) and the next (32 ones, accepted as a newer version) pin the
        // length limit at exactly 32 bytes.
        QTest::newRow("longer than a version can be")
            << true << 200 << QByteArray(33, '1') << 1 << "" << false;
        QTest::newRow("as long as a version can be")
            << true << 200 << QByteArray(32, '1') << 0 << QString(32, '1') << true;
        QTest::newRow("not found") << true << 404 << QByteArray("1.001") << 1 << "" << false;
        QTest::newRow("server error") << true << 500 << QByteArray("1.001") << 1 << "" << false;
        // The fixture still starts for this row, but the program is sent to refusingAddress(), so
        // the version page must end with zero requests.
        QTest::newRow("no server") << false << 0 << QByteArray() << 1 << "" << false;
    }
    void json() {
        QFETCH(bool, server);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, exitCode);
        QFETCH(QString, latest);
        QFETCH(bool, available);
        // The version page is served in every row, even "no server", so the request count at the
        // end can tell an answered site from one that was never reached.
        FixtureServer site;
        FixtureReply reply;
        reply.status = status;
        reply.body = body;
        site.serve(ts::VersionPagePath().toUtf8(), reply);
        QVERIFY(site.start());
        const Run r =
            runCli(server ? site.baseUrl() : refusingAddress(), {"--json", "check-update"});
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode == 0) {
            // QJsonObject equality means the output must hold exactly these three keys. An extra
            // key or a string in place of the boolean fails the row.
            QCOMPARE(QJsonDocument::fromJson(r.out).object(),
                     (QJsonObject{{"current", "1.000"},
                                  {"latest", latest},
                                  {"update_available", available}}));
            QCOMPARE(r.err, QByteArray());
        } else {
            // On failure stdout stays empty and only stderr carries the message. QVERIFY2 prints
            // that stderr when the text is missing.
            QCOMPARE(r.out, QByteArray());
            QVERIFY2(QString::fromUtf8(r.err).contains("无法连接更新网站，未能检查更新："),
                     r.err.constData());
        }
        // Exactly one request when the site answers, none when it cannot be reached; a retry would
        // make the count 2.
        QCOMPARE(site.requestCount(ts::VersionPagePath().toUtf8()), server ? 1 : 0);
    }

    void table_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("verdict");
        // The "\n" in the first row checks that the table form also trims the reply before
        // comparing.
        QTest::newRow("same version") << QByteArray("1.000\n") << "当前版本已是最新版本";
        QTest::newRow("newer version") << QByteArray("1.001") << "系统检测有新的版本程序已发布";
    }
    void table() {
        QFETCH(QByteArray, body);
        QFETCH(QString, verdict);
        FixtureServer site;
        site.serveText(ts::VersionPagePath().toUtf8(), QString::fromUtf8(body));
        QVERIFY(site.start());
        const Run r = runCli(site.baseUrl(), {"check-update"});
        QCOMPARE(r.exitCode, 0);
        // SkipEmptyParts drops the empty piece after the final line break. That leaves three
        // lines: the header, the versions row and the verdict.
        const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].contains("当前版本") && lines[0].contains("最新版本"));
        // The versions row must start with the current "1.000" and end with the trimmed body, e.g.
        // "1.001". Trimming both sides absorbs padding and the "\n" of the first row.
        QVERIFY(lines[1].startsWith("1.000") && lines[1].trimmed().endsWith(body.trimmed()));
        QCOMPARE(lines[2], verdict);
    }

    // With an empty maker site no fixture is started at all; the failure must come from the
    // missing setting, with exit code 1.
    void noMakerSiteIsAFailureWithoutRequest() {
        const Run r = runCli(QString(), {"check-update"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains("没有设置软件作者网站地址"), r.err.constData());
    }

    // The extra positional "now" must give exit code 2. requestCount() without a path counts
    // requests to any path, so zero means nothing at all was asked.
    void argumentsAreAUsageError() {
        FixtureServer site;
        QVERIFY(site.start());
        const Run r = runCli(site.baseUrl(), {"check-update", "now"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(site.requestCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TstCliUpdate)
#include "tst_cli_update.moc"
