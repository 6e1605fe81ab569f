// tallyscope-cli channels … and watches … against a watches file and the fixture catalogue
// (tradefixtures.h: 暗夜纪元, 幻想大陆 / 电信一区 / 青龙, types 游戏币 and 装备): exit codes, what
// is printed, the JSON documents, what the file holds afterwards, and the sample list of --demo.

#include "fixtureserver.h"
#include "tradefixtures.h"
#include "watches/watchfile.h"
#include "watchfixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ts;
using watchtest::chan;

namespace {

// Secrets of the sample list: none of them may ever be printed.
const QStringList kSecrets = {"HOOKKEY123",   "DINGTOKEN",  "DINGSECRET", "URLPASS",
                              "MAILPASSWORD", "PUSHTOKEN1", "BOTTOKEN99"};

struct Run {
    int exitCode = -1; // -1: did not start or end in time; 77: could not drop root's rights
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QStringList names(const QJsonArray& items) {
    QStringList n;
    for (const QJsonValue& v : items)
        n << v.toObject()["name"].toString();
    return n;
}

// hook (webhook), ding (dingtalk with a secret), mail (email with a password); 金币 on
// 幻想大陆/电信一区/青龙/游戏币 notifying hook, and 装备, paused, notifying ding.
WatchList sampleList(const QString& hookBase) {
    WatchList list;
    list.channels << chan("hook", ChannelKind::Webhook, hookBase + "/hook?key=HOOKKEY123")
                  << chan("ding", ChannelKind::Dingtalk,
                          "https://oapi.dingtalk.com/robot/send?access_token=DINGTOKEN",
                          "DINGSECRET");
    Channel mail = chan("mail", ChannelKind::Email, "smtps://user:URLPASS@mail.example.com");
    mail.from = "me@example.com";
    mail.to = {"you@example.com"};
    mail.user = "user";
    mail.password = "MAILPASSWORD";
    list.channels << mail;

    Watch gold;
    gold.name = "金币";
    gold.game = "幻想大陆";
    gold.region = "电信一区";
    gold.server = "青龙";
    gold.type = "游戏币";
    gold.bands.unitBelow = 0.01;
    gold.notify = {"hook"};
    list.watches << gold;
    Watch gear = gold;
    gear.name = "装备";
    gear.type = "装备";
    gear.bands = {};
    gear.bands.priceBelow = 100;
    gear.titleHas = "宝刀";
    gear.intervalSeconds = 120;
    gear.enabled = false;
    gear.notify = {"ding"};
    list.watches << gear;
    return list;
}

} // namespace

class TstCliWatches : public QObject {
    Q_OBJECT

    tstest::FixtureServer m_server;
    QTemporaryDir m_dir;
    QString m_sites;

    // Runs the program with the watches file `watches`. `unprivileged`: as root, the program
    // runs without root's rights over files (exit 77 when they could not be dropped).
    Run run(const QString& watches, const QStringList& args, bool unprivileged = false,
            const QStringList& global = {}) {
        QProcess p;
        QStringList all = global.isEmpty() ? QStringList{"--sites", m_sites} : global;
        all << "--no-history";
        if (!watches.isEmpty())
            all << "--watches" << watches;
        if (unprivileged && ::geteuid() == 0)
            p.setChildProcessModifier([] {
                // Root keeps no capabilities across exec: permission bits apply to it.
                if (::prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED) != 0)
                    ::_exit(77);
            });
        p.start(QStringLiteral(TS_CLI_PATH), all + args);
        if (!p.waitForFinished(60000))
            return {};
        const Run r{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
        for (const QString& secret : kSecrets)
            if (r.out.contains(secret.toUtf8()) || r.err.contains(secret.toUtf8()))
                qWarning("printed the secret %s", qPrintable(secret));
        return r;
    }

    static bool printsSecret(const Run& r) {
        for (const QString& secret : kSecrets)
            if (r.out.contains(secret.toUtf8()) || r.err.contains(secret.toUtf8()))
                return true;
        return false;
    }

    QString sampleFile(QTemporaryDir& dir) {
        const QString path = dir.filePath("watches.json");
        const QString error = WriteWatchFile(path, sampleList(m_server.baseUrl()));
        return error.isEmpty() ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        tradetest::serveCatalogue(m_server);
        m_server.serve("/hook", tstest::FixtureReply{});
        QVERIFY(m_server.start());
        m_sites = m_dir.filePath("sites.ini");
        QVERIFY(writeBytes(
            m_sites, QStringLiteral("[sites]\ndd373 = %1\n").arg(m_server.baseUrl()).toUtf8()));
    }

    // One command on the sample list: its exit code, what it prints, and the list afterwards.
    // A command that fails leaves the file's bytes as they were.
    void commands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outHas");
        QTest::addColumn<QString>("errHas");
        QTest::addColumn<QStringList>("channelsAfter");
        QTest::addColumn<QStringList>("watchesAfter");
        QTest::addColumn<QStringList>("pausedAfter");
        const QStringList channels{"hook", "ding", "mail"};
        const QStringList watches{"金币", "装备"};
        const QStringList paused{"装备"};
        const QString known = QStringLiteral("已有：hook、ding、mail");

        // channels
        QTest::newRow("channels add webhook")
            << QStringList{"channels",
                           "add",
                           "新",
                           "--kind",
                           "webhook",
                           "--url",
                           "https://example.com/in?token=T"}
            << 0 << "已添加通知渠道 新（webhook）"
            << "" << channels + QStringList{"新"} << watches << paused;
        QTest::newRow("channels add desktop")
            << QStringList{"channels", "add", "桌面", "--kind=desktop"} << 0
            << "已添加通知渠道 桌面"
            << "" << channels + QStringList{"桌面"} << watches << paused;
        QTest::newRow("channels add email")
            << QStringList{"channels",
                           "add",
                           "邮件2",
                           "--kind",
                           "email",
                           "--url",
                           "smtp://mail.example.com:587",
                           "--from",
                           "a@example.com",
                           "--to",
                           "b@example.com,c@example.com",
                           "--user",
                           "a",
                           "--password",
                           "pw"}
            << 0 << "已添加通知渠道 邮件2"
            << "" << channels + QStringList{"邮件2"} << watches << paused;
        QTest::newRow("channels add twice")
            << QStringList{"channels", "add", "hook", "--kind", "desktop"} << 2 << ""
            << "已有名为 hook 的通知渠道" << channels << watches << paused;
        QTest::newRow("channels add unknown kind")
            << QStringList{"channels", "add", "x", "--kind", "fax"} << 2 << ""
            << "未知的渠道类型“fax”，可用：desktop、webhook、wecom、dingtalk、feishu、email"
            << channels << watches << paused;
        QTest::newRow("channels add without kind")
            << QStringList{"channels", "add", "x"} << 2 << ""
            << "需要 --kind" << channels << watches << paused;
        QTest::newRow("channels add without url")
            << QStringList{"channels", "add", "x", "--kind", "wecom"} << 2 << ""
            << "--url" << channels << watches << paused;
        QTest::newRow("channels add ftp url")
            << QStringList{"channels", "add", "x", "--kind", "webhook", "--url", "ftp://x/y"} << 2
            << ""
            << "只能是 http:// 或 https://" << channels << watches << paused;
        QTest::newRow("channels add secret on webhook")
            << QStringList{"channels", "add",        "x",        "--kind", "webhook",
                           "--url",    "http://x/y", "--secret", "s"}
            << 2 << ""
            << "--secret 只适用于 dingtalk、feishu" << channels << watches << paused;
        QTest::newRow("channels add email without --to")
            << QStringList{"channels",
                           "add",
                           "x",
                           "--kind",
                           "email",
                           "--url",
                           "smtps://mail.example.com",
                           "--from",
                           "a@example.com"}
            << 2 << ""
            << "至少需要一个收件人" << channels << watches << paused;
        QTest::newRow("channels add missing ca file")
            << QStringList{"channels",
                           "add",
                           "x",
                           "--kind",
                           "email",
                           "--url",
                           "smtps://mail.example.com",
                           "--from",
                           "a@example.com",
                           "--to",
                           "b@example.com",
                           "--ca-file",
                           "/nonexistent/ca.pem"}
            << 2 << ""
            << "--ca-file" << channels << watches << paused;
        QTest::newRow("channels add url twice")
            << QStringList{"channels", "add",       "x",     "--kind",   "webhook",
                           "--url",    "http://a/", "--url", "http://b/"}
            << 2 << ""
            << "--url 只能给一次" << channels << watches << paused;
        QTest::newRow("channels add pushplus")
            << QStringList{"channels", "add", "手机", "--kind", "pushplus", "--token", "PUSHTOKEN1"}
            << 0 << "已添加通知渠道 手机（pushplus）"
            << "" << channels + QStringList{"手机"} << watches << paused;
        QTest::newRow("channels add serverchan says its limit")
            << QStringList{"channels", "add", "方糖", "--kind", "serverchan", "--key", "PUSHTOKEN1"}
            << 0 << "ServerChan 免费版每天只能发送少量消息"
            << "" << channels + QStringList{"方糖"} << watches << paused;
        QTest::newRow("channels add wxpusher")
            << QStringList{"channels",   "add",   "wx",    "--kind",  "wxpusher", "--token",
                           "PUSHTOKEN1", "--uid", "UID_1", "--topic", "42"}
            << 0 << "已添加通知渠道 wx（wxpusher）"
            << "" << channels + QStringList{"wx"} << watches << paused;
        QTest::newRow("channels add wxpusher nobody")
            << QStringList{"channels", "add", "wx", "--kind", "wxpusher", "--token", "PUSHTOKEN1"}
            << 2 << ""
            << "至少需要一个用户（--uid）或主题（--topic）" << channels << watches << paused;
        QTest::newRow("channels add wxpusher topic not a number")
            << QStringList{"channels", "add",        "wx",      "--kind", "wxpusher",
                           "--token",  "PUSHTOKEN1", "--topic", "abc"}
            << 2 << ""
            << "主题“abc”应为数字" << channels << watches << paused;
        QTest::newRow("channels add bark without key")
            << QStringList{"channels", "add", "x", "--kind", "bark"} << 2 << ""
            << "需要密钥（--key）" << channels << watches << paused;
        QTest::newRow("channels add key on pushplus")
            << QStringList{"channels", "add", "x", "--kind", "pushplus", "--key", "PUSHTOKEN1"} << 2
            << ""
            << "--key 只适用于 serverchan、bark" << channels << watches << paused;
        QTest::newRow("channels add uid on bark")
            << QStringList{"channels", "add",        "x",     "--kind", "bark",
                           "--key",    "PUSHTOKEN1", "--uid", "U"}
            << 2 << ""
            << "--uid 只适用于 wxpusher" << channels << watches << paused;
        QTest::newRow("channels add apprise without url")
            << QStringList{"channels", "add", "x", "--kind", "apprise"} << 2 << ""
            << "至少需要一个 Apprise 地址" << channels << watches << paused;
        QTest::newRow("channels remove unused")
            << QStringList{"channels", "remove", "mail"} << 0 << "已删除通知渠道 mail"
            << "" << QStringList{"hook", "ding"} << watches << paused;
        QTest::newRow("channels remove in use")
            << QStringList{"channels", "remove", "hook"} << 2 << ""
            << "通知渠道 hook 仍被监控 金币 使用" << channels << watches << paused;
        QTest::newRow("channels remove unknown")
            << QStringList{"channels", "remove", "无"} << 2 << ""
            << "没有名为 无 的通知渠道（" + known << channels << watches << paused;
        QTest::newRow("channels test unknown")
            << QStringList{"channels", "test", "无"} << 2 << ""
            << "没有名为 无 的通知渠道（" + known << channels << watches << paused;
        QTest::newRow("channels list") << QStringList{"channels", "list"} << 0 << "key=***"
                                       << "" << channels << watches << paused;
        QTest::newRow("channels unknown subcommand")
            << QStringList{"channels", "edit", "hook"} << 2 << ""
            << "未知的 channels 子命令 edit" << channels << watches << paused;

        // watches
        QTest::newRow("watches add")
            << QStringList{"watches",  "add",           "新金币",   "幻想大陆",
                           "电信一区", "青龙",          "游戏币",   "--unit-below",
                           "0.02",     "--price-above", "5",        "--title-has",
                           "金",       "--interval",    "10",       "--cooldown",
                           "60",       "--once",        "--notify", "hook",
                           "--notify", "ding"}
            << 0 << "已添加监控 新金币：幻想大陆/电信一区/青龙/游戏币，单价小于 0.02；价格大于 5"
            << "" << channels << watches + QStringList{"新金币"} << paused;
        QTest::newRow("watches add goods by price")
            << QStringList{"watches",  "add",  "刀",   "幻想大陆",
                           "电信一区", "青龙", "装备", "--price-below=50"}
            << 0 << "已添加监控 刀"
            << "" << channels << watches + QStringList{"刀"} << paused;
        QTest::newRow("watches add full-width band")
            << QStringList{"watches", "add",    "全角",         "幻想大陆", "电信一区",
                           "青龙",    "游戏币", "--unit-below", "０．０１"}
            << 0 << "单价小于 0.01"
            << "" << channels << watches + QStringList{"全角"} << paused;
        QTest::newRow("watches add unknown channel")
            << QStringList{"watches", "add",          "x",    "幻想大陆", "电信一区", "青龙",
                           "游戏币",  "--unit-below", "0.01", "--notify", "hook",     "--notify",
                           "无"}
            << 2 << ""
            << "没有名为 无 的通知渠道（" + known << channels << watches << paused;
        QTest::newRow("watches add without band")
            << QStringList{"watches", "add", "x", "幻想大陆", "电信一区", "青龙", "游戏币"} << 2
            << ""
            << "没有任何价格区间" << channels << watches << paused;
        QTest::newRow("watches add unit band on goods")
            << QStringList{"watches", "add",          "x",   "幻想大陆", "电信一区", "青龙",
                           "装备",    "--unit-below", "0.01"}
            << 2 << ""
            << "单价区间只适用于 游戏币" << channels << watches << paused;
        QTest::newRow("watches add interval 4")
            << QStringList{"watches", "add",          "x",    "幻想大陆",   "电信一区", "青龙",
                           "游戏币",  "--unit-below", "0.01", "--interval", "4"}
            << 2 << ""
            << "检查间隔至少 5 秒" << channels << watches << paused;
        QTest::newRow("watches add interval not whole")
            << QStringList{"watches", "add",          "x",    "幻想大陆",   "电信一区", "青龙",
                           "游戏币",  "--unit-below", "0.01", "--interval", "7.5"}
            << 2 << ""
            << "--interval 需要" << channels << watches << paused;
        QTest::newRow("watches add band not a number")
            << QStringList{"watches", "add",          "x",  "幻想大陆", "电信一区", "青龙",
                           "游戏币",  "--unit-below", "abc"}
            << 2 << ""
            << "“abc”不是一个数" << channels << watches << paused;
        QTest::newRow("watches add empty band")
            << QStringList{"watches", "add",          "x",    "幻想大陆",     "电信一区", "青龙",
                           "游戏币",  "--unit-below", "0.01", "--unit-above", "0.02"}
            << 2 << ""
            << "没有单价能落在这个区间内" << channels << watches << paused;
        QTest::newRow("watches add market rules")
            << QStringList{"watches", "add",       "相对",           "幻想大陆", "电信一区",
                           "青龙",    "游戏币",    "--below-median", "15",       "--baseline-days",
                           "30",      "--new-low", "--lowest-above", "0.02",     "--sales-above",
                           "5"}
            << 0
            << "已添加监控 相对：幻想大陆/电信一区/青龙/游戏币，低于 30 日中位 15%；30 日新低；"
               "最低单价升至 0.02 以上；近 1 小时成交超过 5 笔"
            << "" << channels << watches + QStringList{"相对"} << paused;
        QTest::newRow("watches add market rule alone")
            << QStringList{"watches", "add",    "卖家",           "幻想大陆", "电信一区",
                           "青龙",    "游戏币", "--lowest-above", "0.02"}
            << 0 << "最低单价升至 0.02 以上"
            << "" << channels << watches + QStringList{"卖家"} << paused;
        QTest::newRow("watches add market rule on goods")
            << QStringList{"watches",  "add",  "x",    "幻想大陆",
                           "电信一区", "青龙", "装备", "--new-low"}
            << 2 << ""
            << "行情规则（低于中位、新低、最低单价升至、成交笔数）只适用于 游戏币" << channels
            << watches << paused;
        QTest::newRow("watches add below median 100")
            << QStringList{"watches",        "add", "x", "幻想大陆", "电信一区", "青龙", "游戏币",
                           "--below-median", "100"}
            << 2 << ""
            << "低于中位的百分比应大于 0 且小于 100" << channels << watches << paused;
        QTest::newRow("watches add below median 0")
            << QStringList{"watches",        "add", "x", "幻想大陆", "电信一区", "青龙", "游戏币",
                           "--below-median", "0"}
            << 2 << ""
            << "低于中位的百分比应大于 0 且小于 100" << channels << watches << paused;
        QTest::newRow("watches add baseline days 91")
            << QStringList{"watches", "add",    "x",         "幻想大陆",        "电信一区",
                           "青龙",    "游戏币", "--new-low", "--baseline-days", "91"}
            << 2 << ""
            << "--baseline-days" << channels << watches << paused;
        QTest::newRow("watches add sales negative")
            << QStringList{"watches", "add",           "x", "幻想大陆", "电信一区", "青龙",
                           "游戏币",  "--sales-above", "-1"}
            << 2 << ""
            << "--sales-above" << channels << watches << paused;
        QTest::newRow("watches add unknown game")
            << QStringList{"watches", "add",          "x",   "无此游戏", "电信一区", "青龙",
                           "游戏币",  "--unit-below", "0.01"}
            << 2 << ""
            << "没有名为“无此游戏”的游戏。现有的游戏：暗夜纪元、幻想大陆" << channels << watches
            << paused;
        QTest::newRow("watches add unknown type")
            << QStringList{"watches", "add",           "x", "幻想大陆", "电信一区", "青龙",
                           "点卡",    "--price-below", "1"}
            << 2 << ""
            << "现有的商品类型：游戏币、装备" << channels << watches << paused;
        QTest::newRow("watches add unknown region")
            << QStringList{"watches", "add",          "x",   "幻想大陆", "网通", "青龙",
                           "游戏币",  "--unit-below", "0.01"}
            << 2 << ""
            << "现有的游戏分区：电信一区" << channels << watches << paused;
        QTest::newRow("watches add unknown server")
            << QStringList{"watches", "add",          "x",   "幻想大陆", "电信一区", "白虎",
                           "游戏币",  "--unit-below", "0.01"}
            << 2 << ""
            << "没有名为“白虎”的服务器。现有的服务器：青龙" << channels << watches << paused;
        QTest::newRow("watches add empty region")
            << QStringList{"watches", "add",          "x",   "幻想大陆", "", "青龙",
                           "游戏币",  "--unit-below", "0.01"}
            << 2 << ""
            << "需要游戏、区、服和商品类型" << channels << watches << paused;
        QTest::newRow("watches add twice")
            << QStringList{"watches", "add",    "金币",         "幻想大陆", "电信一区",
                           "青龙",    "游戏币", "--unit-below", "0.01"}
            << 2 << ""
            << "已有名为 金币 的监控" << channels << watches << paused;
        QTest::newRow("watches add four names")
            << QStringList{"watches", "add",    "幻想大陆",     "电信一区",
                           "青龙",    "游戏币", "--unit-below", "0.01"}
            << 2 << ""
            << "需要五个名称" << channels << watches << paused;
        QTest::newRow("watches add unknown option")
            << QStringList{"watches", "add",          "x",    "幻想大陆", "电信一区", "青龙",
                           "游戏币",  "--unit-below", "0.01", "--loud"}
            << 2 << ""
            << "未知的选项 --loud" << channels << watches << paused;
        QTest::newRow("watches remove")
            << QStringList{"watches", "remove", "金币"} << 0 << "已删除监控 金币"
            << "" << channels << QStringList{"装备"} << paused;
        QTest::newRow("watches remove unknown")
            << QStringList{"watches", "remove", "无"} << 2 << ""
            << "没有名为 无 的监控（已有：金币、装备）" << channels << watches << paused;
        QTest::newRow("watches pause")
            << QStringList{"watches", "pause", "金币"} << 0 << "监控 金币 已暂停"
            << "" << channels << watches << QStringList{"金币", "装备"};
        QTest::newRow("watches resume")
            << QStringList{"watches", "resume", "装备"} << 0 << "监控 装备 已恢复"
            << "" << channels << watches << QStringList{};
        QTest::newRow("watches pause unknown")
            << QStringList{"watches", "pause", "无"} << 2 << ""
            << "没有名为 无 的监控" << channels << watches << paused;
        QTest::newRow("watches list")
            << QStringList{"watches", "list"} << 0 << "装备  已暂停  幻想大陆/电信一区/青龙/装备"
            << "" << channels << watches << paused;
        QTest::newRow("watches without subcommand")
            << QStringList{"watches"} << 2 << ""
            << "watches 需要 "
               "add、add-newgames、add-mine、mine、list、remove、pause、resume、replay、"
               "digest、copy、runners 或 run"
            << channels << watches << paused;
    }

    void commands() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, outHas);
        QFETCH(QString, errHas);
        QFETCH(QStringList, channelsAfter);
        QFETCH(QStringList, watchesAfter);
        QFETCH(QStringList, pausedAfter);
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        QVERIFY(!path.isEmpty());
        const QByteArray before = readAll(path);

        const Run r = run(path, args);
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        QVERIFY2(QString::fromUtf8(r.out).contains(outHas), r.out.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(errHas), r.err.constData());
        QVERIFY(!printsSecret(r));
        if (exitCode != 0)
            QVERIFY(r.out.isEmpty());

        const WatchFileRead after = ReadWatchFile(path);
        QVERIFY2(after.ok, qPrintable(after.error));
        QStringList channels, watches, paused;
        for (const Channel& c : after.list.channels)
            channels << c.name;
        for (const Watch& w : after.list.watches) {
            watches << w.name;
            if (!w.enabled)
                paused << w.name;
        }
        QCOMPARE(channels, channelsAfter);
        QCOMPARE(watches, watchesAfter);
        QCOMPARE(paused, pausedAfter);
        if (exitCode != 0 || args.contains("list"))
            QCOMPARE(readAll(path), before);
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    // What `watches add` stores: every option in its field.
    void addStoresEveryField() {
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        const Run r = run(path, {"watches",  "add",           "新金币",   "幻想大陆",
                                 "电信一区", "青龙",          "游戏币",   "--unit-below",
                                 "0.02",     "--unit-above",  "0.001",    "--price-below",
                                 "500",      "--price-above", "5",        "--title-has",
                                 "金",       "--interval",    "10",       "--cooldown",
                                 "60",       "--once",        "--notify", "hook",
                                 "--notify", "ding",          "--notify", "hook"});
        QCOMPARE(r.exitCode, 0);
        const WatchFileRead read = ReadWatchFile(path);
        const Watch* w = read.list.watch("新金币");
        QVERIFY(w);
        QCOMPARE(w->entryText(), QStringLiteral("幻想大陆/电信一区/青龙/游戏币"));
        QCOMPARE(w->bands.unitBelow, std::optional<double>(0.02));
        QCOMPARE(w->bands.unitAbove, std::optional<double>(0.001));
        QCOMPARE(w->bands.priceBelow, std::optional<double>(500));
        QCOMPARE(w->bands.priceAbove, std::optional<double>(5));
        QCOMPARE(w->titleHas, QStringLiteral("金"));
        QCOMPARE(w->intervalSeconds, 10);
        QCOMPARE(w->cooldownSeconds, 60);
        QVERIFY(w->once);
        QVERIFY(w->enabled);
        QCOMPARE(w->notify, (QStringList{"hook", "ding"}));

        // Without options: the defaults.
        QCOMPARE(run(path, {"watches", "add", "默认", "幻想大陆", "电信一区", "青龙", "装备",
                            "--price-below", "9"})
                     .exitCode,
                 0);
        const WatchFileRead again = ReadWatchFile(path);
        const Watch* d = again.list.watch("默认");
        QVERIFY(d);
        QCOMPARE(d->intervalSeconds, kDefaultWatchIntervalSeconds);
        QCOMPARE(d->cooldownSeconds, kDefaultWatchCooldownSeconds);
        QVERIFY(!d->once && d->enabled && d->notify.isEmpty() && d->titleHas.isEmpty());
    }

    // `watches add-newgames`: what it stores (as --json prints it and the file holds it), and
    // its refusals, which leave the file as it was.
    void addNewGames_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errHas");
        QTest::addColumn<QByteArray>("watch"); // the stored watch's JSON; empty when refused

        QTest::newRow("defaults")
            << QStringList{"新游"} << 0 << ""
            << QByteArray(R"({"kind":"newgames","name":"新游","pages":1,"volume_above":null,
                              "interval":21600,"enabled":true,"notify":[]})");
        QTest::newRow("every option")
            << QStringList{"新游",       "--pages",  "3",        "--volume-above", "50000",
                           "--interval", "3600",     "--notify", "hook",           "--notify",
                           "ding",       "--notify", "hook"}
            << 0 << ""
            << QByteArray(R"({"kind":"newgames","name":"新游","pages":3,"volume_above":50000,
                              "interval":3600,"enabled":true,"notify":["hook","ding"]})");
        QTest::newRow("fractional volume, options with =")
            << QStringList{"新游", "--volume-above=1234.5", "--pages=20"} << 0 << ""
            << QByteArray(R"({"kind":"newgames","name":"新游","pages":20,"volume_above":1234.5,
                              "interval":21600,"enabled":true,"notify":[]})");
        QTest::newRow("interval below an hour") << QStringList{"新游", "--interval", "3599"} << 2
                                                << "检查间隔至少 3600 秒" << QByteArray();
        QTest::newRow("no pages") << QStringList{"新游", "--pages", "0"} << 2
                                  << "测试表页数应在 1 到 20 之间" << QByteArray();
        QTest::newRow("too many pages") << QStringList{"新游", "--pages", "21"} << 2
                                        << "测试表页数应在 1 到 20 之间" << QByteArray();
        QTest::newRow("pages not a number")
            << QStringList{"新游", "--pages", "two"} << 2 << "--pages 需要一个整数" << QByteArray();
        QTest::newRow("negative volume") << QStringList{"新游", "--volume-above", "-1"} << 2
                                         << "交易量的界限不能为负数" << QByteArray();
        QTest::newRow("volume not a number") << QStringList{"新游", "--volume-above", "many"} << 2
                                             << "“many”不是一个数" << QByteArray();
        QTest::newRow("unknown channel")
            << QStringList{"新游", "--notify", "无"} << 2
            << "没有名为 无 的通知渠道（已有：hook、ding、mail）" << QByteArray();
        QTest::newRow("name taken")
            << QStringList{"金币"} << 2 << "已有名为 金币 的监控" << QByteArray();
        QTest::newRow("no name") << QStringList{} << 2 << "需要一个监控名称" << QByteArray();
        QTest::newRow("market option") << QStringList{"新游", "--unit-below", "1"} << 2
                                       << "未知的选项 --unit-below" << QByteArray();
    }

    void addNewGames() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, errHas);
        QFETCH(QByteArray, watch);
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        QVERIFY(!path.isEmpty());
        const QByteArray before = readAll(path);

        const Run r = run(path, QStringList{"--json", "watches", "add-newgames"} + args);
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(errHas), r.err.constData());
        if (exitCode != 0) {
            QVERIFY(r.out.isEmpty());
            QCOMPARE(readAll(path), before);
            return;
        }
        const QJsonObject expected = QJsonDocument::fromJson(watch).object();
        QVERIFY(!expected.isEmpty());
        QCOMPARE(r.json(), (QJsonObject{{"watch", expected}}));
        const WatchFileRead after = ReadWatchFile(path);
        QVERIFY2(after.ok, qPrintable(after.error));
        QCOMPARE(after.list.watches.size(), 3);
        QCOMPARE(WatchToJson(after.list.watches.last()), expected);
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    // `watches add-mine`: what it stores (as --json prints it and the file holds it; "\/" keeps
    // moc from reading a comment in the raw strings), and its
    // refusals, which leave the file as it was.
    void addMine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errHas");
        QTest::addColumn<QByteArray>("watch"); // the stored watch's JSON; empty when refused
        const QStringList entry{"我的", "幻想大陆", "电信一区", "青龙", "游戏币"};
        QTest::newRow("defaults")
            << entry + QStringList{"--order", "333003-s47"} << 0 << ""
            << QByteArray(R"({"name":"我的","kind":"mine","game":"幻想大陆","region":"电信一区",
                              "server":"青龙","type":"游戏币","orders":["333003-s47"],
                              "undercut_by":0,"interval":120,"enabled":true,"notify":[]})");
        QTest::newRow("every option, addresses as typed")
            << entry + QStringList{"--order",       "https://x.test/detail/333003-s47.html",
                                   "--order",       "333004-s47",
                                   "--undercut-by", "5.5",
                                   "--interval",    "30",
                                   "--notify",      "hook"}
            << 0 << ""
            << QByteArray(R"({"name":"我的","kind":"mine","game":"幻想大陆","region":"电信一区",
                              "server":"青龙","type":"游戏币",
                              "orders":["https:\/\/x.test\/detail\/333003-s47.html","333004-s47"],
                              "undercut_by":5.5,"interval":30,"enabled":true,
                              "notify":["hook"]})");
        QTest::newRow("goods") << QStringList{"刀",   "幻想大陆", "电信一区", "青龙",
                                              "装备", "--order",  "777"}
                               << 0 << ""
                               << QByteArray(R"({"name":"刀","kind":"mine","game":"幻想大陆",
                              "region":"电信一区","server":"青龙","type":"装备","orders":["777"],
                              "undercut_by":0,"interval":120,"enabled":true,"notify":[]})");
        QTest::newRow("no order") << entry << 2 << "至少需要一个订单" << QByteArray();
        QTest::newRow("the same order in both forms")
            << entry + QStringList{"--order", "333003-s47", "--order",
                                   "https://x.test/detail/333003-s47.html"}
            << 2 << "重复" << QByteArray();
        QTest::newRow("interval 29") << entry + QStringList{"--order", "1", "--interval", "29"} << 2
                                     << "检查间隔至少 30 秒" << QByteArray();
        QTest::newRow("undercut 100") << entry + QStringList{"--order", "1", "--undercut-by", "100"}
                                      << 2 << "压价的百分比应不小于 0 且小于 100" << QByteArray();
        QTest::newRow("undercut negative")
            << entry + QStringList{"--order", "1", "--undercut-by", "-1"} << 2
            << "压价的百分比应不小于 0 且小于 100" << QByteArray();
        QTest::newRow("unknown channel") << entry + QStringList{"--order", "1", "--notify", "无"}
                                         << 2 << "没有名为 无 的通知渠道" << QByteArray();
        QTest::newRow("unknown server")
            << QStringList{"我的", "幻想大陆", "电信一区", "白虎", "游戏币", "--order", "1"} << 2
            << "没有名为“白虎”的服务器" << QByteArray();
        QTest::newRow("name taken")
            << QStringList{"金币", "幻想大陆", "电信一区", "青龙", "游戏币", "--order", "1"} << 2
            << "已有名为 金币 的监控" << QByteArray();
        QTest::newRow("four names")
            << QStringList{"幻想大陆", "电信一区", "青龙", "游戏币", "--order", "1"} << 2
            << "需要五个名称" << QByteArray();
    }

    void addMine() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, errHas);
        QFETCH(QByteArray, watch);
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        QVERIFY(!path.isEmpty());
        const QByteArray before = readAll(path);

        const Run r = run(path, QStringList{"--json", "watches", "add-mine"} + args);
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(errHas), r.err.constData());
        if (exitCode != 0) {
            QVERIFY(r.out.isEmpty());
            QCOMPARE(readAll(path), before);
            return;
        }
        const QJsonObject expected = QJsonDocument::fromJson(watch).object();
        QVERIFY(!expected.isEmpty());
        QCOMPARE(r.json(), (QJsonObject{{"watch", expected}}));
        const WatchFileRead after = ReadWatchFile(path);
        QVERIFY2(after.ok, qPrintable(after.error));
        QCOMPARE(after.list.watches.size(), 3);
        QCOMPARE(WatchToJson(after.list.watches.last()), expected);
    }

    // `watches mine NAME --add|--remove`: the set edited in either form, its refusals (the file
    // left as it was), a watch with no order left kept and listed as such, beside the market
    // watches whose JSON stays as it was; a mine watch is not replayed.
    void mineOrdersEdited() {
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        const Run before = run(path, {"--json", "watches", "list"});
        QCOMPARE(run(path, {"watches", "add-mine", "我的", "幻想大陆", "电信一区", "青龙", "游戏币",
                            "--order", "m1", "--undercut-by", "5"})
                     .exitCode,
                 0);
        const auto orders = [&] { return ReadWatchFile(path).list.watch("我的")->orders; };
        const struct {
            QStringList args;
            int exitCode;
            const char* has; // in the output (0) or the error (2)
            QStringList ordersAfter;
        } steps[] = {
            {{"--add", "https://x.test/detail/m2.html"},
             0,
             "已加入订单",
             {"m1", "https://x.test/detail/m2.html"}},
            {{"--add", "m2"},
             2,
             "已有订单 https://x.test/detail/m2.html",
             {"m1", "https://x.test/detail/m2.html"}},
            {{"--remove", "m9"},
             2,
             "没有订单 m9（已有：m1、https://x.test/detail/m2.html）",
             {"m1", "https://x.test/detail/m2.html"}},
            {{"--remove", "m2"}, 0, "我的订单 1 个；压价超过 5%", {"m1"}},
            {{"--remove", "https://y.test/detail/m1.html"}, 0, "没有订单", {}},
            {{"--remove", "m1"}, 2, "它已没有任何订单", {}},
            {{"--add", "m1", "--remove", "m2"}, 2, "--add 或 --remove 之一", {}},
            {{}, 2, "--add 或 --remove 之一", {}},
        };
        for (const auto& step : steps) {
            const QByteArray bytes = readAll(path);
            const Run r = run(path, QStringList{"watches", "mine", "我的"} + step.args);
            QVERIFY2(r.exitCode == step.exitCode, r.err.constData());
            const QByteArray& said = step.exitCode == 0 ? r.out : r.err;
            QVERIFY2(QString::fromUtf8(said).contains(QString::fromUtf8(step.has)),
                     said.constData());
            QCOMPARE(orders(), step.ordersAfter);
            if (step.exitCode != 0)
                QCOMPARE(readAll(path), bytes);
        }
        Run r = run(path, {"watches", "mine", "金币", "--add", "m1"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("不是我的订单监控")),
                 r.err.constData());

        // Kept with no order, and listed so.
        r = run(path, {"watches", "list"});
        QCOMPARE(r.exitCode, 0);
        const QString mineLine = QString::fromUtf8(r.out).split('\n').filter("我的").value(0);
        QVERIFY2(mineLine.contains(QStringLiteral("没有订单")) &&
                     mineLine.contains(QStringLiteral("120 秒")),
                 qPrintable(mineLine));
        r = run(path, {"--json", "watches", "list"});
        QJsonArray expected = before.json()["watches"].toArray();
        expected << QJsonDocument::fromJson(R"({"name":"我的","kind":"mine","game":"幻想大陆",
            "region":"电信一区","server":"青龙","type":"游戏币","orders":[],"undercut_by":5,
            "interval":120,"enabled":true,"notify":[]})")
                        .object();
        QCOMPARE(r.json(), (QJsonObject{{"watches", expected}}));

        r = run(path, {"watches", "replay", "我的"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("是我的订单监控")),
                 r.err.constData());
    }

    // A new-game watch among the market watches: listed (the market watches' JSON as before),
    // paused, resumed and removed like them.
    void newGameWatchListed() {
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        const Run before = run(path, {"--json", "watches", "list"});
        QCOMPARE(before.exitCode, 0);
        QCOMPARE(run(path, {"watches", "add-newgames", "新游", "--pages", "2", "--volume-above",
                            "50000", "--notify", "hook"})
                     .exitCode,
                 0);

        Run r = run(path, {"--json", "watches", "list"});
        QCOMPARE(r.exitCode, 0);
        QJsonArray expected = before.json()["watches"].toArray();
        expected << QJsonDocument::fromJson(R"({"kind":"newgames","name":"新游","pages":2,
            "volume_above":50000,"interval":21600,"enabled":true,"notify":["hook"]})")
                        .object();
        QCOMPARE(r.json(), (QJsonObject{{"watches", expected}}));

        r = run(path, {"watches", "list"});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[3].contains(QStringLiteral("17173新游戏（前2页）")) &&
                     lines[3].contains(QStringLiteral("新游戏；交易量超过 50000")) &&
                     lines[3].contains(QStringLiteral("21600 秒")),
                 qPrintable(lines[3]));

        r = run(path, {"--json", "watches", "pause", "新游"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json()["watch"].toObject()["enabled"], QJsonValue(false));
        QCOMPARE(r.json()["watch"].toObject()["kind"], QJsonValue("newgames"));
        QVERIFY(!ReadWatchFile(path).list.watch("新游")->enabled);
        QCOMPARE(run(path, {"watches", "resume", "新游"}).exitCode, 0);
        QVERIFY(ReadWatchFile(path).list.watch("新游")->enabled);
        QCOMPARE(run(path, {"watches", "remove", "新游"}).exitCode, 0);
        QCOMPARE(run(path, {"--json", "watches", "list"}).out, before.out);
    }

    // The JSON documents, exactly.
    void jsonDocuments() {
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        const QString base = m_server.baseUrl();

        Run r = run(path, {"--json", "watches", "list"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count('\n'), 1);
        const QJsonObject watches = QJsonDocument::fromJson(R"({"watches":[
            {"name":"金币","game":"幻想大陆","region":"电信一区","server":"青龙","type":"游戏币",
             "unit_below":0.01,"unit_above":null,"price_below":null,"price_above":null,
             "title_has":null,"interval":60,"cooldown":1800,"once":false,"enabled":true,
             "below_median":null,"baseline_days":7,"new_low":false,"lowest_above":null,
             "sales_above":null,"notify":["hook"]},
            {"name":"装备","game":"幻想大陆","region":"电信一区","server":"青龙","type":"装备",
             "unit_below":null,"unit_above":null,"price_below":100,"price_above":null,
             "title_has":"宝刀","interval":120,"cooldown":1800,"once":false,"enabled":false,
             "below_median":null,"baseline_days":7,"new_low":false,"lowest_above":null,
             "sales_above":null,"notify":["ding"]}]})")
                                        .object();
        QCOMPARE(r.json(), watches);

        r = run(path, {"channels", "list", "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject channels{
            {"channels",
             QJsonArray{
                 QJsonObject{
                     {"name", "hook"}, {"kind", "webhook"}, {"url", base + "/hook?key=***"}},
                 QJsonObject{{"name", "ding"},
                             {"kind", "dingtalk"},
                             {"url", "https://oapi.dingtalk.com/robot/send?access_token=***"}},
                 QJsonObject{{"name", "mail"},
                             {"kind", "email"},
                             {"url", "smtps://user:***@mail.example.com"}}}}};
        QCOMPARE(r.json(), channels);
        QVERIFY(!printsSecret(r));

        // The edits: the watch or channel as listed, or the name removed.
        r = run(path, {"--json", "watches", "pause", "金币"});
        QCOMPARE(r.exitCode, 0);
        QJsonObject paused = watches["watches"].toArray()[0].toObject();
        paused["enabled"] = false;
        QCOMPARE(r.json(), (QJsonObject{{"watch", paused}}));
        r = run(path, {"--json", "watches", "remove", "金币"});
        QCOMPARE(r.json(), (QJsonObject{{"removed", "金币"}}));
        r = run(path, {"--json", "channels", "add", "wx", "--kind", "wecom", "--url",
                       "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=HOOKKEY123"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json(),
                 (QJsonObject{
                     {"channel", QJsonObject{{"name", "wx"},
                                             {"kind", "wecom"},
                                             {"url", "https://qyapi.weixin.qq.com/cgi-bin/webhook/"
                                                     "send?key=***"}}}}));
        QVERIFY(!printsSecret(r));
        r = run(path, {"--json", "channels", "remove", "wx"});
        QCOMPARE(r.json(), (QJsonObject{{"removed", "wx"}}));
        r = run(path, {"--json", "watches", "add", "刀", "幻想大陆", "电信一区", "青龙", "装备",
                       "--price-below", "50"});
        QCOMPARE(r.json()["watch"].toObject()["price_below"].toDouble(), 50.0);
        QVERIFY(r.json()["watch"].toObject()["unit_below"].isNull());
    }

    // Push and apprise channels: stored with their keys, listed without them; `channels add`
    // for apprise names the program's version, or fails cleanly when it is missing.
    void pushChannelsListed() {
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        Run r = run(path, {"channels", "add", "手机", "--kind", "bark", "--key", "PUSHTOKEN1",
                           "--url", "https://bark.example.com"});
        QCOMPARE(r.exitCode, 0);
        const QStringList urls{"tgram://BOTTOKEN99/123", "json://127.0.0.1:9/in"};
        const QStringList appriseArgs{"channels", "add",   "到处",  "--kind", "apprise",
                                      "--url",    urls[0], "--url", urls[1]};
        {
            QTemporaryDir empty;
            const QByteArray pathEnv = qgetenv("PATH");
            qputenv("PATH", empty.path().toLocal8Bit());
            r = run(path, appriseArgs);
            qputenv("PATH", pathEnv);
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("未安装 apprise")),
                     r.err.constData());
            QVERIFY(r.out.isEmpty());
        }
        const bool haveApprise = !QStandardPaths::findExecutable("apprise").isEmpty();
        if (haveApprise) {
            r = run(path, appriseArgs);
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("apprise 版本 ")),
                     r.out.constData());
        }
        r = run(path, {"--json", "channels", "list"});
        QCOMPARE(r.exitCode, 0);
        QJsonArray listed{
            QJsonObject{{"name", "手机"}, {"kind", "bark"}, {"url", "https://bark.example.com"}}};
        if (haveApprise)
            listed << QJsonObject{
                {"name", "到处"}, {"kind", "apprise"}, {"url", "tgram://***, json://***"}};
        QCOMPARE(r.json(), (QJsonObject{{"channels", listed}}));
        r = run(path, {"channels", "list"});
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("密钥 ***")));
        QVERIFY(!printsSecret(r));
        // The file keeps what the delivery needs.
        const WatchFileRead stored = ReadWatchFile(path);
        QVERIFY(stored.ok);
        QCOMPARE(stored.list.channels.value(0).key, QStringLiteral("PUSHTOKEN1"));
        if (haveApprise)
            QCOMPARE(stored.list.channels.value(1).urls, urls);
    }

    // The text listings: aligned columns, secrets as ***.
    void textListings() {
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        Run r = run(path, {"channels", "list"});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(QStringLiteral("名称  类型      地址")));
        QVERIFY(lines[1].contains(m_server.baseUrl() + "/hook?key=***"));
        QVERIFY(lines[2].contains("access_token=***") &&
                lines[2].endsWith(QStringLiteral("密钥 ***")));
        QVERIFY(lines[3].contains("smtps://user:***@mail.example.com"));
        QVERIFY(lines[3].contains(QStringLiteral("密码 ***")));
        QVERIFY(lines[3].contains(QStringLiteral("收件人 you@example.com")));
        QVERIFY(!printsSecret(r));

        r = run(path, {"watches", "list"});
        QCOMPARE(r.exitCode, 0);
        const QStringList w = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(w.size(), 3);
        QVERIFY(w[0].startsWith(QStringLiteral("名称  状态    游戏/分区/服务器/类型")));
        QVERIFY2(w[1].startsWith(
                     QStringLiteral("金币  启用    幻想大陆/电信一区/青龙/游戏币  单价小于 0.01")),
                 qPrintable(w[1]));
        QVERIFY(w[2].contains(QStringLiteral("价格小于 100")) &&
                w[2].contains(QStringLiteral("宝刀")) && w[2].contains(QStringLiteral("120 秒")));

        // An empty list says how to fill it.
        const QString none = dir.filePath("none.json");
        r = run(none, {"watches", "list"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("还没有任何监控")));
        r = run(none, {"--json", "channels", "list"});
        QCOMPARE(r.json(), (QJsonObject{{"channels", QJsonArray{}}}));
        QVERIFY(!QFile::exists(none)); // listing writes nothing
    }

    // The first edit creates the file (and its folders), readable by its owner only.
    void addCreatesPrivateFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/folder/watches.json");
        const Run r = run(path, {"channels", "add", "h", "--kind", "webhook", "--url",
                                 "https://example.com/hook?key=HOOKKEY123"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!printsSecret(r));
        QCOMPARE(modeOf(path), mode_t(0600));
        QVERIFY(readAll(path).contains("HOOKKEY123")); // the file keeps the secret itself
        QVERIFY(!QFile::exists(path + ".edit-lock"));
    }

    // A file that cannot be read, is not a watch list or is newer: every command reports it
    // (exit 1) with the reader's message and leaves it as it is.
    void fileErrors_data() {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("errHas");
        const QList<QPair<QString, QString>> problems = {{"newer", "比本程序支持的版本 1 新"},
                                                         {"not json", "不是有效的 JSON"},
                                                         {"folder", "这是一个文件夹"},
                                                         {"unreadable", "无法读取监控列表"}};
        const QList<QPair<const char*, QStringList>> commands = {
            {"watches list", {"watches", "list"}},
            {"channels list", {"channels", "list"}},
            {"channels add", {"channels", "add", "x", "--kind", "desktop"}},
            {"channels remove", {"channels", "remove", "hook"}},
            {"channels test", {"channels", "test", "hook"}},
            {"watches add",
             {"watches", "add", "x", "幻想大陆", "电信一区", "青龙", "游戏币", "--unit-below",
              "1"}},
            {"watches remove", {"watches", "remove", "金币"}},
            {"watches pause", {"watches", "pause", "金币"}},
            {"watches resume", {"watches", "resume", "装备"}}};
        for (const auto& [problem, errHas] : problems)
            for (const auto& [name, args] : commands)
                QTest::addRow("%s: %s", qPrintable(problem), name) << problem << args << errHas;
    }

    void fileErrors() {
        QFETCH(QString, problem);
        QFETCH(QStringList, args);
        QFETCH(QString, errHas);
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        QByteArray bytes = WatchFileBytes(sampleList(m_server.baseUrl()));
        if (problem == "newer")
            bytes.replace("\"version\": 1", "\"version\": 2");
        else if (problem == "not json")
            bytes.chop(3);
        if (problem == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(writeBytes(path, bytes));
        }
        if (problem == "unreadable")
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));

        const Run r = run(path, args, problem == "unreadable");
        if (r.exitCode == 77)
            QSKIP("cannot drop root's file rights for the program here");
        QVERIFY2(r.exitCode == 1, r.err.constData());
        QVERIFY(r.out.isEmpty());
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("无法读取监控列表 ") + path),
                 r.err.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(errHas), r.err.constData());
        QVERIFY(!printsSecret(r));

        if (problem == "folder") {
            QVERIFY(QFileInfo(path).isDir());
        } else {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QCOMPARE(readAll(path), bytes);
        }
    }

    // `channels test`: one message through the channel's delivery; exit 0 and "delivered" when
    // it arrived, else exit 1 and "delivery_failed" with the reason.
    void channelTest() {
        QTemporaryDir dir;
        WatchList list = sampleList(m_server.baseUrl());
        list.channels << chan("missing", ChannelKind::Webhook,
                              m_server.baseUrl() + "/no-such-path");
        const QString path = dir.filePath("watches.json");
        QVERIFY(WriteWatchFile(path, list).isEmpty());

        // A path the fixture server does not know: refused, never delivered.
        Run r = run(path, {"--json", "channels", "test", "missing"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out.count('\n'), 1);
        QJsonObject event = r.json();
        QCOMPARE(event.keys(), (QStringList{"channel", "error", "event"}));
        QCOMPARE(event["event"].toString(), QStringLiteral("delivery_failed"));
        QCOMPARE(event["channel"].toString(), QStringLiteral("missing"));
        QVERIFY(!event["error"].toString().isEmpty());
        r = run(path, {"channels", "test", "missing"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(
            QString::fromUtf8(r.out).startsWith(QStringLiteral("测试通知未能送达通知渠道 missing")),
            r.out.constData());

        // The fixture's /hook answers 200: delivered once the channels deliver (until then the
        // placeholder delivery fails every message); either way the document fits the exit code.
        r = run(path, {"--json", "channels", "test", "hook"});
        event = r.json();
        QVERIFY(!printsSecret(r));
        if (r.exitCode == 0) {
            QCOMPARE(event.keys(), (QStringList{"attempts", "channel", "event"}));
            QCOMPARE(event["event"].toString(), QStringLiteral("delivered"));
            QCOMPARE(event["attempts"].toInt(), 1);
        } else {
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(event["event"].toString(), QStringLiteral("delivery_failed"));
        }
        QCOMPARE(event["channel"].toString(), QStringLiteral("hook"));
    }

    // --demo without --watches: the demo's own list in the cache folder, pointed at this run's
    // market, kept with the user's edits from run to run; the user's own list is not touched.
    void demoList() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        const auto demo = [&env](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TS_CLI_PATH), QStringList{"--demo", "--no-history"} + args);
            if (!p.waitForFinished(60000))
                return Run{};
            return Run{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
        };
        static const QRegularExpression hookUrl("^http://127\\.0\\.0\\.1:[0-9]+/webhook$");

        Run r = demo({"--json", "watches", "list"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonArray watches = r.json()["watches"].toArray();
        QCOMPARE(names(watches),
                 (QStringList{"永夜城金币", "永夜城装备", "永夜城金币低于中位", "星落谷我的订单"}));
        // With apprise installed the alerting watch tells 示例Apprise too.
        const bool apprise = !QStandardPaths::findExecutable("apprise").isEmpty();
        QCOMPARE(watches[0]["notify"].toArray(),
                 apprise ? QJsonArray({"示例Webhook", "示例Apprise"}) : QJsonArray{"示例Webhook"});
        QCOMPARE(watches[1]["notify"].toArray(), QJsonArray{"示例Webhook"});
        for (const QJsonValue& w : watches) {
            QCOMPARE(w["interval"].toInt(), 30);
            QVERIFY(w["enabled"].toBool());
        }
        QCOMPARE(watches[0]["unit_below"].toDouble(), 0.008);
        QCOMPARE(watches[1]["price_below"].toDouble(), 300.0);
        QCOMPARE(watches[2]["below_median"].toDouble(), 15.0);
        QCOMPARE(watches[3]["kind"].toString(), QStringLiteral("mine"));
        QCOMPARE(watches[3]["orders"].toArray(), QJsonArray{"700001-mine"});
        const QString file = home.filePath("cache/tallyscope/demo/watches.json");
        QCOMPARE(modeOf(file), mode_t(0600));
        QVERIFY(!QFile::exists(home.filePath("config/tallyscope/watches.json")));

        r = demo({"--json", "channels", "list"});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray channels = r.json()["channels"].toArray();
        QCOMPARE(names(channels), apprise ? QStringList({"示例Webhook", "示例Apprise"})
                                          : QStringList{"示例Webhook"});
        QCOMPARE(channels[0]["kind"].toString(), QStringLiteral("webhook"));
        QVERIFY2(hookUrl.match(channels[0]["url"].toString()).hasMatch(),
                 qPrintable(channels[0]["url"].toString()));

        // An edit stays; the channel follows the market to its new port.
        QCOMPARE(demo({"watches", "pause", "永夜城装备"}).exitCode, 0);
        QCOMPARE(demo({"channels", "add", "桌面", "--kind", "desktop"}).exitCode, 0);
        r = demo({"--json", "channels", "list"});
        QCOMPARE(names(r.json()["channels"].toArray()),
                 apprise ? QStringList({"示例Webhook", "示例Apprise", "桌面"})
                         : QStringList({"示例Webhook", "桌面"}));
        const QString url = r.json()["channels"].toArray()[0].toObject()["url"].toString();
        QVERIFY(hookUrl.match(url).hasMatch());
        QCOMPARE(ReadWatchFile(file).list.channel("示例Webhook")->url, url);
        r = demo({"--json", "watches", "list"});
        QVERIFY(!r.json()["watches"].toArray()[1].toObject()["enabled"].toBool());

        // A demo list that cannot be read is sample data: it is made again.
        QVERIFY(writeBytes(file, "{broken"));
        r = demo({"--json", "watches", "list"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(names(r.json()["watches"].toArray()),
                 (QStringList{"永夜城金币", "永夜城装备", "永夜城金币低于中位", "星落谷我的订单"}));

        // --watches FILE wins over the demo's list.
        QTemporaryDir own;
        r = demo({"--watches", own.filePath("mine.json"), "--json", "watches", "list"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json(), (QJsonObject{{"watches", QJsonArray{}}}));
    }

    // --watches is a global option: before or after the command, "=" too, never empty.
    void watchesOption() {
        QTemporaryDir dir;
        const QString path = sampleFile(dir);
        Run r = run({}, {"watches", "list", "--json", "--watches=" + path});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(names(r.json()["watches"].toArray()), (QStringList{"金币", "装备"}));
        r = run({}, {"watches", "list", "--watches="});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(QString::fromUtf8(r.err).contains("--watches 需要一个文件名"));
        // The word after a command's value option is its value, not the global option.
        r = run(path, {"watches", "add", "刀", "幻想大陆", "电信一区", "青龙", "装备",
                       "--title-has", "--watches", "--price-below", "5"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(ReadWatchFile(path).list.watch("刀")->titleHas, QStringLiteral("--watches"));
    }
};

QTEST_GUILESS_MAIN(TstCliWatches)
#include "tst_cli_watches.moc"
