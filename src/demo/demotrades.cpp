/*
 * Serves the sample market's list pages. Rows are drawn deterministically from the entry's seed
 * through DemoRandom, and each row is turned into markup by filling the same row patterns the
 * readers use. DemoListPage then wraps the pieces in the item block. The handler set up by
 * InstallDemoTradePages parses the ids from the request path and builds the rows for the entry. It
 * adds the seller's scripted rows, sorts, slips a cheap order into the falling entry and cuts to
 * the page size. Two poll counters are shared by every request served by that handler.
 */
#include "demo/demodata.h"
#include "demo/demomarket.h"
#include "demo/demotradepages.h"
#include "trade/completedtrades.h"
#include "trade/listpage.h"
#include "trade/openorders.h"
#include "web/textrules.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <memory>

namespace ts {

namespace {

// Fills the groups "(.*?)" of a row pattern with values, in order: the page text that the
// pattern reads back.
QString FillPattern(const QString& pattern, const QStringList& values) {
    // The split is on the literal group text, so other groups in a pattern are not filled. A
    // missing value fills its group with an empty text through value(). Example: "a(.*?)b(.*?)c"
    // with {"1","2"} splits to a, b, c and gives "a1b2c".
    const QStringList parts = pattern.split(QStringLiteral("(.*?)"));
    QString out = parts.first();
    for (int i = 1; i < parts.size(); ++i)
        out += values.value(i - 1) + parts[i];
    return out;
}

// Deterministic numbers from a seed text (FNV-1a, then a linear congruential generator).
class DemoRandom {
public:
    // FNV-1a runs over the seed's UTF-16 code units, so the same seed always starts the same
    // sequence.
    explicit DemoRandom(const QString& seed) {
        quint32 h = 2166136261u;
        for (QChar c : seed) {
            h ^= c.unicode();
            h *= 16777619u;
        }
        m_state = h;
    }
    // One linear congruential step per call. The low 8 bits are dropped before the modulo, and n
    // is expected to be above zero.
    int below(int n) {
        m_state = m_state * 1664525u + 1013904223u;
        return int((m_state >> 8) % quint32(n));
    }
    // Both ends are inclusive: between(1, 9) yields 1 to 9.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    quint32 m_state;
};

// Cents become a two-decimal text: 12345 gives "123.45" and 5 gives "0.05".
QString Money(int cents) {
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// "game/region/server" and the product type name of the sample catalogue's identifiers
// (left empty when unknown).
void DemoNames(const QStringList& ids, QString* server, QString* typeName) {
    // Only a game whose id equals ids[0] writes the outputs; otherwise both stay as they were. The
    // server name is looked up in every region of that game, not only the matching one. An
    // unmatched region or server leaves its part empty, as in "Game//".
    for (const DemoGame& game : DemoGames()) {
        if (game.entry.id != ids.value(0))
            continue;
        QString region, serverName;
        for (const DemoRegion& r : game.regions) {
            if (r.entry.id == ids.value(1))
                region = r.entry.name;
            for (const DemoEntry& s : r.servers)
                if (s.id == ids.value(2))
                    serverName = s.name;
        }
        for (const DemoEntry& t : game.types)
            if (t.id == ids.value(3))
                *typeName = t.name;
        *server = game.entry.name + u'/' + region + u'/' + serverName;
    }
}

// An open order beside a completed trade `near`: the same game, server and type, a price
// and stock of its own.
// The most gold one yuan buys on a page of the entry `seed` ("G-R-S-T"): the cheapest unit price
// there is 100 / this. The servers of 云海仙途 each have their own, from 150 gold down by 6.5 a
// server, so that the comparison across servers ranks them; every other entry has 150.
int TopGoldPerYuanCents(const QString& seed) {
    constexpr int kTop = 15000;
    const QStringList ids = seed.split(u'-');
    if (ids.value(0) != QLatin1String("yhxt"))
        return kTop;
    // The ordinal counts servers through all regions in catalogue order. The third server (ordinal
    // 2) gets 15000 - 1300 = 13700 cents, which is 137 gold per yuan. A server id that is not
    // found falls through to 15000.
    int ordinal = 0;
    for (const DemoGame& game : DemoGames()) {
        if (game.entry.id != ids.value(0))
            continue;
        for (const DemoRegion& r : game.regions)
            for (const DemoEntry& s : r.servers) {
                if (s.id == ids.value(2))
                    return kTop - 650 * ordinal;
                ++ordinal;
            }
    }
    return kTop;
}

// Game, server and type come from `near`. Every random field is drawn from `rnd`, which advances
// the caller's sequence.
DemoTradeRow DemoOpenOrder(DemoRandom& rnd, const DemoTradeRow& near, bool currency,
                           const QString& path, int topGoldPerYuanCents = 15000) {
    static const QStringList offers = {QStringLiteral("在线秒发"), QStringLiteral("库存充足"),
                                       QStringLiteral("可拆分购买"), QStringLiteral("人工发货")};
    static const QStringList deliveries = {QStringLiteral("邮寄交易"), QStringLiteral("面对面交易"),
                                           QStringLiteral("账号直发")};
    DemoTradeRow o = near;
    o.path = path;
    // Drops the 8 characters of "/detail/" and the 5 of ".html": "/detail/123456-s3.html" becomes
    // "/buy/123456-s3.html".
    o.buyPath = QStringLiteral("/buy/%1.html").arg(path.mid(8, path.size() - 13));
    o.credit = QStringLiteral("%1级").arg(rnd.between(1, 9));
    o.minutesAgo = rnd.between(1, 60 * 24 * 3);
    if (currency) {
        // The unit price is 100 divided by this value. At 5000 it is 0.0200 元/金, and at the top of
        // 15000 it is 0.0067.
        const int goldPerYuanCents = rnd.between(5000, topGoldPerYuanCents);
        const int yuan = rnd.between(10, 500);
        // Integer division truncates: 100 yuan at 8130 cents gives 8130 gold.
        const int gold = yuan * goldPerYuanCents / 100;
        o.kind = rnd.below(3) == 0 ? DemoTradeRow::OpenCurrencyWithVoucher
                                   : DemoTradeRow::OpenCurrencyWithoutVoucher;
        o.title = QStringLiteral("%1金 = %2元 %3")
                      .arg(gold)
                      .arg(yuan)
                      .arg(offers[rnd.below(int(offers.size()))]);
        o.linkText = QStringLiteral("%1金").arg(gold);
        o.price = QStringLiteral("%1.00元").arg(yuan);
        o.perYuan = QStringLiteral("1元=%1金").arg(Money(goldPerYuanCents));
        o.unitPrice =
            QString::asprintf("%.4f", 100.0 / double(goldPerYuanCents)) + QStringLiteral("元/金");
        o.stock = QString::number(rnd.between(1, 20));
    } else {
        // Goods orders keep the title, link text and type of `near`.
        o.kind = DemoTradeRow::OpenGoods;
        o.price = Money(rnd.between(500, 200000)) + QStringLiteral("元");
        o.delivery = deliveries[rnd.below(int(deliveries.size()))];
        // An empty unit price makes DemoSortRows rank this order by its price.
        o.unitPrice.clear();
        o.stock = QString::number(rnd.between(1, 5));
    }
    return o;
}

} // namespace

// The kind picks the pattern, and the values are listed in the order of that pattern's groups.
// Every piece ends with the closing "</tr>".
QString DemoTradeRowPiece(const DemoTradeRow& row, const Sites& sites) {
    const QString open = QStringLiteral("\r\n                        <tr>\r\n"
                                        "                            <td width=\"330\">\r\n");
    QString body;
    switch (row.kind) {
    case DemoTradeRow::CurrencyWithVoucher:
        body = FillPattern(CurrencyPatternWithVoucher(sites),
                           {row.path, row.title, row.linkText, row.credit, row.type, row.server,
                            row.price, row.perYuan, row.unitPrice});
        break;
    case DemoTradeRow::CurrencyWithoutVoucher:
        body = FillPattern(CurrencyPatternWithoutVoucher(sites),
                           {row.path, row.title, row.linkText, row.credit, row.type, row.server,
                            row.price, row.perYuan, row.unitPrice});
        break;
    case DemoTradeRow::Goods:
        body = FillPattern(GoodsPattern(sites), {row.path, row.title, row.linkText, row.credit,
                                                 row.type, row.server, row.price});
        break;
    case DemoTradeRow::OpenCurrencyWithVoucher:
        body = FillPattern(OpenCurrencyPatternWithVoucher(sites),
                           {row.path, row.title, row.linkText, row.credit, row.type, row.server,
                            row.price, row.stock, row.perYuan, row.unitPrice, row.buyPath});
        break;
    case DemoTradeRow::OpenCurrencyWithoutVoucher:
        // The voucher cell of an order without voucher holds one line of tabs.
        body = FillPattern(OpenCurrencyPatternWithoutVoucher(sites),
                           {row.path, row.title, row.linkText, row.credit, row.type, row.server,
                            row.price, row.stock, QString(8, u'\t'), row.perYuan, row.unitPrice,
                            row.buyPath});
        break;
    case DemoTradeRow::OpenGoods:
        // The pattern ends where the cell with the delivery opens; the cell and the buy button
        // follow.
        body = FillPattern(OpenGoodsPattern(), {row.path, row.title, row.linkText, row.credit,
                                                row.type, row.server, row.price, row.stock}) +
               QStringLiteral("\r\n                                发货方式：%1<br />\r\n"
                              "                            </td>\r\n"
                              "                            <td width=\"150\" align=\"center\">\r\n"
                              "                                <a href=\"%2\" target=\"_blank\">"
                              "<img src=\"%3/content/styles/images/abtn1.jpg\" /></a>")
                   .arg(row.delivery, row.buyPath, sites.dd373_images);
        break;
    }
    return open + body +
           QStringLiteral("\r\n                            </td>\r\n"
                          "                        </tr>");
}

QString DemoListPage(const QStringList& pieces, const QString& tail) {
    // The column heads stand outside the item block: a head row inside it would be a piece of
    // its own, and the open-order reader keeps every goods piece without the completed marker.
    QString page =
        QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\" />\r\n"
                       "<title>DD373 商品列表</title>\r\n</head>\r\n<body>\r\n"
                       "<table class=\"SLHead\"><tr><th>商品名称</th><th>价格</th>"
                       "<th>数量</th><th>单价</th><th>操作</th></tr></table>\r\n"
                       "<div class=\"SLItem\">\r\n                    <table class=\"SLTable\">");
    for (const QString& piece : pieces)
        page += piece;
    // The tail goes inside the table, after the last piece and before the block closes.
    page += tail;
    page += QStringLiteral("\r\n                    </table>\r\n</div>\r\n"
                           "<div class=\"footer\">DD373寄售交易，快速发货，安全有保障</div>\r\n"
                           "</body>\r\n</html>\r\n");
    return page;
}

QList<DemoTradeRow> DemoTradeRows(const QString& seed, bool currency, int count,
                                  const QString& serverText, const QString& typeName) {
    static const QStringList goodsTitles = {
        QStringLiteral("屠龙宝刀 +12 附带火属性"), QStringLiteral("天蚕宝甲 完美品质"),
        QStringLiteral("赤兔坐骑 永久"),           QStringLiteral("满级战士账号 全套装备"),
        QStringLiteral("稀有宠物 九尾灵狐"),       QStringLiteral("强化石 x200"),
        QStringLiteral("Legend Bow of Dawn"),      QStringLiteral("代练 30-60级 三天完成")};
    static const QStringList goodsTypes = {QStringLiteral("装备"), QStringLiteral("账号"),
                                           QStringLiteral("道具"), QStringLiteral("代练")};
    // There are two generators: `rnd` draws the completed rows and every path number, and `open`
    // draws only the open orders' details. As a result, how many draws DemoOpenOrder makes never
    // shifts the completed rows.
    DemoRandom rnd(seed);
    DemoRandom open(seed + QStringLiteral("/open"));
    const int topGoldPerYuan = TopGoldPerYuanCents(seed);
    const QStringList ids = seed.split(u'-');
    // Without a given server text, the first three ids fill it: seed "g-r" gives "g/r/0".
    const QString server = !serverText.isEmpty() ? serverText
                                                 : QStringLiteral("%1/%2/%3")
                                                       .arg(ids.value(0, QStringLiteral("demo")),
                                                            ids.value(1, QStringLiteral("0")),
                                                            ids.value(2, QStringLiteral("0")));
    QList<DemoTradeRow> rows;
    for (int i = 0; i < count; ++i) {
        DemoTradeRow r;
        // Adding the index keeps paths distinct even when two random numbers collide.
        r.path = QStringLiteral("/detail/%1-%2.html").arg(rnd.between(100000, 999999)).arg(i);
        r.server = server;
        r.credit = QStringLiteral("%1级").arg(rnd.between(1, 9));
        if (currency) {
            const int goldPerYuanCents = rnd.between(5000, topGoldPerYuan); // 50.00 .. 150.00
            const int yuan = rnd.between(10, 500);
            const int gold = yuan * goldPerYuanCents / 100;
            r.kind = rnd.below(3) == 0 ? DemoTradeRow::CurrencyWithVoucher
                                       : DemoTradeRow::CurrencyWithoutVoucher;
            // For this kind only, the credit cell carries the level as an image tag. This costs
            // one more draw from `rnd`.
            if (r.kind == DemoTradeRow::CurrencyWithoutVoucher)
                r.credit = QStringLiteral("<img src=\"/Content/styles/images/xy%1.gif\" /></a>")
                               .arg(rnd.between(1, 9));
            r.title = QStringLiteral("%1金 = %2元 极速发货").arg(gold).arg(yuan);
            r.linkText = QStringLiteral("%1金").arg(gold);
            r.type = kCurrencyTypeName;
            r.price = QStringLiteral("%1.00元").arg(yuan);
            r.perYuan = QStringLiteral("1元=%1金").arg(Money(goldPerYuanCents));
            r.unitPrice = QString::asprintf("%.4f", 100.0 / double(goldPerYuanCents)) +
                          QStringLiteral("元/金");
        } else {
            r.kind = DemoTradeRow::Goods;
            r.title = goodsTitles[rnd.below(int(goodsTitles.size()))];
            r.linkText = r.title;
            r.type = !typeName.isEmpty() ? typeName : goodsTypes[rnd.below(int(goodsTypes.size()))];
            r.price = Money(rnd.between(500, 200000)) + QStringLiteral("元");
        }
        rows << r;
        // One open order follows after i = 3, 7, 11 and so on. A count of 24 gives 24 completed
        // rows and 6 open orders, 30 rows in all.
        if (i % 4 == 3) {
            // The path takes its number from the page's own sequence, as before; the order's
            // details come from a sequence of their own.
            const int pathNumber = rnd.between(100000, 999999);
            rows << DemoOpenOrder(open, r, currency,
                                  QStringLiteral("/detail/%1-s%2.html").arg(pathNumber).arg(i),
                                  topGoldPerYuan);
        }
    }
    return rows;
}

namespace {
// The seller's entry after `polls` reads of its unit-price page (demotradepages.h): the sample
// user's order, the rival's, or the user's order sold.
void AddSellerRows(int polls, const QString& server, QList<DemoTradeRow>* rows) {
    // 195 yuan for 30000 gold is 153.85 gold per yuan, which is about 0.0065 元/金. From the fourth
    // counted poll on, the stock reads 3.
    DemoTradeRow mine;
    mine.kind = DemoTradeRow::OpenCurrencyWithoutVoucher;
    mine.path = QStringLiteral("/detail/%1.html").arg(kDemoSellerOrder);
    mine.buyPath = QStringLiteral("/buy/%1.html").arg(kDemoSellerOrder);
    mine.title = QStringLiteral("30000金 = 195元 自家店铺");
    mine.linkText = QStringLiteral("30000金");
    mine.credit = QStringLiteral("5级");
    mine.type = QStringLiteral("游戏币");
    mine.server = server;
    mine.price = QStringLiteral("195.00元");
    mine.perYuan = QStringLiteral("1元=153.85金");
    mine.unitPrice = QStringLiteral("0.0065元/金");
    mine.stock = polls >= kDemoPartlySoldAfterPolls ? QStringLiteral("3") : QStringLiteral("5");
    mine.minutesAgo = 30;
    // Inserting before the first completed row puts the sold trade after every open row.
    // DemoSortRows keeps completed rows in page order, so it stays first among them under every
    // sort.
    if (polls >= kDemoSoldAfterPolls) {
        DemoTradeRow sold = mine;
        sold.kind = DemoTradeRow::CurrencyWithoutVoucher;
        sold.buyPath.clear();
        sold.stock.clear();
        sold.minutesAgo = 0;
        // The newest completed trade: first among the completed rows.
        int firstDone = 0;
        while (firstDone < rows->size() && rows->at(firstDone).isOpen())
            ++firstDone;
        rows->insert(firstDone, sold);
    } else {
        // While still open, the user's order leads the page order.
        rows->prepend(mine);
    }
    // The rival is copied from the user's order, so server, type, price and kind match. It stays
    // from the third poll on, even after the sale. 195 yuan for 32500 gold is 166.67 gold per
    // yuan, or 0.0060 元/金.
    if (polls >= kDemoUndercutAfterPolls) {
        DemoTradeRow rival = mine;
        rival.path = QStringLiteral("/detail/%1.html").arg(kDemoRivalOrder);
        rival.buyPath = QStringLiteral("/buy/%1.html").arg(kDemoRivalOrder);
        rival.title = QStringLiteral("32500金 = 195元 低价急售");
        rival.linkText = QStringLiteral("32500金");
        rival.credit = QStringLiteral("2级");
        rival.perYuan = QStringLiteral("1元=166.67金");
        rival.unitPrice = QStringLiteral("0.0060元/金");
        rival.stock = QStringLiteral("8");
        rival.minutesAgo = 1;
        rows->prepend(rival);
    }
}

QString DemoPageOf(const QList<DemoTradeRow>& rows, const Sites& sites) {
    QStringList pieces;
    for (const DemoTradeRow& row : rows)
        pieces << DemoTradeRowPiece(row, sites);
    // The pager row is passed as the tail, so it is not one of the row pieces.
    return DemoListPage(pieces, QStringLiteral("\r\n                        <tr class=\"pager\">"
                                               "<td colspan=\"5\">共 1 页</td>"));
}
} // namespace

QString DemoTradePage(const Sites& sites, const QString& seed, bool currency, int count,
                      const QString& server, const QString& typeName) {
    return DemoPageOf(DemoTradeRows(seed, currency, count, server, typeName), sites);
}

QList<DemoTradeRow> DemoSortRows(QList<DemoTradeRow> rows, const QString& sortCode) {
    static const QStringList codes = {QStringLiteral("ct"), QStringLiteral("pd"),
                                      QStringLiteral("pu"), QStringLiteral("sd"),
                                      QStringLiteral("su")};
    // "0" and any code outside the list return the rows untouched.
    if (!codes.contains(sortCode))
        return rows;
    QList<DemoTradeRow> open, done;
    for (const DemoTradeRow& r : rows)
        (r.isOpen() ? open : done) << r;
    // Codes starting with 's' rank by unit price, with a fallback to the price for rows that have
    // none. A final 'u' sorts ascending and 'd' descending. "ct" puts the smallest minutesAgo
    // first.
    const bool byUnit = sortCode.startsWith(u's');
    auto key = [byUnit](const DemoTradeRow& r) {
        return TextToNumber(byUnit && !r.unitPrice.isEmpty() ? r.unitPrice : r.price);
    };
    // The stable sort keeps page order among equal keys, and the completed rows are never
    // reordered.
    std::stable_sort(open.begin(), open.end(), [&](const DemoTradeRow& a, const DemoTradeRow& b) {
        if (sortCode == QLatin1String("ct"))
            return a.minutesAgo < b.minutesAgo;
        return sortCode.endsWith(u'u') ? key(a) < key(b) : key(a) > key(b);
    });
    return open + done;
}

void InstallDemoTradePages(httplib::Server& server, const QString& base) {
    const Sites sites = Sites::allAt(base);
    // The monitor's page of the falling entry, counted per market.
    auto fallingPolls = std::make_shared<std::atomic_int>(0);
    // The polls of the seller's entry, counted per market.
    auto sellerPolls = std::make_shared<std::atomic_int>(0);
    server.Get(R"(/list/(.*)\.html)", [sites, fallingPolls, sellerPolls](
                                          const httplib::Request& req, httplib::Response& res) {
        // G-R-S-T-0-0-0-N-O-0-0-0-0-0-0-0: N the page size, O the sort code
        const QString ids = QString::fromStdString(req.matches[1].str());
        const QStringList parts = ids.split(u'-');
        // An entry needs at least game, region, server and type; anything shorter gets a 404.
        if (parts.size() < 4) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // The seed is the first four ids only, so page size and sort code never change which rows
        // are made.
        const QString seed = parts.mid(0, 4).join(u'-');
        const bool currency = IsDemoCurrencyType(parts[3]);
        // The row count (24 to 60) is fixed per entry. The same generator later draws the cheap
        // order's random fields.
        DemoRandom rnd(seed);
        QString server, typeName;
        DemoNames(parts, &server, &typeName);
        QList<DemoTradeRow> rows =
            DemoTradeRows(seed, currency, rnd.between(24, 60), server, typeName);
        if (seed == kDemoSellerEntry) {
            // Only a 1000-row page sorted by "su" counts as a poll. fetch_add returns the old
            // value, so the first poll is number 1. Every other read loads the count and shows the
            // last poll's state.
            const bool poll =
                parts.value(7) == QLatin1String("1000") && parts.value(8) == QLatin1String("su");
            AddSellerRows(poll ? sellerPolls->fetch_add(1) + 1 : sellerPolls->load(), server,
                          &rows);
        }
        // The sort code orders the rows, the page size cuts them.
        rows = DemoSortRows(rows, parts.value(8));
        // A size that is missing or not a number gives 0, which means no cut.
        const int pageSize = parts.value(7).toInt();
        // Short-circuiting advances the counter only on 20-row "su" pages, and it advances before
        // the empty-rows test. On the fourth such read, fetch_add returns 3, and 3 + 1 reaches
        // kDemoFallingAfterPolls.
        if (seed == kDemoFallingEntry && parts.value(7) == QLatin1String("20") &&
            parts.value(8) == QLatin1String("su") &&
            fallingPolls->fetch_add(1) + 1 >= kDemoFallingAfterPolls && !rows.isEmpty()) {
            // From the fourth poll on, a cheap order heads the page sorted by unit price.
            DemoTradeRow cheap =
                DemoOpenOrder(rnd, rows.first(), true, QStringLiteral("/detail/888888-cheap.html"));
            cheap.kind = DemoTradeRow::OpenCurrencyWithoutVoucher;
            cheap.title = QStringLiteral("6250金 = 25元 急售");
            cheap.linkText = QStringLiteral("6250金");
            cheap.price = QStringLiteral("25.00元");
            cheap.perYuan = QStringLiteral("1元=250.00金");
            cheap.unitPrice = QStringLiteral("0.0040元/金");
            rows.prepend(cheap);
        }
        // A cut to N rows may drop the cheap order only when N is 0 or less, and then no cut
        // happens at all.
        if (pageSize > 0 && rows.size() > pageSize)
            rows = rows.mid(0, pageSize);
        const QString page = DemoPageOf(rows, sites);
        res.set_content(page.toStdString(), "text/html; charset=utf-8");
    });
}

} // namespace ts
