#pragma once
// The digest tests' entry and watch: 青龙 of 幻想大陆, its currency or its goods, told to the
// channel "hook".

#include "history/historystore.h"
#include "watches/watch.h"

namespace digesttest {

inline ts::HistoryEntry entryOf(const QString& type) {
    ts::HistoryEntry e;
    e.gameName = QStringLiteral("幻想大陆");
    e.gameId = QStringLiteral("g1");
    e.regionName = QStringLiteral("电信一区");
    e.regionId = QStringLiteral("r1");
    e.serverName = QStringLiteral("青龙");
    e.serverId = QStringLiteral("s1");
    e.typeName = type;
    e.typeId = type == QStringLiteral("游戏币") ? QStringLiteral("t1") : QStringLiteral("t2");
    return e;
}

inline ts::Watch watchOf(const QString& name, const QString& type) {
    ts::Watch w;
    w.name = name;
    w.game = QStringLiteral("幻想大陆");
    w.region = QStringLiteral("电信一区");
    w.server = QStringLiteral("青龙");
    w.type = type;
    w.bands.priceBelow = 100;
    w.notify = {QStringLiteral("hook")};
    return w;
}

} // namespace digesttest
