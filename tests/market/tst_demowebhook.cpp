// The sample market's webhook inbox read back over HTTP: what was posted shows on the page,
// escaped, newest first; what is not a JSON object or too large is refused; the last 50 stay.

#include "demo/demomarket.h"
#include "web/pagerequest.h"

#include <QTest>

using namespace ts;

namespace {

PageReply post(const QString& address, const QByteArray& body) {
    PageRequestArgs args;
    args.method = "POST";
    args.headers = "Content-Type: application/json; charset=utf-8\r\n";
    args.body = body;
    return PageRequestEx(address, args);
}

PageReply get(const QString& address) {
    PageRequestArgs args;
    return PageRequestEx(address, args);
}

} // namespace

class TstDemoWebhook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The page before anything arrived says where to post.
    void emptyInbox() {
        DemoMarket market;
        QVERIFY(market.start());
        const PageReply page = get(market.baseUrl() + "/webhook");
        QVERIFY2(page.outcome.ok(), qPrintable(page.outcome.describe()));
        QCOMPARE(page.charset, QByteArray("utf-8"));
        QVERIFY(page.text.contains(QStringLiteral("示例Webhook 收件箱")));
        QVERIFY(page.text.contains(QStringLiteral("还没有收到消息")));
        QVERIFY(page.text.contains(market.baseUrl() + "/webhook"));
    }

    // Posted texts show escaped, newest first, the "text" field in its own block; the reply is
    // one every channel kind counts as delivered.
    void postThenGet() {
        DemoMarket market;
        QVERIFY(market.start());
        const QString hook = market.baseUrl() + "/webhook";
        PageReply r = post(hook, R"({"watch":"金<币>","text":"<script>alert(1)</script> & 报警",)"
                                 R"("kind":"alert","orders":[]})");
        QVERIFY2(r.outcome.ok(), qPrintable(r.outcome.describe()));
        QCOMPARE(r.bytes, QByteArray(R"({"errcode":0,"errmsg":"ok","code":0,"msg":"ok"})"));
        // A WeCom/DingTalk robot body: its text is shown too.
        QVERIFY(post(hook, R"({"msgtype":"text","text":{"content":"第二条"}})").outcome.ok());

        const PageReply page = get(hook);
        QVERIFY(page.outcome.ok());
        QVERIFY(!page.text.contains("<script>"));
        QVERIFY2(page.text.contains(QStringLiteral(
                     "<div class=\"text\">&lt;script&gt;alert(1)&lt;/script&gt; &amp; 报警</div>")),
                 qPrintable(page.text));
        QVERIFY(page.text.contains(QStringLiteral("监控：金&lt;币&gt;")));
        QVERIFY(page.text.contains(QStringLiteral("<div class=\"text\">第二条</div>")));
        QVERIFY(page.text.indexOf(QStringLiteral("第二条")) <
                page.text.indexOf(QStringLiteral("&lt;script&gt;")));
        QVERIFY(!page.text.contains(QStringLiteral("还没有收到消息")));
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not JSON") << QByteArray("text=hello") << 400;
        QTest::newRow("JSON list") << QByteArray("[1,2]") << 400;
        // (no raw string here: moc 6.4 misreads one that ends in a quote)
        const QByteArray big =
            QByteArray("{\"text\":\"") + QByteArray(kDemoWebhookMaxBody, 'x') + "\"}";
        QTest::newRow("too large") << big << 413;
    }

    void refused() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        DemoMarket market;
        QVERIFY(market.start());
        const PageReply r = post(market.baseUrl() + "/webhook", body);
        QCOMPARE(r.outcome.httpStatus, status);
        QVERIFY(get(market.baseUrl() + "/webhook").text.contains(QStringLiteral("还没有收到消息")));
    }

    void keepsTheLast50() {
        DemoMarket market;
        QVERIFY(market.start());
        for (int i = 1; i <= kDemoWebhookKept + 5; ++i)
            QVERIFY(post(market.baseUrl() + "/webhook",
                         QStringLiteral(R"({"text":"消息%1号"})").arg(i).toUtf8())
                        .outcome.ok());
        const QString page = get(market.baseUrl() + "/webhook").text;
        QCOMPARE(page.count(QStringLiteral("<div class=\"message\">")), kDemoWebhookKept);
        QVERIFY(page.contains(QStringLiteral("消息55号")));
        QVERIFY(page.contains(QStringLiteral("消息6号")));
        QVERIFY(!page.contains(QStringLiteral("消息5号")));
    }
};

QTEST_GUILESS_MAIN(TstDemoWebhook)
#include "tst_demowebhook.moc"
