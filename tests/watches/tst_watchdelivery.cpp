// The delivery to the webhook and the three chat robots, against the fixture server on
// 127.0.0.1: each kind's exact request, the DingTalk and Feishu signatures recomputed by the
// fixture, the robots' codes, the retries (HTTP 5xx/429, network failures, rate-limit codes)
// and what is never retried, the per-robot rate limit, the order of one channel's messages,
// addresses refused before any request, secrets kept out of the error texts, and the end of
// the delivery while a request is under way.

#include "deliveryharness.h"
#include "fixtureserver.h"
#include "waitfor.h"
#include "watches/delivery.h"
#include "watchfixtures.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <mutex>

using namespace ts;
using tstest::FixtureReply;
using tstest::FixtureServer;
using tstest::RecordedRequest;
using watchtest::Arrivals;
using watchtest::chan;
using watchtest::Harness;
using watchtest::jsonReply;

// Needed so ChannelKind can be a QTest column type; refusedAddresses and secretNeverInError pass
// it as int instead.
Q_DECLARE_METATYPE(ts::ChannelKind)

namespace {

// The Content-Type every request must carry, exactly once.
const QByteArray kJsonType = "application/json; charset=utf-8";
// The robots' bodies for the text 你好"A".
const QByteArray kTextBody = "{\"msgtype\":\"text\",\"text\":{\"content\":\"你好\\\"A\\\"\"}}";
// The bodies are compared byte for byte; the expected key order here matches QJsonObject's sorted
// keys.
const QByteArray kFeishuBody = "{\"content\":{\"text\":\"你好\\\"A\\\"\"},\"msg_type\":\"text\"}";
// The webhook body is the message's own webhookBody, sent unchanged.
const QByteArray kWebhookBody = "{\"kind\":\"test\",\"text\":\"你好\\\"A\\\"\"}";

// The default text holds quotes so each body also checks JSON escaping.
OutgoingMessage message(const QString& text = QStringLiteral("你好\"A\"")) {
    OutgoingMessage m;
    m.watch = QStringLiteral("金币");
    m.kind = QStringLiteral("test");
    m.subject = QStringLiteral("【Tallyscope】测试通知");
    m.text = text;
    QJsonObject o;
    o[QStringLiteral("kind")] = m.kind;
    o[QStringLiteral("text")] = text;
    // Compact, with QJsonObject's sorted keys, so this matches kWebhookBody byte for byte.
    m.webhookBody = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m.time = QDateTime::currentDateTime();
    return m;
}

// A robot's answer with the code (errcode, or Feishu's code) and a message.
FixtureReply robotReply(ChannelKind kind, int code, const QString& message = {}) {
    QJsonObject o;
    if (kind == ChannelKind::Feishu) {
        o[QStringLiteral("code")] = code;
        o[QStringLiteral("msg")] = message.isEmpty() ? QStringLiteral("success") : message;
    } else {
        o[QStringLiteral("errcode")] = code;
        o[QStringLiteral("errmsg")] = message.isEmpty() ? QStringLiteral("ok") : message;
    }
    return jsonReply(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) {
    // QMessageAuthenticationCode::hash takes the message first and the key second.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray queryValue(const QByteArray& pathAndQuery, const QString& name) {
    // A dummy scheme and host let QUrl parse a bare path and query.
    const QUrlQuery q(QUrl(QStringLiteral("http://x") + QString::fromLatin1(pathAndQuery)));
    // FullyEncoded keeps the percent-encoding, so the sign check can see whether '+', '/' or '='
    // were sent raw.
    return q.queryItemValue(name, QUrl::FullyEncoded).toLatin1();
}

// What the fixture found when it recomputed a signature.
struct SignCheck {
    // The mutex guards the fields between the fixture's handler and the test's reads.
    std::mutex mutex;
    int checked = 0;
    QString why;
    // Every recomputation is counted and the last problem kept; an empty problem means the request
    // passed.
    void note(const QString& problem) {
        std::lock_guard lock(mutex);
        ++checked;
        why = problem;
    }
    int count() {
        std::lock_guard lock(mutex);
        return checked;
    }
    QString problem() {
        std::lock_guard lock(mutex);
        return why;
    }
};

} // namespace

class TstWatchDelivery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One server serves every test, so each test registers its own route and counts requests
    // relative to a count taken before it sends.
    void initTestCase() { QVERIFY(m_server.start()); }

    // ---- each kind's exact request

    void bodies_data() {
        QTest::addColumn<ChannelKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("webhook") << ChannelKind::Webhook << "/hook/plain?x=1" << kWebhookBody;
        QTest::newRow("wecom") << ChannelKind::Wecom << "/cgi-bin/webhook/send?key=KEYwecom123"
                               << kTextBody;
        QTest::newRow("dingtalk") << ChannelKind::Dingtalk
                                  << "/robot/send?access_token=TOKENding123" << kTextBody;
        QTest::newRow("feishu") << ChannelKind::Feishu << "/open-apis/bot/v2/hook/HOOKfeishu123"
                                << kFeishuBody;
    }
    void bodies() {
        QFETCH(ChannelKind, kind);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // The fixture routes by path alone, so the query is cut off.
        const QByteArray route = path.section(u'?', 0, 0).toLatin1();
        // The webhook gets a plain non-JSON body and must still count it delivered; robots get
        // code 0.
        m_server.handle(route, [kind](const RecordedRequest&) {
            return kind == ChannelKind::Webhook ? jsonReply("accepted") : robotReply(kind, 0);
        });
        const int before = m_server.requestCount(route);
        Harness h;
        h.delivery->send(chan(QStringLiteral("渠道"), kind, m_server.url(path)), message());
        // send() only queues: the message is pending right after the call and no result exists
        // yet.
        QCOMPARE(h.delivery->pending(), 1);
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results.value(0);
        QVERIFY2(r.delivered, qPrintable(r.error));
        QVERIFY(!r.skipped);
        QCOMPARE(r.attempts, 1);
        QCOMPARE(r.error, QString());
        QCOMPARE(r.channel, QStringLiteral("渠道"));
        QCOMPARE(r.watch, QStringLiteral("金币"));
        QCOMPARE(r.kind, QStringLiteral("test"));
        QCOMPARE(h.delivery->pending(), 0);
        QCOMPARE(m_server.requestCount(route), before + 1);
        const RecordedRequest req = m_server.lastRequest();
        QCOMPARE(req.method, QByteArray("POST"));
        // The key or token must reach the robot exactly as written in the channel's address.
        QCOMPARE(QString::fromLatin1(req.path), path); // the key or token as given
        QCOMPARE(req.header("Content-Type"), kJsonType);
        // A second Content-Type header would fail here even if the first were right.
        QCOMPARE(req.headerCount("Content-Type"), 1);
        QCOMPARE(req.body, body);
    }

    // ---- signatures, recomputed by the fixture

    void dingtalkSigned() {
        const QByteArray secret = "SECdingSecret42";
        auto check = std::make_shared<SignCheck>();
        m_server.handle("/ding/signed", [secret, check](const RecordedRequest& req) {
            const QByteArray ts = queryValue(req.path, QStringLiteral("timestamp"));
            const QByteArray sign = queryValue(req.path, QStringLiteral("sign"));
            // The expected sign is the Base64 of an HMAC-SHA256 keyed by the secret over the
            // timestamp, a newline and the secret.
            const QByteArray expected =
                hmacSha256(secret, ts + '\n' + secret).toBase64(); // DingTalk's recipe
            QString why;
            // Checks run in order and the first problem found is the one recorded.
            if (queryValue(req.path, QStringLiteral("access_token")) != "TOKENsigned1")
                why = QStringLiteral("access_token lost");
            else if (sign.contains('+') || sign.contains('/') || sign.contains('='))
                why = QStringLiteral("sign not URL-encoded: ") + QString::fromLatin1(sign);
            else if (QByteArray::fromPercentEncoding(sign) != expected)
                why = QStringLiteral("sign mismatch");
            else if (qAbs(ts.toLongLong() - QDateTime::currentMSecsSinceEpoch()) > 60000)
                why = QStringLiteral("timestamp not in ms of now: ") + QString::fromLatin1(ts);
            else if (req.body != kTextBody)
                why = QStringLiteral("body");
            check->note(why);
            // On a problem the robot answers with the sign-refusal code, which robotCodes shows is
            // not retried, so a bad signature fails in one attempt.
            return robotReply(ChannelKind::Dingtalk, why.isEmpty() ? 0 : 310000,
                              QStringLiteral("sign not match"));
        });
        Harness h;
        h.delivery->send(
            chan(QStringLiteral("钉钉"), ChannelKind::Dingtalk,
                 m_server.url(QStringLiteral("/ding/signed?access_token=TOKENsigned1")),
                 QString::fromLatin1(secret)),
            message());
        QVERIFY(h.waitForResults(1));
        // Exactly one request reached the handler, so the signed request passed on the first try.
        QCOMPARE(check->count(), 1);
        QVERIFY2(check->problem().isEmpty(), qPrintable(check->problem()));
        QVERIFY2(h.results[0].delivered, qPrintable(h.results[0].error));
        QCOMPARE(h.results[0].attempts, 1);
    }

    void feishuSigned() {
        const QByteArray secret = "SECfeishuSecret7";
        auto check = std::make_shared<SignCheck>();
        m_server.handle("/open-apis/bot/v2/hook/HOOKsigned", [secret,
                                                              check](const RecordedRequest& req) {
            const QJsonObject o = QJsonDocument::fromJson(req.body).object();
            QString why;
            // The timestamp must be a JSON string, not a number.
            if (!o.value(QStringLiteral("timestamp")).isString())
                why = QStringLiteral("timestamp is not a string");
            const QByteArray ts = o.value(QStringLiteral("timestamp")).toString().toLatin1();
            // Feishu's recipe: the key is timestamp + "\n" + secret, the message empty.
            const QByteArray expected = hmacSha256(ts + '\n' + secret, QByteArray()).toBase64();
            if (why.isEmpty() && o.value(QStringLiteral("sign")).toString().toLatin1() != expected)
                why = QStringLiteral("sign mismatch");
            // Here the timestamp is in seconds, within 60 of now.
            if (why.isEmpty() && qAbs(ts.toLongLong() - QDateTime::currentSecsSinceEpoch()) > 60)
                why = QStringLiteral("timestamp not in seconds of now");
            if (why.isEmpty() &&
                (o.value(QStringLiteral("msg_type")).toString() != QStringLiteral("text") ||
                 o.value(QStringLiteral("content"))
                         .toObject()
                         .value(QStringLiteral("text"))
                         .toString() != QStringLiteral("你好\"A\"")))
                why = QStringLiteral("body");
            check->note(why);
            return robotReply(ChannelKind::Feishu, why.isEmpty() ? 0 : 19021,
                              QStringLiteral("sign match fail"));
        });
        Harness h;
        h.delivery->send(chan(QStringLiteral("飞书"), ChannelKind::Feishu,
                              m_server.url(QStringLiteral("/open-apis/bot/v2/hook/HOOKsigned")),
                              QString::fromLatin1(secret)),
                         message());
        QVERIFY(h.waitForResults(1));
        QCOMPARE(check->count(), 1);
        QVERIFY2(check->problem().isEmpty(), qPrintable(check->problem()));
        QVERIFY2(h.results[0].delivered, qPrintable(h.results[0].error));
    }

    // ---- the robots' codes

    void robotCodes_data() {
        // Each row gives the kind, the code the robot returns, how many replies carry it before
        // replies answer 0, and the expected outcome.
        QTest::addColumn<ChannelKind>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("codedReplies"); // replies with the code before it answers 0
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("attempts");
        QTest::newRow("wecom 0") << ChannelKind::Wecom << 0 << 1 << true << 1;
        // Two rate-limit replies then success: delivered on the third attempt.
        QTest::newRow("wecom rate limit") << ChannelKind::Wecom << 45009 << 2 << true << 3;
        // Nine rate-limit replies outlast the four attempts, so delivery fails after the fourth.
        QTest::newRow("wecom rate limit to the end")
            << ChannelKind::Wecom << 45009 << 9 << false << 4;
        // A refusal code is final: one attempt, no retry.
        QTest::newRow("wecom bad key") << ChannelKind::Wecom << 93000 << 9 << false << 1;
        QTest::newRow("dingtalk rate limit") << ChannelKind::Dingtalk << 130101 << 2 << true << 3;
        QTest::newRow("dingtalk bad sign") << ChannelKind::Dingtalk << 310000 << 9 << false << 1;
        QTest::newRow("dingtalk bad token") << ChannelKind::Dingtalk << 300001 << 9 << false << 1;
        QTest::newRow("feishu rate limit") << ChannelKind::Feishu << 11232 << 2 << true << 3;
        QTest::newRow("feishu bad sign") << ChannelKind::Feishu << 19021 << 9 << false << 1;
        // WeCom's rate-limit code from Feishu is just a refusal.
        QTest::newRow("feishu other code") << ChannelKind::Feishu << 45009 << 9 << false << 1;
    }
    void robotCodes() {
        QFETCH(ChannelKind, kind);
        QFETCH(int, code);
        QFETCH(int, codedReplies);
        QFETCH(bool, delivered);
        QFETCH(int, attempts);
        // The route is built from the row name with spaces replaced, so each row counts its own
        // requests.
        const QByteArray route = "/robot/" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        auto count = std::make_shared<std::atomic_int>(0);
        m_server.handle(route, [=](const RecordedRequest&) {
            // fetch_add returns the count before the increment, so exactly the first codedReplies
            // requests get the code.
            return robotReply(kind, count->fetch_add(1) < codedReplies ? code : 0,
                              QStringLiteral("说明"));
        });
        Harness h;
        h.delivery->send(chan(QStringLiteral("机器人"), kind,
                              m_server.url(QString::fromLatin1(route) + "?key=KEY1234")),
                         message());
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results[0];
        QCOMPARE(r.delivered, delivered);
        QCOMPARE(r.attempts, attempts);
        // Every attempt is one request at the server, no more.
        QCOMPARE(m_server.requestCount(route), attempts);
        // The error is empty exactly when delivered.
        QCOMPARE(r.error.isEmpty(), delivered);
        if (!delivered) {
            // A failure names the robot's code but never the key from the address.
            QVERIFY2(r.error.contains(QString::number(code)), qPrintable(r.error));
            QVERIFY2(!r.error.contains(QStringLiteral("KEY1234")), qPrintable(r.error));
        }
    }

    // ---- HTTP statuses

    void httpStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retried");
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503") << 503 << true;
        QTest::newRow("429") << 429 << true;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("400") << 400 << false;
    }
    void httpStatus() {
        QFETCH(int, status);
        QFETCH(bool, retried);
        // A route per status keeps the request counts of the rows apart.
        const QByteArray route = "/status/" + QByteArray::number(status);
        auto count = std::make_shared<std::atomic_int>(0);
        m_server.handle(route, [=](const RecordedRequest&) {
            // The first two requests get the status and the third gets 200, so a retried status is
            // delivered on attempt 3.
            return count->fetch_add(1) < 2 ? jsonReply("no", status) : jsonReply("yes");
        });
        Harness h;
        h.delivery->send(chan(QStringLiteral("网络钩子"), ChannelKind::Webhook,
                              m_server.url(QString::fromLatin1(route))),
                         message());
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results[0];
        QCOMPARE(r.delivered, retried); // the third request gets 200
        QCOMPARE(r.attempts, retried ? 3 : 1);
        QCOMPARE(m_server.requestCount(route), retried ? 3 : 1);
        // A status that is not retried is named in the error.
        if (!retried)
            QVERIFY2(r.error.contains(QString::number(status)), qPrintable(r.error));
    }

    void networkFailureRetriedThenFailed() {
        Harness h;
        QElapsedTimer t;
        t.start();
        // refusingAddress() points at a port nobody listens on, so each attempt is a network
        // failure.
        h.delivery->send(chan(QStringLiteral("网络钩子"), ChannelKind::Webhook,
                              tstest::refusingAddress() + QStringLiteral("/hook")),
                         message());
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results[0];
        QVERIFY(!r.delivered);
        QVERIFY(!r.skipped);
        // Four attempts: the first and three retries.
        QCOMPARE(r.attempts, 4);
        QVERIFY2(r.error.contains(QStringLiteral("无法连接")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("已尝试 4 次")), qPrintable(r.error));
        // At least the three waits of 20, 40 and 80 ms between the attempts must have passed.
        QVERIFY2(t.elapsed() >= 20 + 40 + 80, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(h.delivery->pending(), 0);
    }

    void redirectNotFollowed() {
        // The redirect target exists and would accept the message, so a followed redirect would
        // show as a request there.
        m_server.redirect("/moved", m_server.url(QStringLiteral("/elsewhere")).toLatin1());
        m_server.serve("/elsewhere", jsonReply("{}"));
        Harness h;
        h.delivery->send(chan(QStringLiteral("网络钩子"), ChannelKind::Webhook,
                              m_server.url(QStringLiteral("/moved"))),
                         message());
        QVERIFY(h.waitForResults(1));
        QVERIFY(!h.results[0].delivered);
        // A redirect is answered once and not retried.
        QCOMPARE(h.results[0].attempts, 1);
        QCOMPARE(m_server.requestCount("/elsewhere"), 0);
    }

    // ---- the rate limit and the order

    void robotRateLimit() {
        auto arrivals = std::make_shared<Arrivals>();
        m_server.handle("/rate/wecom", [arrivals](const RecordedRequest& r) {
            arrivals->note(r);
            return robotReply(ChannelKind::Wecom, 0);
        });
        Harness h;
        DeliveryOptions o = h.delivery->options();
        // Two messages per 400 ms window per robot.
        o.robotMessagesPerWindow = 2;
        o.robotWindowMs = 400;
        h.delivery->setOptions(o);
        const Channel robot = chan(QStringLiteral("企业微信"), ChannelKind::Wecom,
                                   m_server.url(QStringLiteral("/rate/wecom?key=RATEKEY1")));
        // All five are queued before any is sent.
        for (int i = 1; i <= 5; ++i)
            h.delivery->send(robot, message(QStringLiteral("第%1条").arg(i)));
        QCOMPARE(h.delivery->pending(), 5);
        QVERIFY(h.waitForResults(5));
        QCOMPARE(h.delivery->pending(), 0);
        for (const DeliveryResult& r : h.results)
            QVERIFY2(r.delivered && r.attempts == 1, qPrintable(r.error));
        const QList<QByteArray> bodies = arrivals->snapshotBodies();
        QCOMPARE(bodies.size(), 5);
        for (int i = 0; i < 5; ++i) {
            const QString text = QJsonDocument::fromJson(bodies[i])
                                     .object()
                                     .value(QStringLiteral("text"))
                                     .toObject()
                                     .value(QStringLiteral("content"))
                                     .toString();
            // Bodies arrive in the order sent, checked by their text content.
            QCOMPARE(text, QStringLiteral("第%1条").arg(i + 1)); // in the order sent
        }
        const QList<qint64> times = arrivals->snapshotTimes();
        // Two within a window; the third waits for the first to leave it, the fifth for the third.
        QVERIFY2(times[2] - times[0] >= 400, qPrintable(QString::number(times[2] - times[0])));
        QVERIFY2(times[3] - times[1] >= 400, qPrintable(QString::number(times[3] - times[1])));
        QVERIFY2(times[4] - times[2] >= 400, qPrintable(QString::number(times[4] - times[2])));
    }

    void orderKeptThroughRetries() {
        auto arrivals = std::make_shared<Arrivals>();
        auto count = std::make_shared<std::atomic_int>(0);
        m_server.handle("/order", [arrivals, count](const RecordedRequest& r) {
            arrivals->note(r);
            // The first two requests get 503, so m1 is retried twice.
            return count->fetch_add(1) < 2 ? jsonReply("busy", 503) : jsonReply("ok");
        });
        Harness h;
        const Channel hook = chan(QStringLiteral("网络钩子"), ChannelKind::Webhook,
                                  m_server.url(QStringLiteral("/order")));
        for (int i = 1; i <= 3; ++i)
            h.delivery->send(hook, message(QStringLiteral("m%1").arg(i)));
        QVERIFY(h.waitForResults(3));
        QStringList finished;
        for (const DeliveryResult& r : h.results) {
            QVERIFY2(r.delivered, qPrintable(r.error));
            finished << QString::number(r.attempts);
        }
        // Results come back in send order: m1 after 3 attempts, m2 and m3 after one each.
        QCOMPARE(finished, QStringList({"3", "1", "1"}));
        QStringList sent;
        for (const QByteArray& body : arrivals->snapshotBodies())
            sent << QJsonDocument::fromJson(body).object().value(QStringLiteral("text")).toString();
        // m2 is not sent until m1 has settled, so one channel sends one message at a time and its
        // retries keep their place.
        QCOMPARE(sent, QStringList({"m1", "m1", "m1", "m2", "m3"}));
    }

    void channelsDoNotWaitForEachOther() {
        auto count = std::make_shared<std::atomic_int>(0);
        m_server.handle("/slow", [count](const RecordedRequest&) {
            // The slow channel fails three times with 500 and succeeds on the fourth request.
            return count->fetch_add(1) < 3 ? jsonReply("busy", 500) : jsonReply("ok");
        });
        m_server.serve("/fast", jsonReply("ok"));
        Harness h(5); // 100, 200, 400 ms
        h.delivery->send(
            chan(QStringLiteral("慢"), ChannelKind::Webhook, m_server.url(QStringLiteral("/slow"))),
            message());
        h.delivery->send(
            chan(QStringLiteral("快"), ChannelKind::Webhook, m_server.url(QStringLiteral("/fast"))),
            message());
        QVERIFY(h.waitForResults(2));
        // The fast channel's result comes first although it was sent second, so one channel's
        // retry waits do not hold up another.
        QCOMPARE(h.results[0].channel, QStringLiteral("快"));
        QCOMPARE(h.results[1].channel, QStringLiteral("慢"));
        QCOMPARE(h.results[1].attempts, 4);
        QVERIFY(h.results[1].delivered);
    }

    // ---- refused before any request

    void refusedAddresses_data() {
        // The kind is passed as int and cast back in refusedAddresses.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        // The rows use the fixture's own port, so a request that slipped through would be counted.
        const QString port = QString::number(m_server.port());
        QTest::newRow("ftp") << int(ChannelKind::Webhook)
                             << QStringLiteral("ftp://127.0.0.1:%1/hook").arg(port);
        QTest::newRow("file") << int(ChannelKind::Wecom) << QStringLiteral("file:///etc/passwd");
        QTest::newRow("javascript")
            << int(ChannelKind::Dingtalk) << QStringLiteral("javascript:alert(1)");
        QTest::newRow("no scheme")
            << int(ChannelKind::Feishu) << QStringLiteral("127.0.0.1:%1/hook").arg(port);
        QTest::newRow("empty") << int(ChannelKind::Webhook) << QString();
        QTest::newRow("line break")
            << int(ChannelKind::Webhook)
            << QStringLiteral("http://127.0.0.1:%1/hook\r\nX-Evil: 1").arg(port);
        QTest::newRow("no host") << int(ChannelKind::Webhook) << QStringLiteral("http:///hook");
        QTest::newRow("email to http")
            << int(ChannelKind::Email) << QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }
    void refusedAddresses() {
        QFETCH(int, kind);
        QFETCH(QString, url);
        const int before = m_server.requestCount();
        Channel c = chan(QStringLiteral("坏地址"), ChannelKind(kind), url);
        // Every row gets a sender and a recipient, so each differs from a usable channel only in
        // its kind and address.
        c.from = QStringLiteral("a@example.test");
        c.to = QStringList{QStringLiteral("b@example.test")};
        Harness h;
        h.delivery->send(c, message());
        // The refusal is not reported inside send(); it arrives later, like any other result.
        QCOMPARE(h.results.size(), 0); // reported later, never inside send()
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results[0];
        QVERIFY(!r.delivered);
        QVERIFY(!r.skipped);
        // Zero attempts: the address was refused before any request.
        QCOMPARE(r.attempts, 0);
        QVERIFY(!r.error.isEmpty());
        // The error names the channel so the user can tell which one is misconfigured.
        QVERIFY2(r.error.contains(QStringLiteral("坏地址")), qPrintable(r.error));
        // The error never repeats the address itself.
        QVERIFY2(url.isEmpty() || !r.error.contains(url), qPrintable(r.error));
        // No request reached the fixture at any route.
        QCOMPARE(m_server.requestCount(), before);
    }

    // ---- secrets stay out of the error texts

    void secretNeverInError_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QStringList>("hidden");
        // A refusing row sends to a closed port, so the error comes from network failures instead
        // of the robot's reply.
        QTest::addColumn<bool>("refusing"); // to a closed port instead of the fixture
        QTest::newRow("dingtalk echoed")
            << int(ChannelKind::Dingtalk) << "/echo/ding?access_token=TOKENecho1234"
            << "SECechoed98765" << QStringList{"TOKENecho1234", "SECechoed98765"} << false;
        QTest::newRow("feishu echoed")
            << int(ChannelKind::Feishu) << "/open-apis/bot/v2/hook/HOOKecho5678"
            << "SECfeishu4321" << QStringList{"HOOKecho5678", "SECfeishu4321"} << false;
        QTest::newRow("wecom echoed") << int(ChannelKind::Wecom) << "/echo/wecom?key=KEYecho24680"
                                      << QString() << QStringList{"KEYecho24680"} << false;
        QTest::newRow("dingtalk unreachable")
            << int(ChannelKind::Dingtalk) << "/robot/send?access_token=TOKENdown1357"
            << "SECdown97531" << QStringList{"TOKENdown1357", "SECdown97531"} << true;
        QTest::newRow("webhook token unreachable")
            << int(ChannelKind::Webhook) << "/hook?token=TOKENhook8642" << QString()
            << QStringList{"TOKENhook8642"} << true;
    }
    void secretNeverInError() {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, secret);
        QFETCH(QStringList, hidden);
        QFETCH(bool, refusing);
        const QByteArray route = path.section(u'?', 0, 0).toLatin1();
        // The robot repeats everything it was given in its refusal.
        m_server.handle(route, [kind](const RecordedRequest& req) {
            // The robot echoes the path and body it received into its refusal, so an error text
            // that copied the reply would carry the token and signature.
            const QString echo = QString::fromUtf8(req.path + " " + req.body);
            // Each kind gets a refusal code that is not retried, so a reachable robot fails in one
            // attempt.
            return robotReply(ChannelKind(kind), kind == int(ChannelKind::Feishu) ? 19021 : 310000,
                              QStringLiteral("拒绝 ") + echo);
        });
        // Against a closed port the attempts are network failures and are retried, hence 4
        // attempts.
        const QString base = refusing ? tstest::refusingAddress() : m_server.baseUrl();
        Harness h;
        h.delivery->send(chan(QStringLiteral("机器人"), ChannelKind(kind), base + path, secret),
                         message());
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results[0];
        QVERIFY(!r.delivered);
        QCOMPARE(r.attempts, refusing ? 4 : 1);
        QVERIFY(!r.error.isEmpty());
        // None of the row's secret strings may appear anywhere in the error.
        for (const QString& s : hidden)
            QVERIFY2(!r.error.contains(s), qPrintable(r.error));
    }

    // ---- the end of the delivery

    void destroyCancelsWhatIsUnderWay() {
        // A reply the fixture stops sending partway, so the first request stays under way.
        FixtureReply stall = jsonReply(QByteArray(100, 'x'));
        stall.stallAfter = 1;
        m_server.serve("/stall", stall);
        const int before = m_server.requestCount("/stall");
        int reported = 0;
        // No Harness here: the test holds the delivery itself and counts finished signals.
        auto delivery = std::make_unique<ChannelDelivery>();
        connect(delivery.get(), &ChannelDelivery::finished, this, [&reported] { ++reported; });
        const Channel hook = chan(QStringLiteral("网络钩子"), ChannelKind::Webhook,
                                  m_server.url(QStringLiteral("/stall")));
        delivery->send(hook, message());
        delivery->send(hook, message());
        QCOMPARE(delivery->pending(), 2);
        // Wait until the first request has reached the server before destroying.
        QVERIFY(tstest::waitFor([&] { return m_server.requestCount("/stall") == before + 1; }));
        // The second message is queued behind the stalled first, on the same channel.
        QCOMPARE(delivery->pending(), 2); // one under way, one queued
        QElapsedTimer t;
        t.start();
        delivery.reset();
        // Destruction must not wait for the stalled reply.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        // The wait lets any finished signal already posted to the event loop be delivered.
        QTest::qWait(100); // anything left in the event queue would arrive now
        // Neither message is reported after destruction, neither the one under way nor the queued
        // one.
        QCOMPARE(reported, 0);
        // The queued message was never sent.
        QCOMPARE(m_server.requestCount("/stall"), before + 1);
    }

    void destroyDuringRetryWait() {
        m_server.serve("/down", jsonReply("down", 500));
        int reported = 0;
        auto delivery = std::make_unique<ChannelDelivery>();
        DeliveryOptions o;
        // Minute-long waits keep the delivery in its retry wait after the first 500.
        o.retryDelaysMs = {60000, 60000, 60000};
        delivery->setOptions(o);
        connect(delivery.get(), &ChannelDelivery::finished, this, [&reported] { ++reported; });
        const int before = m_server.requestCount("/down");
        delivery->send(chan(QStringLiteral("网络钩子"), ChannelKind::Webhook,
                            m_server.url(QStringLiteral("/down"))),
                       message());
        // Destroy only once the first attempt has been made and the wait has begun.
        QVERIFY(tstest::waitFor([&] { return m_server.requestCount("/down") == before + 1; }));
        QElapsedTimer t;
        t.start();
        delivery.reset();
        // Destruction must not sit out the 60-second retry wait.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QTest::qWait(50);
        // No result is reported for the abandoned message.
        QCOMPARE(reported, 0);
    }

private:
    // Started once in initTestCase and shared by every test; handlers registered by earlier tests
    // stay in place.
    FixtureServer m_server;
};

QTEST_GUILESS_MAIN(TstWatchDelivery)
#include "tst_watchdelivery.moc"
