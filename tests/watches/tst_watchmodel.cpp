// The watch list's model: the checks a watch and a channel pass, bands typed by the user, the
// JSON forms and the masked channel listing.

#include "watches/watch.h"
#include "watchfixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace ts;

namespace {

using watchtest::chan;

Watch currencyWatch() {
    Watch w;
    w.name = QStringLiteral("金币");
    w.game = QStringLiteral("问道");
    w.region = QStringLiteral("电信区");
    w.server = QStringLiteral("一区");
    w.type = QStringLiteral("游戏币");
    w.bands.unitAbove = 1000;
    return w;
}

QVector<Channel> twoChannels() {
    Channel a = chan(QStringLiteral("桌面"), ChannelKind::Desktop);
    Channel b = chan(QStringLiteral("team"), ChannelKind::Wecom,
                     QStringLiteral("https://robot.example/send?key=abc"));
    return {a, b};
}

} // namespace

class TstWatchModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void watchRefusal_data() {
        QTest::addColumn<Watch>("watch");
        QTest::addColumn<QString>("refusal"); // empty: accepted

        const Watch ok = currencyWatch();
        QTest::newRow("unit band only") << ok << QString();
        Watch w = ok;
        w.notify = {QStringLiteral("team"), QStringLiteral("桌面")};
        QTest::newRow("known channels") << w << QString();
        w = ok;
        w.bands = {};
        QTest::newRow("no band")
            << w
            << "监控 金币 "
               "没有任何价格区间或行情规则，请至少设置单价或价格的一个上限或下限，或一条行情规则。";
        w = ok;
        w.type = QStringLiteral("装备");
        QTest::newRow("unit band on goods")
            << w << "单价区间只适用于 游戏币，装备 只能设置价格区间。";
        w.bands = {};
        w.bands.priceBelow = 500;
        QTest::newRow("price band on goods") << w << QString();
        w = ok;
        w.intervalSeconds = 4;
        QTest::newRow("interval under 5 s") << w << "检查间隔至少 5 秒（现为 4 秒）。";
        w.intervalSeconds = 5;
        QTest::newRow("interval of 5 s") << w << QString();
        w = ok;
        w.cooldownSeconds = -1;
        QTest::newRow("negative cooldown") << w << "冷却时间不能为负数。";
        w = ok;
        w.notify = {QStringLiteral("phone")};
        QTest::newRow("unknown channel lists the known ones")
            << w << "没有名为 phone 的通知渠道（已有：桌面、team）。";
        w = ok;
        w.server.clear();
        QTest::newRow("no server") << w << "监控 金币 需要游戏、区、服和商品类型。";
        w = ok;
        w.name = QStringLiteral("  ");
        QTest::newRow("blank name") << w << "监控的名称不能为空。";
        w = ok;
        w.bands.priceBelow = 100;
        w.bands.priceAbove = 100;
        QTest::newRow("price band with no room")
            << w << "价格小于 100 且大于 100：没有价格能落在这个区间内。";
        w.bands.priceBelow = 100.000001;
        QTest::newRow("price band with a little room") << w << QString();
        w = ok;
        w.bands.unitBelow = 900;
        QTest::newRow("unit band upside down")
            << w << "单价小于 900 且大于 1000：没有单价能落在这个区间内。";

        // New-game watches: no entry or bands; an hour at least, 1..20 pages.
        Watch n = NewGameWatch(QStringLiteral("新游"));
        QTest::newRow("new games, defaults") << n << QString();
        n.volumeAbove = 0;
        n.pages = 20;
        n.intervalSeconds = 3600;
        n.notify = {QStringLiteral("team")};
        QTest::newRow("new games, bounds") << n << QString();
        n.intervalSeconds = 3599;
        QTest::newRow("new games, interval under an hour")
            << n << "新游戏监控的检查间隔至少 3600 秒（1 小时，现为 3599 秒）。";
        n = NewGameWatch(QStringLiteral("新游"));
        n.pages = 0;
        QTest::newRow("new games, no page")
            << n << "新游戏监控读取的测试表页数应在 1 到 20 之间（现为 0）。";
        n.pages = 21;
        QTest::newRow("new games, 21 pages")
            << n << "新游戏监控读取的测试表页数应在 1 到 20 之间（现为 21）。";
        n = NewGameWatch(QStringLiteral("新游"));
        n.volumeAbove = -0.5;
        QTest::newRow("new games, negative volume")
            << n << "交易量的界限不能为负数，且必须是有限的数。";
        n = NewGameWatch(QStringLiteral("新游"));
        n.notify = {QStringLiteral("phone")};
        QTest::newRow("new games, unknown channel")
            << n << "没有名为 phone 的通知渠道（已有：桌面、team）。";
        n = NewGameWatch(QStringLiteral(" "));
        QTest::newRow("new games, blank name") << n << "监控的名称不能为空。";
    }
    void watchRefusal() {
        QFETCH(Watch, watch);
        QFETCH(QString, refusal);
        QCOMPARE(WatchRefusal(watch, twoChannels()), refusal);
    }

    void noChannelsYet() {
        Watch w = currencyWatch();
        w.notify = {QStringLiteral("phone")};
        QCOMPARE(WatchRefusal(w, {}),
                 QStringLiteral("没有名为 phone 的通知渠道（还没有任何通知渠道）。"));
    }

    void channelRefusal_data() {
        QTest::addColumn<Channel>("channel");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("desktop") << chan(QStringLiteral("d"), ChannelKind::Desktop) << QString();
        QTest::newRow("webhook") << chan(QStringLiteral("w"), ChannelKind::Webhook,
                                         QStringLiteral("http://127.0.0.1:8080/in"))
                                 << QString();
        QTest::newRow("robot without address") << chan(QStringLiteral("r"), ChannelKind::Dingtalk)
                                               << "通知渠道 r（dingtalk）需要地址（--url）。";
        QTest::newRow("robot on ftp")
            << chan(QStringLiteral("r"), ChannelKind::Feishu, QStringLiteral("ftp://x/y"))
            << "通知渠道 r 的地址只能是 http:// 或 https:// 地址。";
        QTest::newRow("address with a line break")
            << chan(QStringLiteral("r"), ChannelKind::Webhook,
                    QStringLiteral("http://x/a\r\nHost: y"))
            << "通知渠道 r 的地址只能是 http:// 或 https:// 地址。";
        Channel mail = chan(QStringLiteral("m"), ChannelKind::Email,
                            QStringLiteral("smtp://mail.example:587"));
        mail.from = QStringLiteral("a@example.com");
        mail.to = {QStringLiteral("b@example.com")};
        QTest::newRow("email") << mail << QString();
        Channel c = mail;
        c.url = QStringLiteral("http://mail.example");
        QTest::newRow("email over http")
            << c << "邮件渠道 m 的地址应为 smtp://（要求 STARTTLS）或 smtps:// 邮件服务器地址。";
        c = mail;
        c.to.clear();
        QTest::newRow("email without recipient") << c << "邮件渠道 m 至少需要一个收件人（--to）。";
        c = mail;
        c.from.clear();
        QTest::newRow("email without sender") << c << "邮件渠道 m 需要发件人（--from）。";
        c = mail;
        c.to << QStringLiteral("x@example.com\r\nBcc: y@example.com");
        QTest::newRow("recipient with a line break")
            << c << "邮件渠道 m 的收件人“x@example.com\r\nBcc: y@example.com”无效。";

        Channel push = chan(QStringLiteral("p"), ChannelKind::PushPlus,
                            DefaultPushServiceUrl(ChannelKind::PushPlus));
        push.key = QStringLiteral("0123abcd");
        QTest::newRow("pushplus") << push << QString();
        c = push;
        c.key.clear();
        QTest::newRow("pushplus without token")
            << c << "通知渠道 p（pushplus）需要密钥（--token）。";
        c = push;
        c.kind = ChannelKind::ServerChan;
        c.key = QStringLiteral("SCT1/../x");
        QTest::newRow("serverchan key with a slash")
            << c << "通知渠道 p 的密钥（--key）含空格、斜杠或控制字符。";
        c = push;
        c.url = QStringLiteral("file:///etc/passwd");
        QTest::newRow("push to a file")
            << c << "通知渠道 p 的地址只能是 http:// 或 https:// 地址。";
        c = push;
        c.kind = ChannelKind::WxPusher;
        QTest::newRow("wxpusher nobody")
            << c << "WxPusher 渠道 p 至少需要一个用户（--uid）或主题（--topic）。";
        c.topics = {QStringLiteral("12a")};
        QTest::newRow("wxpusher topic not a number")
            << c << "WxPusher 渠道 p 的主题“12a”应为数字。";
        c.topics = {QStringLiteral("12")};
        QTest::newRow("wxpusher topic") << c << QString();
        Channel apprise = chan(QStringLiteral("a"), ChannelKind::Apprise);
        QTest::newRow("apprise without url")
            << apprise << "Apprise 渠道 a 至少需要一个 Apprise 地址（--url）。";
        apprise.urls = {QStringLiteral("tgram://1:x/2"), QStringLiteral("ntfys://topic extra")};
        QTest::newRow("apprise url with a space")
            << apprise
            << "Apprise 渠道 a 的地址应为 scheme://… 形式（如 tgram://、ntfys://、json://），且不含"
               "空格或控制字符。";
        apprise.urls.removeLast();
        QTest::newRow("apprise") << apprise << QString();
    }
    void channelRefusal() {
        QFETCH(Channel, channel);
        QFETCH(QString, refusal);
        QCOMPARE(ChannelRefusal(channel), refusal);
    }

    void band_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("set");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("empty") << "" << false << 0.0 << QString();
        QTest::newRow("blank") << "  " << false << 0.0 << QString();
        QTest::newRow("number") << "12.5" << true << 12.5 << QString();
        QTest::newRow("full-width") << "１２．５" << true << 12.5 << QString();
        QTest::newRow("word") << "abc" << false << 0.0
                              << "“单价小于”中的“abc”不是一个数，请填写一个数或留空。";
        QTest::newRow("number then word")
            << "12元" << false << 0.0 << "“单价小于”中的“12元”不是一个数，请填写一个数或留空。";
    }
    void band() {
        QFETCH(QString, text);
        QFETCH(bool, set);
        QFETCH(double, value);
        QFETCH(QString, refusal);
        std::optional<double> band = 7.0;
        QCOMPARE(ParseWatchBand(QStringLiteral("单价小于"), text, &band), refusal);
        QCOMPARE(band.has_value(), set);
        if (set)
            QCOMPARE(*band, value);
    }

    // The form `watches list --json` shows: absent bands and title_has are null.
    void watchJson() {
        Watch w = currencyWatch();
        w.notify = {QStringLiteral("team")};
        QCOMPARE(QJsonDocument(WatchToJson(w)).toJson(QJsonDocument::Compact),
                 QByteArray("{\"cooldown\":1800,\"enabled\":true,\"game\":\"问道\",\"interval\":60,"
                            "\"name\":\"金币\",\"notify\":[\"team\"],\"once\":false,"
                            "\"price_above\":null,\"price_below\":null,\"region\":\"电信区\","
                            "\"server\":\"一区\",\"title_has\":null,\"type\":\"游戏币\","
                            "\"unit_above\":1000,\"unit_below\":null}"));
        w.titleHas = QStringLiteral("金");
        w.bands.priceBelow = 99.5;
        w.once = true;
        w.enabled = false;
        Watch back;
        QString error;
        QVERIFY(WatchFromJson(WatchToJson(w), &back, &error));
        QCOMPARE(back, w);
    }

    // A new-game watch's form: "kind" first among its own keys, none of the market's.
    void newGameWatchJson() {
        Watch w = NewGameWatch(QStringLiteral("新游"));
        QCOMPARE(QJsonDocument(WatchToJson(w)).toJson(QJsonDocument::Compact),
                 QByteArray("{\"enabled\":true,\"interval\":21600,\"kind\":\"newgames\","
                            "\"name\":\"新游\",\"notify\":[],\"pages\":1,"
                            "\"volume_above\":null}"));
        w.pages = 3;
        w.volumeAbove = 1234.5;
        w.enabled = false;
        w.notify = {QStringLiteral("team")};
        Watch back;
        QString error;
        QVERIFY(WatchFromJson(WatchToJson(w), &back, &error));
        QCOMPARE(back, w);
        QVERIFY(back.isNewGames());
        // Only what the file holds: defaults for the rest.
        QVERIFY(WatchFromJson(QJsonDocument::fromJson(R"({"kind":"newgames","name":"x"})").object(),
                              &back, &error));
        QCOMPARE(back, NewGameWatch(QStringLiteral("x")));
        QCOMPARE(back.entryText(), QStringLiteral("17173新游戏（前1页）"));
        QCOMPARE(back.newGameTermsText(), QStringLiteral("新游戏"));
        back.volumeAbove = 50000;
        QCOMPARE(back.newGameTermsText(), QStringLiteral("新游戏；交易量超过 50000"));
    }

    void watchJsonErrors_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("no name") << QByteArray(
                                        R"({"game":"a","region":"b","server":"c","type":"d"})")
                                 << "缺少“name”";
        QTest::newRow("band as text")
            << QByteArray(
                   R"({"name":"n","game":"a","region":"b","server":"c","type":"d","price_below":"5"})")
            << "“price_below”应为数字或 null";
        QTest::newRow("fractional interval")
            << QByteArray(
                   R"({"name":"n","game":"a","region":"b","server":"c","type":"d","interval":7.5})")
            << "“interval”应为整数";
        QTest::newRow("unknown kind")
            << QByteArray(R"({"kind":"radio","name":"n"})") << "未知的监控类型“radio”";
        QTest::newRow("pages as text")
            << QByteArray(R"({"kind":"newgames","name":"n","pages":"2"})") << "“pages”应为整数";
        QTest::newRow("volume as text")
            << QByteArray(R"({"kind":"newgames","name":"n","volume_above":"5"})")
            << "“volume_above”应为数字或 null";
        QTest::newRow("new games without name")
            << QByteArray(R"({"kind":"newgames"})") << "缺少“name”";
        QTest::newRow("notify not a list")
            << QByteArray(
                   R"({"name":"n","game":"a","region":"b","server":"c","type":"d","notify":"x"})")
            << "“notify”应为文字列表";
    }
    void watchJsonErrors() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        Watch w;
        QString got;
        QVERIFY(!WatchFromJson(QJsonDocument::fromJson(json).object(), &w, &got));
        QCOMPARE(got, error);
    }

    void channelJsonRoundTrip() {
        Channel c =
            chan(QStringLiteral("m"), ChannelKind::Email, QStringLiteral("smtps://mail.example"));
        c.secret = QStringLiteral("s");
        c.from = QStringLiteral("a@example.com");
        c.to = {QStringLiteral("b@example.com"), QStringLiteral("c@example.com")};
        c.user = QStringLiteral("a");
        c.password = QStringLiteral("pw");
        c.caFile = QStringLiteral("/etc/ca.pem");
        Channel back;
        QString error;
        QVERIFY(ChannelFromJson(ChannelToJson(c), &back, &error));
        QCOMPARE(back, c);
        Channel wx = chan(QStringLiteral("wx"), ChannelKind::WxPusher,
                          QStringLiteral("https://wx.example/send"));
        wx.key = QStringLiteral("AT_1");
        wx.uids = {QStringLiteral("UID_1"), QStringLiteral("UID_2")};
        wx.topics = {QStringLiteral("7")};
        QVERIFY(ChannelFromJson(ChannelToJson(wx), &back, &error));
        QCOMPARE(back, wx);
        Channel apprise = chan(QStringLiteral("a"), ChannelKind::Apprise);
        apprise.urls = {QStringLiteral("tgram://1:x/2"), QStringLiteral("ntfys://t")};
        QVERIFY(ChannelFromJson(ChannelToJson(apprise), &back, &error));
        QCOMPARE(back, apprise);
        // A push channel written without its address posts to the public service.
        QJsonObject bare = ChannelToJson(wx);
        bare.remove(QStringLiteral("url"));
        QVERIFY(ChannelFromJson(bare, &back, &error));
        QCOMPARE(back.url, QStringLiteral("https://wxpusher.zjiecode.com/api/send/message"));
        QJsonObject bad = ChannelToJson(c);
        bad[QStringLiteral("kind")] = QStringLiteral("pager");
        QVERIFY(!ChannelFromJson(bad, &back, &error));
        QCOMPARE(error, QStringLiteral("未知的渠道类型“pager”"));
    }

    // `channels list --json`: the address with keys and tokens as ***, no secret or password.
    void listing_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wecom key")
            << int(ChannelKind::Wecom) << "https://qy.example/cgi-bin/webhook/send?key=693a-91f6"
            << "https://qy.example/cgi-bin/webhook/send?key=***";
        QTest::newRow("dingtalk token")
            << int(ChannelKind::Dingtalk) << "https://oapi.example/robot/send?access_token=5f1e&x=1"
            << "https://oapi.example/robot/send?access_token=***&x=1";
        QTest::newRow("feishu hook token")
            << int(ChannelKind::Feishu) << "https://open.example/open-apis/bot/v2/hook/0c3e-77aa"
            << "https://open.example/open-apis/bot/v2/hook/***";
        QTest::newRow("password in the address")
            << int(ChannelKind::Webhook) << "https://me:hunter2@hooks.example/in?token=t1"
            << "https://me:***@hooks.example/in?token=***";
        QTest::newRow("plain webhook") << int(ChannelKind::Webhook) << "http://127.0.0.1:9/in"
                                       << "http://127.0.0.1:9/in";
        QTest::newRow("bark key kept out") << int(ChannelKind::Bark) << "https://api.day.app"
                                           << "https://api.day.app";
        QTest::newRow("apprise urls as schemes")
            << int(ChannelKind::Apprise) << "tgram://123:ABChunter/9 ntfys://hunterTopic"
            << "tgram://***, ntfys://***";
    }
    void listing() {
        QFETCH(int, kind);
        QFETCH(QString, url);
        QFETCH(QString, shown);
        Channel c =
            chan(QStringLiteral("c"), ChannelKind(kind), url, QStringLiteral("SEC-hunter3"));
        c.password = QStringLiteral("PW-hunter4");
        c.key = QStringLiteral("KEY-hunter5");
        if (c.kind == ChannelKind::Apprise)
            c.urls = url.split(u' '), c.url.clear();
        const QByteArray listed = QJsonDocument(ChannelListingJson(c)).toJson();
        QCOMPARE(ChannelListingJson(c).value(QStringLiteral("url")).toString(), shown);
        QVERIFY(!listed.contains("hunter"));
        QCOMPARE(
            ChannelListingJson(c).keys(),
            (QStringList{QStringLiteral("kind"), QStringLiteral("name"), QStringLiteral("url")}));
    }
};

QTEST_GUILESS_MAIN(TstWatchModel)
#include "tst_watchmodel.moc"
