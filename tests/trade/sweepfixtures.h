#pragma once
// The fixture site of the sweep tests: 幻想大陆 with three regions and seven servers, each with
// its own open orders and completed trades for 游戏币 and 装备.
//
//   电信一区: 青龙 s1, 白虎 s2, 朱雀 s3     网通一区: 玄武 s4, 麒麟 s5     双线区: 无货 s6, 坏服 s7
//
// 游戏币 (lots of 3 each): price / unit price of the open orders, cheapest unit price first
//   青龙 30.00/0.0100, 50.00/0.0125   白虎 20.00/0.0100   朱雀 10.00/0.0090
//   玄武 60.00/0.0150                 麒麟 25.00/0.0100   无货 none          坏服 HTTP 500
// completed trades: 青龙 100.00/0.0110, 20.00/0.0130, 40.00/0.0120; 朱雀 10.00/0.0090;
//   无货 15.00/0.0200, 45.00/0.0100; the others none.
// 装备 (电信一区 only): the lowest prices are 青龙 80, 白虎 80, 朱雀 120.

#include "fixtureserver.h"
#include "orderpages.h"
#include "tradefixtures.h"

#include <QMap>
#include <QUrlQuery>
#include <functional>

namespace tradetest {

struct SweepFixtureServer {
    const char* id;
    const char* name;
    const char* region; // region id
};

inline const QList<SweepFixtureServer>& SweepServers() {
    static const QList<SweepFixtureServer> servers = {
        {"s1", "青龙", "r1"}, {"s2", "白虎", "r1"}, {"s3", "朱雀", "r1"}, {"s4", "玄武", "r2"},
        {"s5", "麒麟", "r2"}, {"s6", "无货", "r3"}, {"s7", "坏服", "r3"}};
    return servers;
}

inline QByteArray SweepListPath(const SweepFixtureServer& s, const char* type, const char* sort) {
    return QStringLiteral("/list/g1-%1-%2-%3-0-0-0-1000-%4-0-0-0-0-0-0-0.html")
        .arg(QLatin1String(s.region), QLatin1String(s.id), QLatin1String(type), QLatin1String(sort))
        .toUtf8();
}

// A page of completed game-currency trades.
inline QByteArray CurrencyTradesPage(const ts::Sites& sites, const QList<Offer>& trades) {
    QStringList pieces;
    int n = 0;
    for (const Offer& o : trades) {
        ts::DemoTradeRow r;
        r.kind = ts::DemoTradeRow::CurrencyWithoutVoucher;
        r.path = QStringLiteral("/detail/70%1.html").arg(++n);
        r.title = QStringLiteral("%1元 金币").arg(o.price);
        r.linkText = QStringLiteral("金币");
        r.credit = QStringLiteral("3级");
        r.type = QStringLiteral("游戏币");
        r.server = QStringLiteral("幻想大陆/电信一区/青龙");
        r.price = o.price + QStringLiteral("元");
        r.perYuan = QStringLiteral("1元=80.00金");
        r.unitPrice = o.unitPrice + QStringLiteral("元/金");
        pieces << ts::DemoTradeRowPiece(r, sites);
    }
    return ts::DemoListPage(pieces, QStringLiteral("\r\n<tr class=\"pager\"><td>1</td>")).toUtf8();
}

// A page of open goods orders at the given prices, in that order.
inline QByteArray GoodsOrdersPage(const ts::Sites& sites, const QStringList& prices) {
    QStringList pieces;
    int n = 0;
    for (const QString& price : prices) {
        ts::DemoTradeRow r;
        r.kind = ts::DemoTradeRow::OpenGoods;
        r.path = QStringLiteral("/detail/80%1.html").arg(++n);
        r.title = QStringLiteral("屠龙宝刀");
        r.linkText = r.title;
        r.credit = QStringLiteral("3级");
        r.type = QStringLiteral("装备");
        r.server = QStringLiteral("幻想大陆/电信一区/青龙");
        r.price = price + QStringLiteral("元");
        r.stock = QStringLiteral("1");
        r.buyPath = QStringLiteral("/buy/80%1.html").arg(n);
        r.delivery = QStringLiteral("邮寄交易");
        pieces << ts::DemoTradeRowPiece(r, sites);
    }
    return ts::DemoListPage(pieces, QStringLiteral("\r\n<tr class=\"pager\"><td>1</td>")).toUtf8();
}

// The catalogue of the sweep's game (and a second game, 暗夜纪元, without regions).
inline void ServeSweepCatalogue(tstest::FixtureServer& server) {
    server.handle("/sell/GetGame", [](const tstest::RecordedRequest& req) {
        const QString path = QString::fromUtf8(req.path);
        const QUrlQuery query(path.mid(path.indexOf(u'?') + 1));
        const QString level = query.queryItemValue("gCase");
        const QString parent = query.queryItemValue("pID");
        auto entry = [](const QString& guid, const QString& name, const QString& id) {
            return QStringLiteral("{\"GUID\":\"%1\",\"GameName\":\"%2\",\"GameShort\":\"x\","
                                  "\"NameShort\":\"x\",\"GameIdentify\":\"%3\",\"ParentID\":\"0\"}")
                .arg(guid, name, id);
        };
        QStringList entries;
        if (level == "1") {
            entries << entry("G0", "暗夜纪元", "g0") << entry("G1", "幻想大陆", "g1");
        } else if (level == "2" && parent == "G1") {
            entries << entry("R1", "电信一区", "r1") << entry("R2", "网通一区", "r2")
                    << entry("R3", "双线区", "r3");
        } else if (level == "3") {
            for (const SweepFixtureServer& s : SweepServers())
                if (parent == QString::fromLatin1(s.region).toUpper())
                    entries << entry(QString::fromLatin1(s.id).toUpper(), QString::fromUtf8(s.name),
                                     QLatin1String(s.id));
        } else if (level == "4" && parent == "G1") {
            entries << entry("T1", "游戏币", "yxb1") << entry("T2", "装备", "zb1");
        }
        tstest::FixtureReply r;
        r.body = ("[" + entries.join(",") + "]").toUtf8();
        r.contentType = "application/json; charset=utf-8";
        return r;
    });
}

// Serves every list page of the table above. `wrap`, when given, answers instead of the page
// (it gets the request and the page's own reply): tests hold replies back or change them.
using SweepReplyWrap =
    std::function<tstest::FixtureReply(const tstest::RecordedRequest&, tstest::FixtureReply)>;

inline void ServeSweepPages(tstest::FixtureServer& server, const SweepReplyWrap& wrap = {}) {
    const ts::Sites sites = orderSites(server.baseUrl());
    const QMap<QString, QList<Offer>> orders = {{"s1", {{"30.00", "0.0100"}, {"50.00", "0.0125"}}},
                                                {"s2", {{"20.00", "0.0100"}}},
                                                {"s3", {{"10.00", "0.0090"}}},
                                                {"s4", {{"60.00", "0.0150"}}},
                                                {"s5", {{"25.00", "0.0100"}}},
                                                {"s6", {}}};
    const QMap<QString, QList<Offer>> trades = {
        {"s1", {{"100.00", "0.0110"}, {"20.00", "0.0130"}, {"40.00", "0.0120"}}},
        {"s3", {{"10.00", "0.0090"}}},
        {"s6", {{"15.00", "0.0200"}, {"45.00", "0.0100"}}}};
    const QMap<QString, QStringList> goods = {
        {"s1", {"80.00", "95.00"}}, {"s2", {"80.00"}}, {"s3", {"120.00"}}};
    for (const SweepFixtureServer& s : SweepServers()) {
        const QString id = QLatin1String(s.id);
        QList<QPair<QByteArray, tstest::FixtureReply>> pages;
        if (id == "s7") {
            pages << qMakePair(SweepListPath(s, "yxb1", "su"), reply(500, "server error"));
        } else {
            pages << qMakePair(SweepListPath(s, "yxb1", "su"),
                               reply(200, openOrderPage(sites, orders.value(id))))
                  << qMakePair(SweepListPath(s, "yxb1", "0"),
                               reply(200, CurrencyTradesPage(sites, trades.value(id))));
        }
        pages << qMakePair(SweepListPath(s, "zb1", "pu"),
                           reply(200, GoodsOrdersPage(sites, goods.value(id))))
              << qMakePair(SweepListPath(s, "zb1", "0"), reply(200, GoodsOrdersPage(sites, {})));
        for (const auto& [path, page] : pages)
            server.handle(path, [wrap, page](const tstest::RecordedRequest& req) {
                return wrap ? wrap(req, page) : page;
            });
    }
}

// The sites of the fixture: the site and the image host the pages name.
inline QString SweepSiteLines(const tstest::FixtureServer& server) {
    return QStringLiteral("dd373 = %1\ndd373_images = %2\n").arg(server.baseUrl(), kImageHost);
}

} // namespace tradetest
