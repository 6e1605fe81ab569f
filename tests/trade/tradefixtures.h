#pragma once
// Fixture site for the trade tests: a small catalogue (one game with one region, one server
// and two product types) and the hand-written list page.

#include "catalogue/cataloguechoice.h"
#include "fixtureserver.h"

#include <QFile>
#include <QUrlQuery>

namespace tradetest {

// 幻想大陆 >> 电信一区 >> 青龙 >> 游戏币 with every level chosen: the entry the monitor watches.
inline ts::CatalogueChoice CurrencyEntryChoice() {
    ts::CatalogueChoice c;
    c.gameName = "幻想大陆";
    c.regionName = "电信一区";
    c.serverName = "青龙";
    c.typeName = "游戏币";
    c.gameChosen = c.regionChosen = c.serverChosen = c.typeChosen = true;
    c.gameId = "g1";
    c.regionId = "r1";
    c.serverId = "s1";
    c.typeId = "yxb1";
    return c;
}

// The monitor's light poll of that entry: 20 rows, lowest unit price first.
inline const QByteArray kPollPath = "/list/g1-r1-s1-yxb1-0-0-0-20-su-0-0-0-0-0-0-0.html";

// List page of 幻想大陆 / 电信一区 / 青龙 / 游戏币 as the query asks for it.
inline const QByteArray kCurrencyListPath = "/list/g1-r1-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html";
inline const QString kImageHost = QStringLiteral("http://img.example.test");

inline QByteArray fixturePage() {
    QFile f(QStringLiteral(TS_TRADE_FIXTURES "/completed_trades.html"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using tstest::refusingAddress;

inline tstest::FixtureReply reply(int status, const QByteArray& body, qint64 stallAfter = -1) {
    tstest::FixtureReply r;
    r.status = status;
    r.body = body;
    r.stallAfter = stallAfter;
    return r;
}

// The catalogue service: gCase 1 games, 2 regions of G1, 3 servers of R1, 4 types of G1.
// serverName: the name of the one server (id s1) of 幻想大陆 / 电信一区.
inline void serveCatalogue(tstest::FixtureServer& server,
                           const QString& serverName = QStringLiteral("青龙")) {
    server.handle("/sell/GetGame", [serverName](const tstest::RecordedRequest& req) {
        const QString path = QString::fromUtf8(req.path);
        const QUrlQuery query(path.mid(path.indexOf(u'?') + 1));
        const QString level = query.queryItemValue("gCase");
        const QString parent = query.queryItemValue("pID");
        auto entry = [](const char* guid, const QString& name, const char* id) {
            return QStringLiteral("{\"GUID\":\"%1\",\"GameName\":\"%2\",\"GameShort\":\"x\","
                                  "\"NameShort\":\"x\",\"GameIdentify\":\"%3\",\"ParentID\":\"0\"}")
                .arg(QString::fromUtf8(guid), name, QString::fromUtf8(id));
        };
        QStringList entries;
        if (level == "1")
            entries << entry("G0", "暗夜纪元", "g0") << entry("G1", "幻想大陆", "g1");
        else if (level == "2" && parent == "G1")
            entries << entry("R1", "电信一区", "r1");
        else if (level == "3" && parent == "R1")
            entries << entry("S1", serverName, "s1");
        else if (level == "4" && parent == "G1")
            entries << entry("T1", "游戏币", "yxb1") << entry("T2", "装备", "zb1");
        tstest::FixtureReply r;
        r.body = ("[" + entries.join(",") + "]").toUtf8();
        r.contentType = "application/json; charset=utf-8";
        return r;
    });
}

} // namespace tradetest
