// What an alert says and sends: the text, each channel's exact request, the two signatures
// against an independent computation, and what a reply means for the delivery.

#include "watches/alertmessage.h"
#include "watches/delivery.h"
#include "watchfixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimeZone>

using namespace ts;

namespace {

using watchtest::chan;

// Only the type varies between calls; every other field is fixed, and the expected texts spell
// them as game/region/server/type after the name. The priceBelow band of 1000 is never named in
// any expected text.
Watch watchOf(const QString& type) {
    Watch w;
    w.name = QStringLiteral("金币");
    w.game = QStringLiteral("问道");
    w.region = QStringLiteral("电信区");
    w.server = QStringLiteral("一区");
    w.type = type;
    w.bands.priceBelow = 1000;
    return w;
}

// The fields go in the order address, title, unit price, price, stock, as the webhook body shows.
// Prices stay strings here, and the webhook turns them into JSON numbers such as 95. Its unit
// price of 0.95 is the lower of the two, so the texts cite this order.
const WatchOrder kCheap{QStringLiteral("http://127.0.0.1/o/1"), QStringLiteral("100万金"),
                        QStringLiteral("0.95"), QStringLiteral("95"), QStringLiteral("3")};
// The fractional price 240.5 checks that a non-whole price reaches the webhook body as the number
// 240.5, not as a string.
const WatchOrder kDear{QStringLiteral("http://127.0.0.1/o/2"), QStringLiteral("200万金"),
                       QStringLiteral("1.2"), QStringLiteral("240.5"), QStringLiteral("1")};

// 2025-12-13 12:26:40 at +08:00; 1765600000 s since the epoch.
QDateTime fixedTime() {
    // A fixed-offset zone, not a named one, so WatchTimeText always writes +08:00. Every expected
    // "time" field and the e-mail date depend on this offset.
    return QDateTime::fromSecsSinceEpoch(1765600000, QTimeZone(8 * 3600));
}

// The signatures for secret "SECabc123", computed outside Qt by
//   python3 -c "import hmac,hashlib,base64,urllib.parse; s=b'SECabc123'; ts=1765600000123;
//     print(urllib.parse.quote_plus(base64.b64encode(hmac.new(s, str(ts).encode()+b'\n'+s,
//     hashlib.sha256).digest()))); t=1765600000; print(base64.b64encode(hmac.new(
//     str(t).encode()+b'\n'+s, b'', hashlib.sha256).digest()).decode())"
// The robots' bodies for the text 你好"A".
const QByteArray kTextBody = "{\"msgtype\":\"text\",\"text\":{\"content\":\"你好\\\"A\\\"\"}}";
// The keys come out sorted (content before msg_type) because QJsonObject keeps its keys in order.
// The quotes inside the text are escaped exactly as in kTextBody.
const QByteArray kFeishuBody = "{\"content\":{\"text\":\"你好\\\"A\\\"\"},\"msg_type\":\"text\"}";

// The signed robot rows and signatures() share this secret, so the URL and body expectations agree
// with the direct signature checks.
const QString kSecret = QStringLiteral("SECabc123");
// Kept percent-encoded, exactly as it must appear in the query string, so r.url is compared byte
// for byte with no decoding. It is signed over a millisecond timestamp.
const QByteArray kDingtalkSign = "m5%2B9LfKJesYzcuMSAUkhz0HNmx1sYLrZKGUp6MA3cT4%3D";
// Plain base64, because it goes into the JSON body rather than the URL. It is signed over a
// timestamp in whole seconds.
const QByteArray kFeishuSign = "8LfxhPanKj9XNvOPNbf/hmg/s+TtY+FdJamP/i2ui74=";

} // namespace

// QtTest data-driven slots: each X_data adds the columns and rows, and X fetches one row per run
// and compares.
class TstWatchMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The two rows differ only in type. For 游戏币 the text names the unit price, with price and
    // stock in parentheses. For the other type it names the lowest price, with only the stock.
    // Both cite kCheap and a count of 2.
    void text_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("currency")
            << "游戏币"
            << "【Tallyscope】金币：问道/电信区/一区/游戏币，发现 2 个订单在价格区间内，最低单价 "
               "0.95（价格 95，库存 3）http://127.0.0.1/o/1";
        QTest::newRow("goods")
            << "装备"
            << "【Tallyscope】金币：问道/电信区/一区/装备，发现 2 个订单在价格区间内，"
               "最低价格 95（库存 3）http://127.0.0.1/o/1";
    }
    void text() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        // The count 2 in the expected text is the size of the order list passed here.
        QCOMPARE(AlertText(watchOf(type), {kCheap, kDear}), text);
    }

    // A name made of %1 %2 %3 must come through literally, not be taken as placeholders when the
    // rest of the text is filled in.
    void nameWithPercentSign() {
        Watch w = watchOf(QStringLiteral("装备"));
        w.name = QStringLiteral("%1 %2 %3");
        QVERIFY(AlertText(w, {kCheap}).startsWith(QStringLiteral("【Tallyscope】%1 %2 %3：问道")));
    }

    // The same instant, shown in its own offset: the +08:00 time keeps that offset, and the UTC
    // copy ends in Z rather than +00:00.
    void timeText() {
        QCOMPARE(WatchTimeText(fixedTime()), QStringLiteral("2025-12-13T12:26:40+08:00"));
        QCOMPARE(WatchTimeText(fixedTime().toUTC()), QStringLiteral("2025-12-13T04:26:40Z"));
    }

    // The body is built from pieces because the rows differ only in the unit_price values, the
    // text and the type. Keys are alphabetical, so "orders" falls between "game" and "region", and
    // "text" between "server" and "time".
    void webhook_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("body");
        const QByteArray head =
            "{\"game\":\"问道\",\"orders\":[{\"address\":\"http://127.0.0.1/o/1\",\"price\":95,"
            "\"stock\":3,\"title\":\"100万金\",\"unit_price\":";
        const QByteArray middle = "},{\"address\":\"http://127.0.0.1/o/2\",\"price\":240.5,"
                                  "\"stock\":1,\"title\":\"200万金\",\"unit_price\":";
        const QByteArray tail = "}],\"region\":\"电信区\",\"server\":\"一区\",\"text\":\"";
        const QByteArray end = "\",\"time\":\"2025-12-13T12:26:40+08:00\",\"type\":\"";
        const Watch currency = watchOf(QStringLiteral("游戏币"));
        const Watch goods = watchOf(QStringLiteral("装备"));
        // For 游戏币 both unit prices appear as JSON numbers, 0.95 and 1.2. The "text" field embeds
        // AlertText's own output, so only its JSON escaping is under test here.
        QTest::newRow("currency") << currency.type
                                  << head + "0.95" + middle + "1.2" + tail +
                                         AlertText(currency, {kCheap, kDear}).toUtf8() + end +
                                         "游戏币\",\"watch\":\"金币\"}";
        // For any other type unit_price is null for both orders, even though each order carries a
        // unit-price string.
        QTest::newRow("goods: unit_price null")
            << goods.type
            << head + "null" + middle + "null" + tail + AlertText(goods, {kCheap, kDear}).toUtf8() +
                   end + "装备\",\"watch\":\"金币\"}";
    }
    void webhook() {
        QFETCH(QString, type);
        QFETCH(QByteArray, body);
        // The webhook request goes to the channel's url unchanged, as the r.url comparison below
        // requires.
        const Channel hook = chan(QStringLiteral("h"), ChannelKind::Webhook,
                                  QStringLiteral("http://127.0.0.1:9/in"));
        // The time passed here becomes the body's "time" field.
        const ChannelRequest r = AlertRequest(hook, watchOf(type), {kCheap, kDear}, fixedTime());
        QCOMPARE(r.url, hook.url);
        QCOMPARE(r.body, body);
    }

    // A new-game fact: its text (the bound as a plain number, no trailing zeros) and the
    // webhook's body, byte for byte.
    void newGameFact_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("bound");
        QTest::addColumn<std::optional<double>>("volume");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("volumeJson");
        const QString game = QStringLiteral("星海");
        // volume is optional: a present 0 is written as 0, while an empty value (the deal list
        // failed) is written as null. Both new_game rows expect the same text, so that text names
        // neither bound nor volume.
        QTest::newRow("new game, no deals")
            << "new_game" << 1000.0 << std::optional<double>(0)
            << QStringLiteral("新游戏进入测试：星海（不删档测试，2026-12-20）") << QByteArray("0");
        QTest::newRow("new game, deal list failed")
            << "new_game" << 1000.0 << std::optional<double>()
            << QStringLiteral("新游戏进入测试：星海（不删档测试，2026-12-20）")
            << QByteArray("null");
        // The volume text quotes the bound, not the volume. A whole bound of 1000.0 prints as
        // 1000, while 1234.5 keeps its fraction.
        QTest::newRow("volume, whole bound")
            << "volume" << 1000.0 << std::optional<double>(1235.5)
            << QStringLiteral("星海 的 5173 交易量超过 1000") << QByteArray("1235.5");
        QTest::newRow("volume, fractional bound")
            << "volume" << 1234.5 << std::optional<double>(2000)
            << QStringLiteral("星海 的 5173 交易量超过 1234.5") << QByteArray("2000");
    }
    void newGameFact() {
        QFETCH(QString, kind);
        QFETCH(double, bound);
        QFETCH(std::optional<double>, volume);
        QFETCH(QString, text);
        QFETCH(QByteArray, volumeJson);
        // The name given here comes back as the JSON "watch" field. volumeAbove is set afterwards
        // so each row can use its own bound.
        Watch w = NewGameWatch(QStringLiteral("新游"));
        w.volumeAbove = bound;
        // The fields go in the order kind, game, phase, date, volume, as the expected JSON keys
        // show.
        const NewGameFact fact{kind, QStringLiteral("星海"), QStringLiteral("不删档测试"),
                               QStringLiteral("2026-12-20"), volume};
        QCOMPARE(NewGameAlertText(w, fact), text);
        // The compact JSON has its keys sorted: date, game, kind, phase, text, time, volume,
        // watch. text.toUtf8() puts the expected text in verbatim, so it must need no JSON
        // escaping.
        QCOMPARE(
            QJsonDocument(NewGameAlertJson(w, fact, fixedTime())).toJson(QJsonDocument::Compact),
            "{\"date\":\"2026-12-20\",\"game\":\"星海\",\"kind\":\"" + kind.toUtf8() +
                "\",\"phase\":\"不删档测试\",\"text\":\"" + text.toUtf8() +
                "\",\"time\":\"2025-12-13T12:26:40+08:00\",\"volume\":" + volumeJson +
                ",\"watch\":\"新游\"}");
    }

    // A market alert: its text, the e-mail subject and the webhook's exact body.
    void marketFact_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QByteArray>("numbers");
        // The value string 0.0120 appears in the text verbatim, trailing zero included. The
        // threshold 0.011 is written as a JSON number.
        QTest::newRow("lowest above")
            << "lowest_above"
            << "0.0120" << 0.011 << QStringLiteral("最低单价已升至 0.0120（高于 0.011）")
            << QByteArray("\"threshold\":0.011,");
        // A whole threshold of 20.0 prints as 20 in both the text and the JSON.
        QTest::newRow("sales above")
            << "sales_above"
            << "25" << 20.0 << QStringLiteral("近 1 小时成交 25 笔（超过 20）")
            << QByteArray("\"threshold\":20,");
    }
    void marketFact() {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(double, threshold);
        QFETCH(QString, said);
        QFETCH(QByteArray, numbers);
        const Watch w = watchOf(QStringLiteral("游戏币"));
        const MarketFact fact{kind, value, threshold};
        // The text starts with the same prefix as AlertText. The subject checked below drops the
        // game/region/server/type path and keeps only the name.
        const QString text = QStringLiteral("【Tallyscope】金币：问道/电信区/一区/游戏币，") + said;
        const OutgoingMessage m = MarketOutgoing(w, fact, fixedTime());
        QCOMPARE(m.text, text);
        QCOMPARE(m.subject, QStringLiteral("【Tallyscope】金币：") + said);
        // The expected "value" is the string converted to a double and printed back, so 0.0120
        // becomes 0.012 and 25 stays 25. The body carries a number, not the shown string.
        QCOMPARE(m.webhookBody, "{\"game\":\"问道\",\"kind\":\"" + kind.toUtf8() +
                                    "\",\"region\":\"电信区\",\"server\":\"一区\",\"text\":\"" +
                                    text.toUtf8() + "\"," + numbers +
                                    "\"time\":\"2025-12-13T12:26:40+08:00\",\"type\":\"游戏币\","
                                    "\"value\":" +
                                    QByteArray::number(value.toDouble()) + ",\"watch\":\"金币\"}");
    }

    // A relative watch's alert names the baseline rounded to 4 places; its webhook carries the
    // figure itself. Its notices carry no reason.
    void relativeAlert() {
        Watch w = watchOf(QStringLiteral("游戏币"));
        // A median rule of 15 with a baseline median of 0.010175. The text rounds this to 0.0102
        // (four places), while the webhook's "baseline" must keep 0.010175 exactly.
        w.belowMedian = 15;
        WatchBaseline b;
        b.snapshots = 6;
        b.median = 0.010175;
        b.lowest = 0.009;
        QVERIFY(AlertText(w, {kCheap}, b)
                    .endsWith(QStringLiteral("（低于 7 日中位 0.0102 的 15%）") + kCheap.address));
        const QJsonObject body =
            QJsonDocument::fromJson(WebhookBody(w, {kCheap}, fixedTime(), b)).object();
        QCOMPARE(body.value("reason").toString(), QStringLiteral("below_median"));
        QCOMPARE(body.value("baseline").toDouble(), 0.010175);
        // A notice built with kind "failing" must carry neither "reason" nor "baseline", even for
        // this relative watch.
        const QJsonObject notice =
            QJsonDocument::fromJson(
                NoticeOutgoing(w, QStringLiteral("failing"), QStringLiteral("失败"), fixedTime())
                    .webhookBody)
                .object();
        QVERIFY(!notice.contains("reason"));
        QVERIFY(!notice.contains("baseline"));
    }

    // kind is stored as an int and cast back to ChannelKind in robots().
    void robots_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("sentTo");
        QTest::addColumn<QByteArray>("body");
        // With no secret, the WeCom URL is sent unchanged and the body is the plain text shape.
        QTest::newRow("wecom") << int(ChannelKind::Wecom) << "http://127.0.0.1:9/send?key=k"
                               << QString() << "http://127.0.0.1:9/send?key=k" << kTextBody;
        // An empty secret leaves the DingTalk URL untouched; it uses the same body shape as WeCom.
        QTest::newRow("dingtalk unsigned")
            << int(ChannelKind::Dingtalk) << "http://127.0.0.1:9/robot/send?access_token=t"
            << QString() << "http://127.0.0.1:9/robot/send?access_token=t" << kTextBody;
        // Signing appends &timestamp=<milliseconds>&sign=<encoded signature> after the existing
        // access_token query. The milliseconds are fixedTime plus the 123 ms added in robots().
        QTest::newRow("dingtalk signed")
            << int(ChannelKind::Dingtalk) << "http://127.0.0.1:9/robot/send?access_token=t"
            << kSecret
            << "http://127.0.0.1:9/robot/send?access_token=t&timestamp=1765600000123&sign=" +
                   QString::fromLatin1(kDingtalkSign)
            << kTextBody;
        // Feishu uses its own msg_type/content body, whether signed or not.
        QTest::newRow("feishu unsigned") << int(ChannelKind::Feishu) << "http://127.0.0.1:9/hook/h"
                                         << QString() << "http://127.0.0.1:9/hook/h" << kFeishuBody;
        // A signed Feishu request keeps its URL. The signature and the timestamp go into the body,
        // the timestamp as a string of whole seconds, so the 123 ms are dropped.
        QTest::newRow("feishu signed")
            << int(ChannelKind::Feishu) << "http://127.0.0.1:9/hook/h" << kSecret
            << "http://127.0.0.1:9/hook/h"
            << QByteArray(
                   "{\"content\":{\"text\":\"你好\\\"A\\\"\"},\"msg_type\":\"text\",\"sign\":\"") +
                   kFeishuSign + "\",\"timestamp\":\"1765600000\"}";
    }
    void robots() {
        QFETCH(int, kind);
        QFETCH(QString, url);
        QFETCH(QString, secret);
        QFETCH(QString, sentTo);
        QFETCH(QByteArray, body);
        const Channel c = chan(QStringLiteral("r"), ChannelKind(kind), url, secret);
        // The extra 123 ms makes the two timestamps tell apart: DingTalk must use milliseconds,
        // while Feishu must truncate to seconds.
        const ChannelRequest r =
            RobotTextRequest(c, QStringLiteral("你好\"A\""), fixedTime().addMSecs(123));
        QCOMPARE(r.url, sentTo);
        QCOMPARE(r.body, body);
    }

    // Checks both signers directly against the values computed outside Qt, apart from any request
    // building.
    void signatures() {
        QCOMPARE(DingtalkSign(1765600000123, kSecret), kDingtalkSign);
        QCOMPARE(FeishuSign(1765600000, kSecret), kFeishuSign);
    }

    // Read back by Python's email package: the subject decoded from its encoded words, the
    // recipients, the body, the date with its offset; and no line over 78 characters.
    void email_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        // The alert subject for 2 orders, paired with the matching alert text as the body.
        QTest::newRow("alert") << AlertSubject(watchOf(QStringLiteral("游戏币")), 2)
                               << AlertText(watchOf(QStringLiteral("游戏币")), {kCheap, kDear});
        // A 40-character CJK subject cannot fit one line, so it must be split into several encoded
        // words. The 300-character body likewise needs wrapping.
        QTest::newRow("long subject, several words")
            << QStringLiteral("【Tallyscope】") + QString(40, QChar(u'金')) +
                   QStringLiteral("：发现 12 个订单在价格区间内")
            << QString(300, QChar(u'金'));
        // Each repeat is an ASCII letter and a character outside the BMP, which a QString holds as
        // a surrogate pair. Any split that cut a pair apart would fail to read back the same.
        QString emoji;
        for (int i = 0; i < 30; ++i)
            emoji += QStringLiteral("a\U0001F4B0");
        QTest::newRow("characters beyond the BMP") << emoji << emoji;
        // A body whose first line is a lone dot must read back unchanged.
        QTest::newRow("plain ASCII") << QStringLiteral("test") << QStringLiteral(".\nline");
    }
    void email() {
        QFETCH(QString, subject);
        QFETCH(QString, text);
        Channel mail =
            chan(QStringLiteral("m"), ChannelKind::Email, QStringLiteral("smtps://127.0.0.1:4650"));
        // Sender and recipients are set after chan, which takes only the name, kind, URL and
        // optional secret.
        mail.from = QStringLiteral("ts@example.com");
        mail.to = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
        const QByteArray message = EmailMessage(mail, subject, text, fixedTime());
        // Each piece split on \n must end in \r, so every line ends in CRLF; only an empty piece
        // is exempt. The limit of 79 counts that \r, leaving 78 characters.
        for (const QByteArray& line : message.split('\n')) {
            QVERIFY2(line.size() <= 79, line.constData());
            QVERIFY(line.isEmpty() || line.endsWith('\r'));
        }

        // The interpreter path comes from the TS_TEST_PYTHON macro. The script parses stdin with
        // email.policy.default and prints the decoded fields as JSON.
        QProcess python;
        python.start(QStringLiteral(TS_TEST_PYTHON),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, json, email, email.policy\n"
                                     "m = email.message_from_bytes(sys.stdin.buffer.read(), "
                                     "policy=email.policy.default)\n"
                                     "print(json.dumps({'subject': str(m['subject']), "
                                     "'to': [a.addr_spec for a in m['to'].addresses], "
                                     "'from': m['from'].addresses[0].addr_spec, "
                                     "'date': m['date'].datetime.isoformat(), "
                                     "'body': m.get_content()}))\n")});
        QVERIFY(python.waitForStarted());
        python.write(message);
        // Closing the write channel gives the script end of input; without it,
        // sys.stdin.buffer.read() would not return.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished());
        QCOMPARE(python.exitCode(), 0);
        const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        QCOMPARE(read.value(QStringLiteral("subject")).toString(), subject);
        QCOMPARE(read.value(QStringLiteral("body")).toString(), text);
        QCOMPARE(read.value(QStringLiteral("from")).toString(), mail.from);
        // The recipients must come back in the same order as mail.to.
        QCOMPARE(read.value(QStringLiteral("to")).toVariant().toStringList(), mail.to);
        // The date must read back with its +08:00 offset, not converted to another zone.
        QCOMPARE(read.value(QStringLiteral("date")).toString(),
                 QStringLiteral("2025-12-13T12:26:40+08:00"));
    }

    // Each row gives a channel kind, an HTTP status and a reply body, and expects a verdict and
    // its error text. An empty error means delivered.
    void reply_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("error");
        const int ok = int(DeliveryVerdict::Delivered), retry = int(DeliveryVerdict::Retry),
                  failed = int(DeliveryVerdict::Failed);
        const int wecom = int(ChannelKind::Wecom), ding = int(ChannelKind::Dingtalk),
                  feishu = int(ChannelKind::Feishu), hook = int(ChannelKind::Webhook);
        // A webhook is judged by its status alone: 204 with an empty body counts as delivered.
        QTest::newRow("webhook 204") << hook << 204 << QByteArray() << ok << QString();
        // A 4xx other than 429 fails outright with no retry, while status 0 (no connection) is
        // retried.
        QTest::newRow("webhook 404")
            << hook << 404 << QByteArray() << failed << "Webhook 拒绝了消息：HTTP 状态 404";
        QTest::newRow("no connection")
            << hook << 0 << QByteArray() << retry << "Webhook 发送失败：无法连接";
        // 5xx and 429 are retried for the robot kinds too.
        QTest::newRow("server error")
            << wecom << 502 << QByteArray() << retry << "企业微信 发送失败：HTTP 状态 502";
        QTest::newRow("too many requests")
            << ding << 429 << QByteArray() << retry << "钉钉 发送失败：HTTP 状态 429";
        // For robots, a 200 status is not enough: the body's errcode must be 0.
        QTest::newRow("wecom ok") << wecom << 200 << QByteArray(R"({"errcode":0,"errmsg":"ok"})")
                                  << ok << QString();
        // errcode 45009 means rate limiting and is retried. Other non-zero codes fail, quoting
        // errcode and errmsg.
        QTest::newRow("wecom rate limit")
            << wecom << 200 << QByteArray(R"({"errcode":45009,"errmsg":"api freq out of limit"})")
            << retry << "企业微信 限流（errcode 45009）";
        QTest::newRow("wecom refused key")
            << wecom << 200 << QByteArray(R"({"errcode":93000,"errmsg":"invalid webhook url"})")
            << failed << "企业微信 拒绝了消息（errcode 93000：invalid webhook url）";
        // A 200 whose body has no errcode fails rather than counting as delivered.
        QTest::newRow("wecom 200 without errcode")
            << wecom << 200 << QByteArray("<html>ok</html>") << failed
            << "企业微信 的回复中没有 errcode，无法确认已送达";
        QTest::newRow("dingtalk ok")
            << ding << 200 << QByteArray(R"({"errcode":0})") << ok << QString();
        QTest::newRow("dingtalk rate limit") << ding << 200 << QByteArray(R"({"errcode":130101})")
                                             << retry << "钉钉 限流（errcode 130101）";
        // The \r\n in errmsg comes out as two spaces, keeping the error text on one line.
        QTest::newRow("dingtalk bad signature")
            << ding << 200
            << QByteArray("{\"errcode\":310000,\"errmsg\":\"sign not match\\r\\nx\"}") << failed
            << "钉钉 拒绝了消息（errcode 310000：sign not match  x）";
        QTest::newRow("feishu ok")
            << feishu << 200 << QByteArray(R"({"code":0,"msg":"success"})") << ok << QString();
        QTest::newRow("feishu rate limit") << feishu << 200 << QByteArray(R"({"code":11232})")
                                           << retry << "飞书 限流（code 11232）";
        QTest::newRow("feishu bad signature")
            << feishu << 200 << QByteArray(R"({"code":19021,"msg":"sign match fail"})") << failed
            << "飞书 拒绝了消息（code 19021：sign match fail）";
        // Feishu is read by "code" only; a body that carries just errcode 0 fails for lack of
        // code.
        QTest::newRow("feishu errcode is not its code")
            << feishu << 200 << QByteArray(R"({"errcode":0})") << failed
            << "飞书 的回复中没有 code，无法确认已送达";
    }
    void reply() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, verdict);
        QFETCH(QString, error);
        const DeliveryOutcome got = CheckChannelReply(ChannelKind(kind), status, body);
        QCOMPARE(int(got.verdict), verdict);
        QCOMPARE(got.error, error);
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstWatchMessages)
#include "tst_watchmessages.moc"
