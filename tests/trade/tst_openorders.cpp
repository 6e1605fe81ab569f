// The open-order reader, its labels and its query, on a hand-written list page and on the
// sample market.

#include "demo/demodata.h"
#include "demo/demomarket.h"
#include "orderpages.h"
#include "trade/listpage.h"
#include "trade/openorderquery.h"
#include "trade/openorders.h"
#include "tradefixtures.h"
#include "web/pagerequest.h"
#include "web/textrules.h"
#include "web/workbudget.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace ts;

namespace {

// Base site address. It also serves as the bare address that unmatched rows carry in their address
// cell, so the expected rows below reuse it.
const QString kSite = QStringLiteral("http://www.example.test");
// Server cell expected in every matched row of the hand-written page.
const QString kServer = QStringLiteral("幻想大陆/电信一区/青龙");

// Only the dd373 and dd373_images fields are set; the patterns, the reader and the addresses below
// are built from these two values alone.
Sites testSites() {
    Sites s;
    s.dd373 = kSite;
    s.dd373_images = tradetest::kImageHost;
    return s;
}

QString fixturePage() {
    QFile f(QStringLiteral(TS_TRADE_FIXTURES "/open_orders.html"));
    // An unreadable fixture yields an empty page rather than an error, so readPiece then fails at
    // its count of eight pieces instead of indexing past the end.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A row of a kept piece that the pattern does not match: number and bare site address.
QStringList unmatchedRow(int number) {
    // All OrderColumnCount cells start empty; only the number and the address are filled. Tests
    // pass 7 because readPiece reads every piece with row number 7.
    QStringList cells(OrderColumnCount, QString());
    cells[OrderNumber] = QString::number(number);
    cells[OrderAddress] = kSite;
    return cells;
}

// value(c) gives an empty string for rows shorter than c + 1 cells, so a short row shows up as a
// comparison failure rather than an out-of-range access.
QStringList column(const QVector<QStringList>& rows, int c) {
    QStringList out;
    for (const QStringList& row : rows)
        out << row.value(c);
    return out;
}

} // namespace

// Each slot pair is a Qt data-driven test: the _data slot adds named rows of columns, and the
// matching slot fetches them by name with QFETCH.
class TstOpenOrders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The patterns as the page is written: line count, group count, leading line break.
    void patternShapes_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("startsWithLineBreak");
        // Only the currency pattern with a voucher starts without a line break; the other two
        // begin with CRLF.
        QTest::newRow("currency with voucher")
            << OpenCurrencyPatternWithVoucher(testSites()) << 32 << 11 << false;
        QTest::newRow("currency without voucher")
            << OpenCurrencyPatternWithoutVoucher(testSites()) << 31 << 12 << true;
        QTest::newRow("goods") << OpenGoodsPattern() << 22 << 8 << true;
    }
    void patternShapes() {
        QFETCH(QString, pattern);
        QFETCH(int, lines);
        QFETCH(int, groups);
        QFETCH(bool, startsWithLineBreak);
        // Splitting on CRLF counts lines, so 32 lines means 31 separators. A pattern starting with
        // CRLF counts its empty first line too.
        QCOMPARE(pattern.split(QStringLiteral("\r\n")).size(), lines);
        QCOMPARE(QRegularExpression(pattern).captureCount(), groups);
        QCOMPARE(pattern.startsWith(QStringLiteral("\r\n")), startsWithLineBreak);
        // No pattern may end in a line feed, because a trailing newline would demand one more line
        // break from the page than the row has.
        QVERIFY(!pattern.endsWith(u'\n'));
    }

    // One piece of the hand-written page read as the given product type.
    void readPiece_data() {
        // The hand-written page splits into eight pieces, numbered 0 to 7 here.
        QTest::addColumn<int>("piece"); // index among the examined pieces
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("unitPrice");
        const QString yxb = QStringLiteral("游戏币"), zb = QStringLiteral("装备");
        // Cells run number, title, server, type, stock, price, unit price, amount per yuan and
        // detail address. For example, 50.00 元 for 4000 金 gives 50 / 4000 = 0.0125 per unit and
        // 4000 / 50 = 80 per yuan. The price and unit price fields hold those cells without 元.
        QTest::newRow("currency with voucher") << 1 << yxb << true
                                               << QStringList{"7",
                                                              "4000金 = 50元",
                                                              kServer,
                                                              "游戏币",
                                                              "3",
                                                              "50.00元",
                                                              "0.0125元/金",
                                                              "1元=80.00金",
                                                              kSite + "/detail/3001.html"}
                                               << "50.00"
                                               << "0.0125";
        // Same figures through the second currency pattern: 48 / 3840 = 0.0125 and 3840 / 48 = 80.
        QTest::newRow("currency without voucher") << 2 << yxb << true
                                                  << QStringList{"7",
                                                                 "3840金 = 48元",
                                                                 kServer,
                                                                 "游戏币",
                                                                 "12",
                                                                 "48.00元",
                                                                 "0.0125元/金",
                                                                 "1元=80.00金",
                                                                 kSite + "/detail/3002.html"}
                                                  << "48.00"
                                                  << "0.0125";
        // A piece with a buy button that the pattern fails to match is still kept, as an unmatched
        // row with empty price and unit price.
        QTest::newRow("currency buy button, pattern does not match")
            << 4 << yxb << true << unmatchedRow(7) << ""
            << "";
        // Pieces the reader drops leave the row exactly as it was, which readPiece checks against
        // its sentinel.
        QTest::newRow("currency completed, no buy button")
            << 3 << yxb << false << QStringList{} << ""
            << "";
        QTest::newRow("currency head row") << 0 << yxb << false << QStringList{} << ""
                                           << "";
        QTest::newRow("currency goods order") << 5 << yxb << false << QStringList{} << ""
                                              << "";
        // Goods rows leave both unit-price cells empty and give no unit price; the price field is
        // the price cell without 元.
        QTest::newRow("goods order")
            << 5 << zb << true << QStringList{"7",    "屠龙刀 +12", kServer,
                                              "装备", "1",          "188.00元",
                                              "",     "",           kSite + "/detail/4001.html"}
            << "188.00"
            << "";
        // The price cell keeps the page text 66.60 as it stands, but without a trailing 元 the
        // price field stays empty.
        QTest::newRow("goods price without 元")
            << 7 << zb << true << QStringList{"7",    "赤兔坐骑", kServer,
                                              "装备", "2",        "66.60",
                                              "",     "",         kSite + "/detail/4003.html"}
            << ""
            << "";
        QTest::newRow("goods completed") << 6 << zb << false << QStringList{} << ""
                                         << "";
        // The goods reader keeps the head row and the currency pieces as unmatched rows where the
        // currency reader drops them; only the completed goods piece is dropped.
        QTest::newRow("goods head row kept") << 0 << zb << true << unmatchedRow(7) << ""
                                             << "";
        QTest::newRow("goods currency order kept") << 1 << zb << true << unmatchedRow(7) << ""
                                                   << "";
        QTest::newRow("goods currency completed kept") << 3 << zb << true << unmatchedRow(7) << ""
                                                       << "";
    }
    void readPiece() {
        QFETCH(int, piece);
        QFETCH(QString, type);
        QFETCH(bool, kept);
        QFETCH(QStringList, cells);
        QFETCH(QString, price);
        QFETCH(QString, unitPrice);
        const QStringList pieces = ListRowPieces(fixturePage());
        // Guards the indices used in the data rows above.
        QCOMPARE(pieces.size(), 8);
        const OpenOrderReader reader(testSites(), type);
        OpenOrderRow row;
        // Sentinel content: if read does not report a row, the row must come back unchanged.
        row.cells = QStringList{"untouched"};
        // Row number 7 is passed in and must appear as the first cell of every kept row.
        QCOMPARE(reader.read(pieces[piece], 7, &row) == PieceRead::Row, kept);
        if (!kept) {
            QCOMPARE(row.cells, QStringList{"untouched"});
            return;
        }
        QCOMPARE(row.cells, cells);
        QCOMPARE(row.price, price);
        QCOMPARE(row.unitPrice, unitPrice);
    }

    // The whole page: rows numbered in page order, the last piece never examined.
    void wholePage_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<QStringList>("unitPrices");
        // Currency keeps three rows: the two matched orders and the unmatched buy-button piece
        // with the bare site address. prices and unitPrices run parallel to rows, with empty text
        // for the unmatched one.
        QTest::newRow("currency") << "游戏币"
                                  << QStringList{kSite + "/detail/3001.html",
                                                 kSite + "/detail/3002.html", kSite}
                                  << QStringList{"50.00", "48.00", ""}
                                  << QStringList{"0.0125", "0.0125", ""};
        // Goods keeps seven rows, five of them unmatched. unitPrices stays empty because goods
        // never collects unit prices, unlike currency, where each row gets one.
        QTest::newRow("goods") << "装备" << QStringList{kSite,
                                                        kSite,
                                                        kSite,
                                                        kSite,
                                                        kSite,
                                                        kSite + "/detail/4001.html",
                                                        kSite + "/detail/4003.html"}
                               << QStringList{"", "", "", "", "", "188.00", ""} << QStringList{};
    }
    void wholePage() {
        QFETCH(QString, type);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, prices);
        QFETCH(QStringList, unitPrices);
        const OpenOrders o = parseOpenOrders(fixturePage(), type, testSites());
        QStringList numbers;
        // parseOpenOrders numbers the kept rows 1, 2, 3 and so on in page order, whatever pieces
        // were dropped between them.
        for (int i = 1; i <= addresses.size(); ++i)
            numbers << QString::number(i);
        QCOMPARE(column(o.rows, OrderNumber), numbers);
        QCOMPARE(column(o.rows, OrderAddress), addresses);
        QCOMPARE(o.prices, prices);
        QCOMPARE(o.unitPrices, unitPrices);
    }

    void labels_data() {
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QStringList>("labels"); // min max minUnit maxUnit
        // Labels are minimum and maximum by numeric value, returned as the input text itself
        // rather than reformatted.
        QTest::newRow("two currency orders")
            << QStringList{"50.00", "48.00"} << QStringList{"0.0125", "0.0120"}
            << QStringList{"48.00", "50.00", "0.0120", "0.0125"};
        // Numeric comparison puts 5.50 below 100.00, where a text comparison would not. An empty
        // unit list gives empty unit labels.
        QTest::newRow("texts as cut, by number")
            << QStringList{"100.00", "5.50", "30.00"} << QStringList{}
            << QStringList{"5.50", "100.00", "", ""};
        // An empty text counts as 0, so it is the minimum and its label is the empty text itself.
        QTest::newRow("empty text reads 0") << QStringList{"", "2.5"} << QStringList{"", "0.1"}
                                            << QStringList{"", "2.5", "", "0.1"};
        // With nothing to compare, all four labels are empty.
        QTest::newRow("empty list")
            << QStringList{} << QStringList{} << QStringList{"", "", "", ""};
    }
    void labels() {
        QFETCH(QStringList, prices);
        QFETCH(QStringList, units);
        QFETCH(QStringList, labels);
        const OpenOrderSummary s = summarizeOpenOrders(prices, units);
        QCOMPARE((QStringList{s.minPrice, s.maxPrice, s.minUnitPrice, s.maxUnitPrice}), labels);
    }

    void sortCode_data() {
        QTest::addColumn<int>("itemValue");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("code");
        // Items 1 to 6 map to 0, ct, pd, pu, sd and su whatever the current code is. Item 1 turns
        // su into 0.
        QTest::newRow("综合排序") << 1 << "su"
                                  << "0";
        QTest::newRow("发布时间") << 2 << "0"
                                  << "ct";
        QTest::newRow("价格 高到低") << 3 << "0"
                                     << "pd";
        QTest::newRow("价格 低到高") << 4 << "0"
                                     << "pu";
        QTest::newRow("单价 高到低") << 5 << "0"
                                     << "sd";
        QTest::newRow("单价 低到高") << 6 << "0"
                                     << "su";
        // Values outside 1 to 6 return the current code unchanged.
        QTest::newRow("0 leaves it") << 0 << "pd"
                                     << "pd";
        QTest::newRow("7 leaves it") << 7 << "ct"
                                     << "ct";
    }
    void sortCode() {
        QFETCH(int, itemValue);
        QFETCH(QString, current);
        QFETCH(QString, code);
        QCOMPARE(OpenOrderSortCodeFor(itemValue, current), code);
        // Every code produced, including 0, must pass the validity check.
        QVERIFY(IsOpenOrderSortCode(code));
    }

    void address_data() {
        QTest::addColumn<QString>("sortCode");
        QTest::addColumn<QString>("address");
        // The sort code fills the ninth dash-separated field, after 1000. The default code leaves
        // a 0 there, and the four ids fill the first four fields.
        QTest::newRow("before any choice")
            << kDefaultOpenOrderSortCode
            << kSite + "/list/g1-r1-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html";
        // Item 6 gives su, which lands in the same ninth field.
        QTest::newRow("按单价 从低到高")
            << OpenOrderSortCodeFor(6, kDefaultOpenOrderSortCode)
            << kSite + "/list/g1-r1-s1-yxb1-0-0-0-1000-su-0-0-0-0-0-0-0.html";
    }
    void address() {
        QFETCH(QString, sortCode);
        QFETCH(QString, address);
        QCOMPARE(OpenOrderAddress(testSites(), "g1", "r1", "s1", "yxb1", sortCode), address);
    }

    // The query fetches the page at the sort code's address; a failed fetch or a page without
    // the list block says what failed instead of giving an empty success.
    // The page limits: a row too large to read within the work limit is left out and counted
    // while the rows around it read as usual; a row beyond kMaxRowsPerPage fails the page.
    void pageLimits_data() {
        // 6 << 20 is 6,291,456 characters, used as the title of an inserted offer.
        QTest::addColumn<bool>("hugeTitle"); // a 6 MiB title between the two offers
        QTest::addColumn<int>("morePieces"); // rows with nothing but the buy button after them
        QTest::addColumn<int>("rows");       // -1: the page is over the limits
        QTest::addColumn<int>("unreadable");
        QTest::newRow("ordinary page") << false << 0 << 2 << 0;
        QTest::newRow("a 6 MiB title between two orders") << true << 0 << 2 << 1;
        // Two offers plus kMaxRowsPerPage - 2 extra pieces make exactly kMaxRowsPerPage rows; one
        // extra piece more sets overLimits.
        QTest::newRow("the most rows a page may give")
            << false << kMaxRowsPerPage - 2 << kMaxRowsPerPage << 0;
        QTest::newRow("one row more") << false << kMaxRowsPerPage - 1 << -1 << 0;
    }
    void pageLimits() {
        QFETCH(bool, hugeTitle);
        QFETCH(int, morePieces);
        QFETCH(int, rows);
        QFETCH(int, unreadable);
        const Sites sites = testSites();
        QList<tradetest::Offer> offers = {{"50.00", "0.0125"}, {"48.00", "0.0120", true}};
        // Inserted at index 1, so the oversized offer sits between the 50.00 and 48.00 offers.
        if (hugeTitle)
            offers.insert(1, {"5.00", "0.0010", false, QString(6 << 20, u'x')});
        const QString page = QString::fromUtf8(
            tradetest::openOrderPage(sites, offers, tradetest::buyButtonPieces(sites, morePieces)));
        // The order of checks matters: overLimits and unreadableRows are compared before the early
        // return, and the row checks only run when the page is within limits.
        const OpenOrders o = parseOpenOrders(page, kCurrencyTypeName, sites);
        QCOMPARE(o.overLimits, rows < 0);
        QCOMPARE(o.unreadableRows, unreadable);
        if (rows < 0)
            return;
        QCOMPARE(o.rows.size(), rows);
        // Even with the oversized offer between them, the 48.00 offer is the second row and is
        // numbered 2, because the unreadable row is left out and not numbered.
        QCOMPARE(o.rows[1].mid(0, 2), (QStringList{"2", "48.00元 金币"}));
        QCOMPARE(o.prices.mid(0, 2), (QStringList{"50.00", "48.00"}));
        QCOMPARE(o.unitPrices.mid(0, 2), (QStringList{"0.0125", "0.0120"}));
        // The last row's number equals the row count, which holds only if numbering stays
        // consecutive up to the limit.
        QCOMPARE(o.rows.last()[OrderNumber], QString::number(rows));
    }

    // Once the page's budget is spent, no further order is read.
    void spentBudget() {
        const Sites sites = testSites();
        // First piece of a one-offer generated currency page.
        const QString piece =
            ListRowPieces(QString::fromUtf8(tradetest::openOrderPage(sites, {{"50.00", "0.0125"}})))
                .value(0);
        const OpenOrderReader reader(sites, kCurrencyTypeName);
        OpenOrderRow row;
        // Without a budget argument the piece reads as a normal row.
        QCOMPARE(reader.read(piece, 1, &row), PieceRead::Row);
        // A budget of zero is already spent, so the same piece must come back Unreadable with the
        // row untouched.
        WorkBudget spent(0);
        row.cells = QStringList{"untouched"};
        QCOMPARE(reader.read(piece, 1, &row, &spent), PieceRead::Unreadable);
        QCOMPARE(row.cells, QStringList{"untouched"});
    }

    void query_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("failure"); // prefix
        QTest::addColumn<int>("rows");
        const QByteArray page = fixturePage().toUtf8();
        // A served fixture gives the three currency rows seen in wholePage.
        QTest::newRow("page") << 200 << page << false << true << "" << 3;
        QTest::newRow("http error") << 500 << page << false << false << "查询失败：" << 0;
        // A page without the list block fails with NoListBlockFailure instead of succeeding with
        // no rows.
        QTest::newRow("no list block")
            << 200 << QByteArray("<html></html>") << false << false << NoListBlockFailure() << 0;
        // A refused connection reports the same failure prefix as an HTTP error status.
        QTest::newRow("refused") << 200 << page << true << false << "查询失败：" << 0;
    }
    void query() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        QFETCH(bool, ok);
        QFETCH(QString, failure);
        QFETCH(int, rows);
        tstest::FixtureServer server;
        server.serve("/list/g1-r1-s1-yxb1-0-0-0-1000-su-0-0-0-0-0-0-0.html",
                     tradetest::reply(status, body));
        QVERIFY(server.start());
        OpenOrderQuery q;
        q.sites = testSites();
        // The site is replaced before the address is built, so the address points at the fixture
        // server or at the refusing address.
        q.sites.dd373 = refused ? tradetest::refusingAddress() : server.baseUrl();
        q.address = OpenOrderAddress(q.sites, "g1", "r1", "s1", "yxb1", "su");
        q.productTypeName = QStringLiteral("游戏币");
        int seen = 0;
        // The callback runs once for each row delivered, so seen must equal the row count, which
        // is zero on failure.
        const OpenOrderOutcome out =
            RunOpenOrderQuery(q, nullptr, [&seen](const OpenOrderRow&) { ++seen; });
        QCOMPARE(out.ok, ok);
        // On a mismatch, QVERIFY2 prints the actual failure text.
        QVERIFY2(failure.isEmpty() || out.failure.startsWith(failure), qPrintable(out.failure));
        // A failure text is present exactly when the query did not succeed.
        QCOMPARE(out.failure.isEmpty(), ok);
        QCOMPARE(out.orders.rows.size(), rows);
        QCOMPARE(seen, rows);
        // 50.00 is the largest of 50.00, 48.00 and the unmatched row's empty price, which reads as
        // 0. A failed query leaves the summary empty.
        QCOMPARE(out.summary.maxPrice, QString(ok ? "50.00" : ""));
    }

    // The sample market serves every sort code for currency and goods: the same open orders,
    // each a full row, in the order the code asks for.
    void sampleMarket_data() {
        QTest::addColumn<bool>("currency");
        QTest::addColumn<QString>("sortCode");
        // Two data rows per sort item, one for currency and one for goods, named after the code.
        for (const OpenOrderSortItem& item : OpenOrderSortItems()) {
            QTest::addRow("currency %s", qPrintable(item.code)) << true << item.code;
            QTest::addRow("goods %s", qPrintable(item.code)) << false << item.code;
        }
    }
    void sampleMarket() {
        QFETCH(bool, currency);
        QFETCH(QString, sortCode);
        DemoMarket market;
        QVERIFY(market.start());
        const DemoGame& game = DemoGames().first();
        const DemoRegion& region = game.regions.first();
        // The first type of the first game is the currency case and the last is the goods case.
        const DemoEntry& type = currency ? game.types.first() : game.types.last();
        // Only the sort code varies between runs; game, region, server and type stay fixed, so the
        // runs can be compared.
        auto run = [&](const QString& code) {
            OpenOrderQuery q;
            q.sites = market.sites();
            q.address = OpenOrderAddress(q.sites, game.entry.id, region.entry.id,
                                         region.servers.first().id, type.id, code);
            q.productTypeName = type.name;
            return RunOpenOrderQuery(q);
        };
        const OpenOrderOutcome out = run(sortCode);
        QVERIFY(out.ok);
        QCOMPARE(out.orders.currency, currency);
        QVERIFY(out.orders.rows.size() >= 5);
        // The server cell joins the game, region and server names with slashes.
        const QString server =
            game.entry.name + "/" + region.entry.name + "/" + region.servers.first().name;
        QList<double> prices, units;
        QSet<QString> addresses;
        for (const QStringList& row : out.orders.rows) {
            QVERIFY(!row[OrderTitle].isEmpty());
            QCOMPARE(row[OrderServer], server);
            QCOMPARE(row[OrderType], type.name);
            QVERIFY(TextToNumber(row[OrderStock]) >= 1);
            QVERIFY(row[OrderPrice].endsWith("元"));
            // Both unit cells are empty exactly for goods.
            QCOMPARE(row[OrderUnit].isEmpty(), !currency);
            QCOMPARE(row[OrderUnitPer1].isEmpty(), !currency);
            QVERIFY(row[OrderAddress].startsWith(market.baseUrl() + "/detail/"));
            prices << TextToNumber(row[OrderPrice]);
            // For goods the empty unit text reads as 0; the unit order is only checked for
            // currency.
            units << TextToNumber(row[OrderUnit]);
            addresses << row[OrderAddress];
        }
        // Prices run parallel to rows in both cases, while unit prices exist only for currency.
        QCOMPARE(out.orders.prices.size(), out.orders.rows.size());
        QCOMPARE(out.orders.unitPrices.size(), currency ? out.orders.rows.size() : 0);
        QCOMPARE(out.summary.minUnitPrice.isEmpty(), !currency);

        // The same orders as the default order.
        const OpenOrderOutcome plain = run(kDefaultOpenOrderSortCode);
        QSet<QString> plainAddresses;
        for (const QStringList& row : plain.orders.rows)
            plainAddresses << row[OrderAddress];
        QCOMPARE(addresses, plainAddresses);

        // Equal neighbours pass, since the check is not strict. An empty or one-value list counts
        // as ordered.
        auto ordered = [](QList<double> values, bool ascending) {
            for (int i = 1; i < values.size(); ++i)
                if (ascending ? values[i] < values[i - 1] : values[i] > values[i - 1])
                    return false;
            return true;
        };
        // Both currency patterns are on the page.
        if (currency && sortCode == kDefaultOpenOrderSortCode) {
            const Sites sites = market.sites();
            const QString page =
                PageRequest(OpenOrderAddress(sites, game.entry.id, region.entry.id,
                                             region.servers.first().id, type.id, sortCode));
            int withVoucher = 0, withoutVoucher = 0;
            for (const QString& piece : ListRowPieces(page))
                if (piece.contains(BuyButtonMarker(sites)))
                    ++(piece.contains(QString::fromUtf16(kVoucherText)) ? withVoucher
                                                                        : withoutVoucher);
            QVERIFY(withVoucher > 0);
            QVERIFY(withoutVoucher > 0);
        }

        // The price order is checked for both kinds. Unit-price order is checked only for
        // currency, because goods have no unit prices.
        if (sortCode == "pu")
            QVERIFY(ordered(prices, true));
        if (sortCode == "pd")
            QVERIFY(ordered(prices, false));
        if (sortCode == "su" && currency)
            QVERIFY(ordered(units, true));
        if (sortCode == "sd" && currency)
            QVERIFY(ordered(units, false));
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TstOpenOrders)
#include "tst_openorders.moc"
