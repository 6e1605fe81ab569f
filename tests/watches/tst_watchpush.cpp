// The phone push services (ServerChan, PushPlus, WxPusher, Bark) against the fixture server on
// 127.0.0.1: each kind's exact request, its success and failure codes, a reply that is not JSON,
// the retries, the per-channel rate and keys kept out of errors; and the apprise channel: a real
// apprise run against a local json:// receiver, a missing program, a hanging one, the
// configuration file's mode and a command line without the URLs.

#include "deliveryharness.h"
#include "fixtureserver.h"
#include "waitfor.h"
#include "watches/delivery.h"
#include "watchfixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace ts;
using tstest::FixtureReply;
using tstest::FixtureServer;
using tstest::RecordedRequest;
using watchtest::Arrivals;
using watchtest::Harness;
using watchtest::jsonReply;

// Registers ChannelKind as a metatype so the data functions can hold it in a column with
// QTest::addColumn and the tests can read it back with QFETCH.
Q_DECLARE_METATYPE(ts::ChannelKind)

// The apprise tests start a program from a delivery worker (a fork in a threaded process), which
// ThreadSanitizer does not support: under it they are skipped; the plain and ASan runs have them.
#if defined(__SANITIZE_THREAD__)
#define SKIP_FORK_UNDER_TSAN()                                                                     \
    QSKIP("starts a program from a worker thread: not under ThreadSanitizer")
#else
#define SKIP_FORK_UNDER_TSAN()                                                                     \
    do {                                                                                           \
    } while (false)
#endif

namespace {

// Builds the message that every delivery test sends. The default text has spaces, an ampersand and
// CJK characters, so both form encoding and JSON escaping are exercised. The request rows expect
// only the part of the subject before the full-width colon as the title, "【Tallyscope】金币".
OutgoingMessage message(const QString& text = QStringLiteral("金币 单价 0.01 & 更低")) {
    OutgoingMessage m;
    m.watch = QStringLiteral("金币");
    m.kind = QStringLiteral("alert");
    m.subject = QStringLiteral("【Tallyscope】金币：发现 1 个订单在价格区间内");
    m.text = text;
    // The time is never compared by these tests, so the current time is enough here.
    m.time = QDateTime::currentDateTime();
    return m;
}

// Builds a phone channel of the given kind that posts under `url` with `key`. Only the WxPusher
// kind gets recipients: two uids and one topic. The wxpusher request row expects them as "uids"
// and as a numeric "topicIds":[123].
Channel pushChannel(ChannelKind kind, const QString& url, const QString& key) {
    Channel c = watchtest::chan(QStringLiteral("手机"), kind, url);
    c.key = key;
    // refusedBeforeAnyRequest clears these recipients to check that a WxPusher channel with nobody
    // to tell is refused.
    if (kind == ChannelKind::WxPusher) {
        c.uids = {QStringLiteral("UID_a1"), QStringLiteral("UID_b2")};
        c.topics = {QStringLiteral("123")};
    }
    return c;
}

// A stand-in for the apprise program: a shell script in `dir`.
QString writeScript(const QTemporaryDir& dir, const QByteArray& body) {
    // The script is always named "apprise" inside the test's own temporary directory, so each test
    // that writes one gets a separate file.
    const QString path = dir.filePath(QStringLiteral("apprise"));
    QFile f(path);
    // On a failed open the empty path comes back, and it is still set as the program to run.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The shebang line is prepended so the body can be written as plain sh commands.
    f.write("#!/bin/sh\n" + body);
    f.close();
    // setPermissions sets the whole mode, here owner read, write and execute only. Without the
    // execute bit the file could not be started as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// An apprise channel is given no address of its own; its targets are the apprise URLs in `urls`.
Channel appriseChannel(const QStringList& urls) {
    Channel c = watchtest::chan(QStringLiteral("到处"), ChannelKind::Apprise);
    c.urls = urls;
    return c;
}

} // namespace

// Each test registers its own routes on one fixture server that is shared by the whole class.
// Routes and recorded requests therefore build up from test to test, and counts are read as
// differences.
class TstWatchPush : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The server is started once and stays up for every test; the failing QVERIFY aborts the whole
    // run if it cannot listen.
    void initTestCase() { QVERIFY(m_server.start()); }

    // ---- the four services' exact requests

    void requests_data() {
        QTest::addColumn<ChannelKind>("kind");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("reply");
        // The JSON content type is the one expected by three of the four services; ServerChan
        // alone posts a form.
        const QByteArray json = "application/json; charset=utf-8";
        // For ServerChan the key becomes part of the path ("/sc/" + "SCTkey123" + ".send"). The
        // body is form-encoded UTF-8 with space as %20 and "&" as %26, so that the text's
        // ampersand cannot split the field.
        QTest::newRow("serverchan")
            << ChannelKind::ServerChan << "/sc/" << QByteArray("/sc/SCTkey123.send")
            << QByteArray("application/x-www-form-urlencoded; charset=utf-8")
            << QByteArray("title=%E3%80%90Tallyscope%E3%80%91%E9%87%91%E5%B8%81&desp=%E9%87%91%E5%"
                          "B8%81%20%E5%8D%95%E4%BB%B7%200.01%20%26%20%E6%9B%B4%E4%BD%8E")
            << QByteArray(R"({"code":0,"message":"","data":{"pushid":"1"}})");
        // For PushPlus the configured address is the full endpoint: base and path are the same.
        // The token travels in the JSON body.
        QTest::newRow("pushplus") << ChannelKind::PushPlus << "/pp/send" << QByteArray("/pp/send")
                                  << json
                                  << QByteArray(
                                         R"({"content":"金币 单价 0.01 & 更低","template":"txt",)"
                                         R"("title":"【Tallyscope】金币","token":"PPtoken123"})")
                                  << QByteArray(R"({"code":200,"msg":"请求成功","data":"x"})");
        // For WxPusher the topic "123", held as a string in the channel, must arrive as the number
        // 123. The app token goes in the body as "appToken".
        QTest::newRow("wxpusher")
            << ChannelKind::WxPusher << "/wx/api/send/message" << QByteArray("/wx/api/send/message")
            << json
            << QByteArray(R"({"appToken":"AT_wxtoken123","content":"金币 单价 0.01 & 更低",)"
                          R"("contentType":1,"summary":"【Tallyscope】金币","topicIds":[123],)"
                          R"("uids":["UID_a1","UID_b2"]})")
            << QByteArray(R"({"code":1000,"msg":"处理成功","success":true})");
        // A trailing slash on the server's address does not double in the path.
        QTest::newRow("bark") << ChannelKind::Bark << "/bark/" << QByteArray("/bark/push") << json
                              << QByteArray(R"({"body":"金币 单价 0.01 & 更低",)"
                                            R"("device_key":"BARKkey123","group":"Tallyscope",)"
                                            R"("title":"【Tallyscope】金币"})")
                              << QByteArray(R"({"code":200,"message":"success"})");
    }
    // Serves the row's reply at its path, sends one message through a fresh Harness, and then
    // checks three things: a single attempt, exactly one new request at that path, and the method,
    // path, content type and body of the last recorded request.
    void requests() {
        QFETCH(ChannelKind, kind);
        QFETCH(QString, base);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, reply);
        m_server.serve(path, jsonReply(reply));
        // The key is chosen per kind to match the data rows; Bark is the remaining case.
        const QString key = kind == ChannelKind::ServerChan ? QStringLiteral("SCTkey123")
                            : kind == ChannelKind::PushPlus ? QStringLiteral("PPtoken123")
                            : kind == ChannelKind::WxPusher ? QStringLiteral("AT_wxtoken123")
                                                            : QStringLiteral("BARKkey123");
        // Because the server is shared, the test compares the count after delivery with the count
        // before rather than an absolute number.
        const int before = m_server.requestCount(path);
        Harness h;
        const DeliveryResult r = h.deliver(pushChannel(kind, m_server.url(base), key), message());
        QVERIFY2(r.delivered, qPrintable(r.error));
        QCOMPARE(r.attempts, 1);
        QCOMPARE(m_server.requestCount(path), before + 1);
        // Taking the last request assumes that nothing else reached the server during this
        // delivery.
        const RecordedRequest req = m_server.lastRequest();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, path);
        QCOMPARE(req.header("Content-Type"), contentType);
        // JSON bodies are compared as objects so key order does not matter. The form body is
        // compared byte for byte, because its field order and encoding are part of what is
        // checked.
        if (contentType.startsWith("application/json")) // compared as JSON: key order is free
            QCOMPARE(QJsonDocument::fromJson(req.body).object(),
                     QJsonDocument::fromJson(body).object());
        else
            QCOMPARE(req.body, body);
    }

    // ---- what each reply means

    void replies_data() {
        QTest::addColumn<ChannelKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("error");
        // A helper keeps each row on one call; its arguments follow the order of the columns.
        const auto row = [](const char* name, ChannelKind kind, int status, const QByteArray& reply,
                            bool delivered, int attempts, const QString& error) {
            QTest::newRow(name) << kind << status << reply << delivered << attempts << error;
        };
        // An HTTP 200 carrying a non-success code counts as a refusal and is not retried. The
        // service's message follows the code after a full-width colon.
        row("serverchan refused key", ChannelKind::ServerChan, 200,
            R"({"code":40001,"message":"bad pushkey"})", false, 1,
            "ServerChan 拒绝了消息（code 40001：bad pushkey）");
        // With no message in the reply, the error carries only the code.
        row("serverchan other code", ChannelKind::ServerChan, 200, R"({"code":1})", false, 1,
            "ServerChan 拒绝了消息（code 1）");
        // PushPlus reports success with code 200, and the error stays empty.
        row("pushplus success", ChannelKind::PushPlus, 200, R"({"code":200,"msg":"ok"})", true, 1,
            "");
        row("pushplus bad token", ChannelKind::PushPlus, 200,
            R"({"code":903,"msg":"无效的用户令牌"})", false, 1,
            "PushPlus 拒绝了消息（code 903：无效的用户令牌）");
        // WxPusher's success code is 1000, so code 1001 is a refusal.
        row("wxpusher refused", ChannelKind::WxPusher, 200, R"({"code":1001,"msg":"appToken错误"})",
            false, 1, "WxPusher 拒绝了消息（code 1001：appToken错误）");
        row("wxpusher success", ChannelKind::WxPusher, 200, R"({"code":1000,"msg":"处理成功"})",
            true, 1, "");
        // An HTTP 400 from Bark is a refusal after one attempt. The error carries the status and
        // then the reply's message.
        row("bark device unknown", ChannelKind::Bark, 400,
            R"({"code":400,"message":"failed to get device token"})", false, 1,
            "Bark 拒绝了消息：HTTP 状态 400：failed to get device token");
        // For Bark an HTTP 200 is not enough: the reply's code must also be 200, so code 0 is
        // refused.
        row("bark code 200 only", ChannelKind::Bark, 200, R"({"code":0,"message":"?"})", false, 1,
            "Bark 拒绝了消息（code 0：?）");
        // A reply that is not JSON cannot confirm delivery. It fails after a single attempt, with
        // no retry.
        row("not json", ChannelKind::PushPlus, 200, "<html>维护中</html>", false, 1,
            "PushPlus 的回复不是 JSON，无法确认已送达");
        // The same holds when the JSON has no code; the reply's msg is appended to the error.
        row("no code", ChannelKind::WxPusher, 200, R"({"msg":"?"})", false, 1,
            "WxPusher 的回复中没有 code，无法确认已送达：?");
        // Only status 200 is accepted, so a 201 is treated as a refusal and is not retried.
        row("http 201 is not 200", ChannelKind::ServerChan, 201, R"({"code":0})", false, 1,
            "ServerChan 拒绝了消息：HTTP 状态 201");
        // A 5xx status is retried. Four attempts in all fail, and the count appears in the error.
        row("server error retried", ChannelKind::Bark, 502, "bad gateway", false, 4,
            "Bark 发送失败：HTTP 状态 502（已尝试 4 次）");
        // A 429 is retried just like a server error, and its msg is kept after the status.
        row("429 retried", ChannelKind::PushPlus, 429, R"({"code":429,"msg":"太快"})", false, 4,
            "PushPlus 发送失败：HTTP 状态 429：太快（已尝试 4 次）");
    }
    // Each row gets its own route, built from its data tag, so rows cannot reuse one another's
    // replies on the shared server.
    void replies() {
        QFETCH(ChannelKind, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, delivered);
        QFETCH(int, attempts);
        QFETCH(QString, error);
        // For example, the tag "not json" becomes the route "/reply/not-json".
        const QByteArray route = "/reply/" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        // Where each kind posts relative to its base: Bark appends "push", ServerChan appends the
        // key plus ".send", and PushPlus and WxPusher post to the base itself, here
        // "/reply/not-json/".
        m_server.serve(route + (kind == ChannelKind::Bark         ? "/push"
                                : kind == ChannelKind::ServerChan ? "/KEYabcd.send"
                                                                  : "/"),
                       jsonReply(reply, status));
        Harness h;
        const DeliveryResult r =
            h.deliver(pushChannel(kind, m_server.url(QString::fromLatin1(route) + u'/'),
                                  QStringLiteral("KEYabcd")),
                      message());
        QCOMPARE(r.delivered, delivered);
        QCOMPARE(r.attempts, attempts);
        QCOMPARE(r.error, error);
    }

    // A connection that is refused counts as a failure that can be retried, just like a 5xx. It
    // uses up all four attempts, and the error keeps the PushPlus prefix.
    void networkFailureRetried() {
        Harness h;
        // A port nobody listens on: a server's that has gone.
        QString url;
        {
            // The server is started and then destroyed at the end of the block, so its port is
            // known and no longer listening when the delivery runs.
            FixtureServer gone;
            QVERIFY(gone.start());
            url = gone.url(QStringLiteral("/send"));
        }
        const DeliveryResult r = h.deliver(
            pushChannel(ChannelKind::PushPlus, url, QStringLiteral("PPtokenGone")), message());
        QVERIFY(!r.delivered);
        QCOMPARE(r.attempts, 4);
        QVERIFY2(r.error.startsWith(QStringLiteral("PushPlus 发送失败：")), qPrintable(r.error));
    }

    // The key is in ServerChan's path and may come back in a service's message: never shown.
    void keyNeverInError() {
        // The handler echoes part of the request path back in its message. "/echo/" is 6
        // characters long, so mid(6, 12) is "SCTsecret987", the key itself.
        m_server.handle("/echo/SCTsecret987.send", [](const RecordedRequest& r) {
            return jsonReply(R"({"code":40001,"message":"bad key )" + r.path.mid(6, 12) + R"("})");
        });
        Harness h;
        const DeliveryResult r =
            h.deliver(pushChannel(ChannelKind::ServerChan, m_server.url(QStringLiteral("/echo/")),
                                  QStringLiteral("SCTsecret987")),
                      message());
        QVERIFY(!r.delivered);
        // The echoed key is replaced by "***", so it does not reach the error.
        QCOMPARE(r.error, QStringLiteral("ServerChan 拒绝了消息（code 40001：bad key ***）"));
    }

    // Sets a limit of two messages per 400 ms window and sends four messages at once. All four
    // must be delivered, arrive in the order they were sent, and be spaced by the window.
    void rateLimitQueuesInOrder() {
        // The arrivals are shared through a pointer, so the handler's copy stays valid for as long
        // as the server holds that handler.
        auto arrivals = std::make_shared<Arrivals>();
        m_server.handle("/rate/pushplus", [arrivals](const RecordedRequest& r) {
            arrivals->note(r);
            return jsonReply(R"({"code":200})");
        });
        Harness h;
        // The per-window limits are set through the robot options, and here they pace a PushPlus
        // channel.
        h.setOptions([](DeliveryOptions& o) {
            o.robotMessagesPerWindow = 2;
            o.robotWindowMs = 400;
        });
        const Channel c = pushChannel(ChannelKind::PushPlus, m_server.url("/rate/pushplus"),
                                      QStringLiteral("PPrate123"));
        // The sends are queued back to back without waiting; results collect in h.results as each
        // one finishes.
        for (int i = 1; i <= 4; ++i)
            h.delivery->send(c, message(QStringLiteral("第%1条").arg(i)));
        QVERIFY(tstest::waitFor([&] { return h.results.size() == 4; }, 20000));
        for (const DeliveryResult& r : h.results)
            QVERIFY2(r.delivered, qPrintable(r.error));
        QStringList sent;
        for (const RecordedRequest& r : arrivals->snapshot())
            sent << QJsonDocument::fromJson(r.body).object().value("content").toString();
        QCOMPARE(sent, QStringList({"第1条", "第2条", "第3条", "第4条"}));
        const QList<qint64> t = arrivals->snapshotTimes();
        // With two messages per 400 ms, the first two go at once. The third may leave no sooner
        // than 400 ms after the first, and the fourth no sooner than 400 ms after the second.
        QVERIFY2(t[2] - t[0] >= 400, qPrintable(QString::number(t[2] - t[0])));
        QVERIFY2(t[3] - t[1] >= 400, qPrintable(QString::number(t[3] - t[1])));
    }

    // A channel without its key, or a WxPusher one without anyone to tell, sends nothing.
    void refusedBeforeAnyRequest_data() {
        QTest::addColumn<ChannelKind>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("noRecipients");
        // A Bark channel with an empty key.
        QTest::newRow("no key") << ChannelKind::Bark << QString() << false;
        // A WxPusher channel that has a key but, once its recipients are cleared below, no one to
        // send to.
        QTest::newRow("wxpusher nobody") << ChannelKind::WxPusher << "AT_x1234" << true;
    }
    void refusedBeforeAnyRequest() {
        QFETCH(ChannelKind, kind);
        QFETCH(QString, key);
        QFETCH(bool, noRecipients);
        Channel c = pushChannel(kind, m_server.url("/never"), key);
        if (noRecipients)
            c.uids.clear(), c.topics.clear();
        Harness h;
        const DeliveryResult r = h.deliver(c, message());
        QVERIFY(!r.delivered);
        // Zero attempts means the channel was refused before any request was made.
        QCOMPARE(r.attempts, 0);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(m_server.requestCount("/never"), 0);
        // Bark appends "/push" to its base, so this path is checked as well as the bare one.
        QCOMPARE(m_server.requestCount("/never/push"), 0);
    }

    // ---- apprise

    // The real program against a local receiver through its json:// URL.
    void appriseDelivers() {
        SKIP_FORK_UNDER_TSAN();
        // This test needs the real program found on PATH; when it is absent the test is skipped
        // rather than failed.
        if (QStandardPaths::findExecutable(QStringLiteral("apprise")).isEmpty())
            QSKIP("apprise is not installed (scripts/deps.sh installs it)");
        auto arrivals = std::make_shared<Arrivals>();
        m_server.handle("/apprise/inbox", [arrivals](const RecordedRequest& r) {
            arrivals->note(r);
            return jsonReply("{}");
        });
        Harness h;
        const QString url =
            QStringLiteral("json://127.0.0.1:%1/apprise/inbox").arg(m_server.port());
        const DeliveryResult r = h.deliver(appriseChannel({url}), message());
        QVERIFY2(r.delivered, qPrintable(r.error));
        QCOMPARE(r.attempts, 1);
        const QList<RecordedRequest> got = arrivals->snapshot();
        QCOMPARE(got.size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(got[0].body).object();
        // The title that arrives is the short form of the subject, the same as for the push
        // services.
        QCOMPARE(o.value("title").toString(), QStringLiteral("【Tallyscope】金币"));
        QCOMPARE(o.value("message").toString(), QStringLiteral("金币 单价 0.01 & 更低"));

        // A receiver that refuses: apprise exits non-zero, the URL stays out of the reason.
        m_server.serve("/inbox/refuse", jsonReply("{}", 403));
        // The receiver answers 403, so apprise exits non-zero. The error must quote apprise's
        // WARNING output but must not contain the port, which shows that the URL is masked.
        const DeliveryResult refused = h.deliver(
            appriseChannel(
                {QStringLiteral("json://127.0.0.1:%1/inbox/refuse").arg(m_server.port())}),
            message());
        QVERIFY(!refused.delivered);
        QCOMPARE(refused.attempts, 1);
        QVERIFY2(refused.error.startsWith(QStringLiteral("apprise 发送失败（退出码 ")),
                 qPrintable(refused.error));
        QVERIFY2(refused.error.contains(QStringLiteral("WARNING")), qPrintable(refused.error));
        QVERIFY2(!refused.error.contains(QString::number(m_server.port())),
                 qPrintable(refused.error));
    }

    // PATH points to an empty directory so the program cannot be found.
    void appriseMissing() {
        SKIP_FORK_UNDER_TSAN();
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        const QByteArray path = qgetenv("PATH");
        // PATH is changed for the whole process, so it must be restored right after the delivery.
        qputenv("PATH", empty.path().toLocal8Bit());
        Harness h;
        const DeliveryResult r =
            h.deliver(appriseChannel({QStringLiteral("tgram://123456:ABCDEF/987")}), message());
        // It is restored before the checks, because a failing QVERIFY returns early and would
        // otherwise leave PATH broken for the tests that follow.
        qputenv("PATH", path);
        QVERIFY(!r.delivered);
        QVERIFY2(r.error.startsWith(QStringLiteral("未安装 apprise")), qPrintable(r.error));
        // The channel's URL, including its "ABCDEF" part, must not appear in the error.
        QVERIFY(!r.error.contains(QStringLiteral("ABCDEF")));
    }

    // The script prints "started", starts a 30-second sleep, records the sleep's pid and waits.
    // The delivery's timeout is 300 ms.
    void appriseHangingIsKilled() {
        SKIP_FORK_UNDER_TSAN();
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("child"));
        // Not exec'd: the sleep is the program's child, and goes with it.
        const QString script = writeScript(dir, "echo started\nsleep 30 &\necho $! > '" +
                                                    pidFile.toLocal8Bit() + "'\nwait\n");
        Harness h;
        h.setOptions([&](DeliveryOptions& o) {
            o.appriseProgram = script;
            o.appriseTimeoutMs = 300;
        });
        QElapsedTimer clock;
        clock.start();
        const DeliveryResult r =
            h.deliver(appriseChannel({QStringLiteral("ntfys://topic1234")}), message());
        // Finishing well under 30 seconds shows that the delivery did not wait for the sleep to
        // end.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!r.delivered);
        QCOMPARE(r.attempts, 1);
        // The expected text reports the 300 ms timeout as "1 秒" and ends with the output read so
        // far, "started".
        QCOMPARE(r.error, QStringLiteral("apprise 在 1 秒内没有结束，已终止，可能未送达：started"));
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const QString proc =
            QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.readAll().trimmed()));
        // Gone, or a zombie waiting for its reaper: not sleeping on.
        const auto dead = [&proc] {
            QFile stat(proc);
            // In /proc/<pid>/stat the process state follows the closing parenthesis, so ") Z "
            // marks a zombie. A file that cannot be opened means the process is gone.
            return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        };
        QVERIFY(tstest::waitFor(dead, 5000));
    }

    // The URLs go through a 0600 file, never the command line; the last lines of the output are
    // the reason, masked.
    void appriseConfigAndArguments() {
        // The script logs each of its arguments, the mode and contents of its sixth argument, then
        // prints four lines and exits with code 3. The sixth argument is the configuration file,
        // the one that follows -c.
        SKIP_FORK_UNDER_TSAN();
        QTemporaryDir dir;
        const QString seen = dir.filePath(QStringLiteral("seen"));
        const QString script =
            writeScript(dir, "out='" + seen.toLocal8Bit() +
                                 "'\n"
                                 "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\" >> \"$out\"; done\n"
                                 "printf 'mode:%s\\n' \"$(stat -c %a \"$6\")\" >> \"$out\"\n"
                                 "cat \"$6\" >> \"$out\"\n"
                                 "echo 'line one'; echo 'line two'; echo 'line three'\n"
                                 "echo 'failed to send to tgram://123456:SECRETbot/987654'\n"
                                 "exit 3\n");
        Harness h;
        h.setOptions([&](DeliveryOptions& o) { o.appriseProgram = script; });
        const QString url = QStringLiteral("tgram://123456:SECRETbot/987654");
        const DeliveryResult r =
            h.deliver(appriseChannel({url, QStringLiteral("ntfys://t0pic9")}), message());
        QVERIFY(!r.delivered);
        // Only the last three lines of the output are kept and joined with " / ", so "line one" is
        // dropped. The URL in the last line is masked as "***".
        QCOMPARE(r.error, QStringLiteral("apprise 发送失败（退出码 3）：line two / line three / "
                                         "failed to send to ***"));
        QFile f(seen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        // The arguments come in this order: -t with the title, -b with the text, then -c. lines[5]
        // is the configuration file's path and lines[6] is -v.
        QCOMPARE(lines.mid(0, 5), QStringList({"arg:-t", "arg:【Tallyscope】金币", "arg:-b",
                                               "arg:金币 单价 0.01 & 更低", "arg:-c"}));
        QCOMPARE(lines.value(6), QStringLiteral("arg:-v"));
        QCOMPARE(lines.value(7), QStringLiteral("mode:600"));
        // The file lists each URL on its own line, in the channel's order.
        QCOMPARE(lines.mid(8, 2), QStringList({url, "ntfys://t0pic9"}));
        for (const QString& line : lines)
            if (line.startsWith(QStringLiteral("arg:")))
                QVERIFY2(!line.contains(QStringLiteral("://")), qPrintable(line));
        // The file is gone once the run ended.
        QVERIFY(!QFile::exists(lines.value(5).mid(4)));
    }

private:
    // A single server is shared by every test and started in initTestCase. Tests add routes to it
    // and never remove them.
    FixtureServer m_server;
};

// The test runs with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstWatchPush)
#include "tst_watchpush.moc"
