/*
 * Builds the demo's sample watch list and keeps its file pointed at the sample market of the
 * current run. DemoWatchList assembles the channels and watches. PrepareDemoWatchFile reads the
 * file, re-aims only the two sample channels and writes only when something changed. A missing or
 * unreadable file is replaced with a fresh sample list.
 */
#include "demo/demowatches.h"

#include "demo/demotradepages.h"

#include "demo/demomarket.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace ts {

QString DemoWatchFilePath() {
    // The cache folder comes from QStandardPaths, so the window and the command line resolve the
    // same file.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("tallyscope/demo/watches.json"));
}

namespace {

// apprise's json:// service posts {"title","message",...} to http://HOST:PORT/PATH.
QStringList appriseUrls(const QString& marketBaseUrl) {
    const QUrl market(marketBaseUrl);
    return {QStringLiteral("json://%1:%2%3")
                .arg(market.host())
                .arg(market.port(80))
                .arg(QLatin1String(kDemoWebhookPath))};
}

} // namespace

bool DemoHasApprise() {
    // findExecutable searches PATH and returns an empty text when nothing is found.
    return !QStandardPaths::findExecutable(QStringLiteral("apprise")).isEmpty();
}

QString DemoAppriseNote() {
    return DemoHasApprise() ? QString()
                            : QStringLiteral("未安装 apprise：示例列表没有 %1 渠道（安装 apprise "
                                             "软件包后删除示例列表文件即可得到）。")
                                  .arg(kDemoAppriseChannel);
}

WatchList DemoWatchList(const QString& marketBaseUrl, bool withApprise) {
    WatchList list;
    Channel webhook;
    webhook.name = kDemoWebhookChannel;
    webhook.kind = ChannelKind::Webhook;
    webhook.url = marketBaseUrl + QLatin1String(kDemoWebhookPath);
    webhook.digestAt = kDemoDigestTime;
    list.channels << webhook;
    if (withApprise) {
        Channel apprise;
        apprise.name = kDemoAppriseChannel;
        apprise.kind = ChannelKind::Apprise;
        apprise.urls = appriseUrls(marketBaseUrl);
        list.channels << apprise;
    }

    Watch gold;
    gold.name = QStringLiteral("永夜城金币");
    gold.game = QStringLiteral("暗夜纪元");
    gold.region = QStringLiteral("电信一区");
    gold.server = QStringLiteral("永夜城");
    gold.type = QStringLiteral("游戏币");
    gold.bands.unitBelow = 0.008;
    gold.intervalSeconds = kDemoWatchIntervalSeconds;
    gold.notify = {kDemoWebhookChannel};
    if (withApprise)
        gold.notify << kDemoAppriseChannel;
    list.watches << gold;

    // The copy keeps the game, region, server and interval. Its notify list and bands are reset,
    // so only the webhook is told.
    Watch gear = gold;
    gear.notify = {kDemoWebhookChannel};
    gear.name = QStringLiteral("永夜城装备");
    gear.type = QStringLiteral("装备");
    gear.bands = {};
    gear.bands.priceBelow = 300;
    list.watches << gear;

    // Relative to the sample history: orders 15 % under the usual unit price of the last week.
    Watch cheap = gold;
    cheap.notify = {kDemoWebhookChannel};
    cheap.name = QStringLiteral("永夜城金币低于中位");
    cheap.bands = {};
    cheap.belowMedian = 15;
    list.watches << cheap;

    // The sample user's own order on 星落谷 (demotradepages.h), typed in its short form: another
    // seller undercuts it after a minute, it sells part and then all of its stock.
    Watch mine;
    // Built from scratch rather than copied: this watch has no bands, only the order to follow.
    mine.kind = WatchKind::Mine;
    mine.name = QStringLiteral("星落谷我的订单");
    mine.game = gold.game;
    mine.region = gold.region;
    mine.server = QStringLiteral("星落谷");
    mine.type = gold.type;
    mine.orders = {kDemoSellerOrder};
    mine.intervalSeconds = kDemoWatchIntervalSeconds;
    mine.notify = {kDemoWebhookChannel};
    list.watches << mine;
    return list;
}

QString PrepareDemoWatchFile(const QString& marketBaseUrl) {
    return PrepareDemoWatchFile(DemoWatchFilePath(), marketBaseUrl);
}

QString PrepareDemoWatchFile(const QString& path, const QString& marketBaseUrl) {
    WatchFileRead read = ReadWatchFile(path);
    WatchList list;
    // A channel is matched on both name and kind. One that was renamed or given another kind keeps
    // its address.
    if (read.ok && !read.missing) {
        list = read.list;
        for (Channel& c : list.channels)
            if (c.name == kDemoWebhookChannel && c.kind == ChannelKind::Webhook)
                c.url = marketBaseUrl + QLatin1String(kDemoWebhookPath);
            else if (c.name == kDemoAppriseChannel && c.kind == ChannelKind::Apprise)
                c.urls = appriseUrls(marketBaseUrl);
        // When no address changed, nothing is written and success is returned.
        if (list == read.list)
            return {};
    } else {
        list = DemoWatchList(marketBaseUrl);
        // Sample data that cannot be read is replaced (WriteWatchFile keeps such a file).
        if (!read.ok && !QFile::remove(path))
            return read.error;
    }
    // Returns whatever WriteWatchFile returns, which is empty on success.
    return WriteWatchFile(path, list);
}

} // namespace ts
