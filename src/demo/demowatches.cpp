#include "demo/demowatches.h"

#include "demo/demomarket.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ts {

QString DemoWatchFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("tallyscope/demo/watches.json"));
}

WatchList DemoWatchList(const QString& marketBaseUrl) {
    WatchList list;
    Channel webhook;
    webhook.name = kDemoWebhookChannel;
    webhook.kind = ChannelKind::Webhook;
    webhook.url = marketBaseUrl + QLatin1String(kDemoWebhookPath);
    list.channels << webhook;

    Watch gold;
    gold.name = QStringLiteral("永夜城金币");
    gold.game = QStringLiteral("暗夜纪元");
    gold.region = QStringLiteral("电信一区");
    gold.server = QStringLiteral("永夜城");
    gold.type = QStringLiteral("游戏币");
    gold.bands.unitBelow = 0.008;
    gold.intervalSeconds = kDemoWatchIntervalSeconds;
    gold.notify = {kDemoWebhookChannel};
    list.watches << gold;

    Watch gear = gold;
    gear.name = QStringLiteral("永夜城装备");
    gear.type = QStringLiteral("装备");
    gear.bands = {};
    gear.bands.priceBelow = 300;
    list.watches << gear;
    return list;
}

QString PrepareDemoWatchFile(const QString& marketBaseUrl) {
    return PrepareDemoWatchFile(DemoWatchFilePath(), marketBaseUrl);
}

QString PrepareDemoWatchFile(const QString& path, const QString& marketBaseUrl) {
    WatchFileRead read = ReadWatchFile(path);
    WatchList list;
    if (read.ok && !read.missing) {
        list = read.list;
        for (Channel& c : list.channels)
            if (c.name == kDemoWebhookChannel && c.kind == ChannelKind::Webhook)
                c.url = marketBaseUrl + QLatin1String(kDemoWebhookPath);
        if (list == read.list)
            return {};
    } else {
        list = DemoWatchList(marketBaseUrl);
        // Sample data that cannot be read is replaced (WriteWatchFile keeps such a file).
        if (!read.ok && !QFile::remove(path))
            return read.error;
    }
    return WriteWatchFile(path, list);
}

} // namespace ts
