/*
 * Turns one list page into open-order rows. OpenOrderReader chooses, by product type, a marker and
 * either the two currency patterns or the goods pattern, all built from the shared pattern lines
 * of trade/listpage.h. ReadOpenOrders drives ReadListRows: the reader judges each piece, and the
 * keep step appends the row's cells, its price and, for currency, its unit price to OpenOrders.
 * The rest supplies the table titles and widths, the sort items and their codes, the list address,
 * the price summary, the status line and the missing-choice warnings.
 */
#include "trade/openorders.h"

#include "trade/listpage.h"
#include "web/patternmatcher.h"
#include "web/textrules.h"
#include "web/workbudget.h"

namespace ts {

namespace {

const QString kVoucher = QString::fromUtf16(kVoucherText);
const QString kBuyButtonPath = QStringLiteral("/content/styles/images/abtn1.jpg");

// The open currency patterns. With the voucher, the voucher cell holds the voucher text between
// blank lines; without it, the pattern starts with a line break and reads the cell's one line,
// whatever its blanks, as a group.
QString OpenCurrencyPattern(const Sites& sites, bool voucher) {
    QStringList lines;
    // The empty first line makes the joined pattern begin with CR LF.
    if (!voucher)
        lines << QString();
    // The head gives groups 1 to 7, and the stock cell adds group 8.
    lines << RowPatternHead() << StockCellLines(QStringLiteral("(.*?)"));
    if (voucher)
        lines << VoucherCellLines();
    else
        lines << PatternLine(0, QStringLiteral("(.*?)"));
    // Without the voucher, the cell line adds group 9, so the two price-cell groups become 10 and
    // 11 instead of 9 and 10, and the trade link follows them.
    lines << CurrencyPriceCellLines() << PatternLine(32, QString())
          << PatternLine(
                 32,
                 QStringLiteral("<a href=\"(.*?)\" target=\"_blank\" style=\"margin-top: -6px;\">"))
          << PatternLine(36, QStringLiteral("<img src=\"") + BuyButtonMarker(sites) +
                                 QStringLiteral("\" /></a>"));
    return JoinPatternLines(lines);
}

} // namespace

QStringList OpenOrderTitles() {
    return {QStringLiteral("序号"),     QStringLiteral("商品名称"), QStringLiteral("游戏区服"),
            QStringLiteral("商品类型"), QStringLiteral("库存"),     QStringLiteral("价格"),
            QStringLiteral("单价"),     QStringLiteral("1元单价"),  QStringLiteral("交易地址")};
}

QVector<int> OpenOrderWidths() {
    return {40, 200, 100, 60, 50, 60, 80, 80, 200};
}

const QVector<OpenOrderSortItem>& OpenOrderSortItems() {
    static const QVector<OpenOrderSortItem> items = {
        {QStringLiteral(" 综合排序"), 1, QStringLiteral("0")},
        {QStringLiteral(" 按发布时间排序"), 2, QStringLiteral("ct")},
        {QStringLiteral(" 按价格 从高到低"), 3, QStringLiteral("pd")},
        {QStringLiteral(" 按价格 从低到高"), 4, QStringLiteral("pu")},
        {QStringLiteral(" 按单价 从高到低"), 5, QStringLiteral("sd")},
        {QStringLiteral(" 按单价 从低到高"), 6, QStringLiteral("su")},
    };
    return items;
}

// Example: value 4 gives "pu"; value 7 matches no item and returns current unchanged.
QString OpenOrderSortCodeFor(int itemValue, const QString& current) {
    for (const OpenOrderSortItem& item : OpenOrderSortItems())
        if (item.value == itemValue)
            return item.code;
    return current;
}

bool IsOpenOrderSortCode(const QString& code) {
    for (const OpenOrderSortItem& item : OpenOrderSortItems())
        if (item.code == code)
            return true;
    return false;
}

QString OpenOrderAddress(const Sites& sites, const QString& g, const QString& r, const QString& s,
                         const QString& t, const QString& sortCode) {
    // The page asks for 1,000 rows at once.
    return ListPageAddress(sites, g, r, s, t, QStringLiteral("1000"), sortCode);
}

QString OpenCurrencyPatternWithVoucher(const Sites& sites) {
    return OpenCurrencyPattern(sites, true);
}

QString OpenCurrencyPatternWithoutVoucher(const Sites& sites) {
    return OpenCurrencyPattern(sites, false);
}

QString OpenGoodsPattern() {
    QStringList lines;
    // Goods rows end after the stock cell and the opening of the next cell; no price cell follows,
    // so only groups 1 to 8 exist.
    lines << QString() << RowPatternHead() << StockCellLines(QStringLiteral("(.*?)"))
          << PatternLine(32, QString()) << PatternLine(28, QStringLiteral("</td>"))
          << PatternLine(28, QString())
          << PatternLine(
                 28, QStringLiteral("<td width=\"120\" align=\"center\" class=\"shoplistinfo\">"));
    return JoinPatternLines(lines);
}

QString BuyButtonMarker(const Sites& sites) {
    return sites.dd373_images + kBuyButtonPath;
}

// m_currency is set before m_marker, which reads it; this relies on the members' declaration
// order. Only the patterns that the product type needs are built.
OpenOrderReader::OpenOrderReader(const Sites& sites, const QString& productTypeName)
    : m_site(sites.dd373), m_currency(IsCurrencyType(productTypeName)),
      m_marker(m_currency ? BuyButtonMarker(sites) : CompletedTradeMarker(sites, false)) {
    if (m_currency) {
        m_withVoucher = OpenCurrencyPatternWithVoucher(sites);
        m_withoutVoucher = OpenCurrencyPatternWithoutVoucher(sites);
    } else {
        m_goods = OpenGoodsPattern();
    }
}

PieceRead OpenOrderReader::read(QStringView piece, int rowNumber, OpenOrderRow* row,
                                WorkBudget* budget) const {
    // Currency orders carry the buy button; a goods piece is an order unless it is completed.
    if (piece.contains(m_marker, Qt::CaseSensitive) != m_currency)
        return PieceRead::NotARow;
    // Goods pieces never test for the voucher, so voucher stays false for them and only currency
    // rows use perYuanGroup.
    const bool voucher = m_currency && piece.contains(kVoucher);
    const QString& pattern = !m_currency ? m_goods : (voucher ? m_withVoucher : m_withoutVoucher);
    PatternMatcher matcher(budget);
    // toString copies the piece for the matcher, and the budget caps how much work the match may
    // take.
    matcher.MatchAll(pattern, piece.toString());
    if (matcher.LimitHit())
        return PieceRead::Unreadable;
    auto g = [&matcher](int group) { return matcher.GroupText(1, group); };
    // The pattern without voucher has one more group (the voucher cell) before the unit prices.
    const int perYuanGroup = voucher ? 9 : 10;
    // An amount past any real one ("1e309") cannot be compared: the row is unreadable.
    if (!IsFiniteAmount(TextBetween(g(7), QString(), QStringLiteral("元"))) ||
        (m_currency &&
         !IsFiniteAmount(TextBetween(g(perYuanGroup + 1), QString(), QStringLiteral("元")))))
        return PieceRead::Unreadable;

    // ReadOpenOrders reuses the row object across pieces, so the cells are rebuilt and unitPrice
    // is cleared here, leaving nothing from the previous piece.
    row->cells = QStringList(OrderColumnCount, QString());
    row->cells[OrderNumber] = QString::number(rowNumber);
    row->cells[OrderTitle] = g(2);
    row->cells[OrderServer] = g(6);
    row->cells[OrderType] = g(5);
    row->cells[OrderStock] = g(8);
    row->cells[OrderPrice] = g(7);
    // The address is the site plus the trade page path of group 1; when nothing matched, only the
    // bare site is left.
    row->cells[OrderAddress] = m_site + g(1);
    row->price = TextBetween(g(7), QString(), QStringLiteral("元"));
    row->unitPrice.clear();
    if (m_currency) {
        row->cells[OrderUnit] = g(perYuanGroup + 1);
        row->cells[OrderUnitPer1] = g(perYuanGroup);
        row->unitPrice = TextBetween(g(perYuanGroup + 1), QString(), QStringLiteral("元"));
    }
    return PieceRead::Row;
}

bool ReadOpenOrders(const OpenOrderReader& reader, const QString& pageText, OpenOrders& orders,
                    const std::atomic_bool* cancel,
                    const std::function<void(const OpenOrderRow&)>& onRow) {
    // Both lambdas share one row: ReadListRows calls keepRow right after readPiece returns Row, so
    // the keep step appends the piece just read.
    OpenOrderRow row;
    const ListRowsRead read = ReadListRows(
        pageText,
        [&](QStringView piece, int rowNumber, WorkBudget* budget) {
            return reader.read(piece, rowNumber, &row, budget);
        },
        [&] {
            orders.rows.append(row.cells);
            orders.prices.append(row.price);
            // Unit prices are collected only for currency, so for goods unitPrices stays empty and
            // so do the unit labels of the summary.
            if (orders.currency)
                orders.unitPrices.append(row.unitPrice);
            if (onRow)
                onRow(row);
        },
        cancel);
    // The count adds to, and the over-limits flag combines with, whatever orders already held.
    orders.unreadableRows += read.unreadableRows;
    orders.overLimits = orders.overLimits || read.overLimits;
    return !read.cancelled;
}

OpenOrders parseOpenOrders(const QString& pageText, const QString& productTypeName,
                           const Sites& sites) {
    const OpenOrderReader reader(sites, productTypeName);
    OpenOrders out;
    out.currency = reader.currency();
    // Without a cancel flag the reading cannot be cancelled, so the result is not checked.
    ReadOpenOrders(reader, pageText, out);
    return out;
}

OpenOrderSummary summarizeOpenOrders(const QStringList& prices, const QStringList& unitPrices) {
    const LowestHighest price = LowestAndHighest(prices);
    const LowestHighest unit = LowestAndHighest(unitPrices);
    return {price.lowest, price.highest, unit.lowest, unit.highest};
}

QString OpenOrderStatusLine(const QString& game, const QString& region, const QString& server,
                            const QString& type) {
    return game + QStringLiteral(" >> ") + region + QStringLiteral(" >> ") + server +
           QStringLiteral(" >> ") + type;
}

QString MissingOpenOrderChoiceMessage(OpenOrderChoice choice) {
    switch (choice) {
    case OpenOrderChoice::Game:
        return QStringLiteral("请选择您要查询的游戏名！");
    case OpenOrderChoice::ProductType:
        return QStringLiteral("请选择您要查询的商品类型！");
    case OpenOrderChoice::Region:
        return QStringLiteral("请选择您要查询的游戏大区！");
    case OpenOrderChoice::Server:
        return QStringLiteral("请选择您要查询的游戏服务器！");
    }
    return QString();
}

} // namespace ts
