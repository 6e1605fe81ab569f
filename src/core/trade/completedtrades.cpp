/*
 * Turns the text of one completed-trade list page into table rows and the price texts behind the
 * summary. CompletedTradeReader is built once per query. It fixes whether the type is game
 * currency, the marker image address that tells a row piece from other pieces, and the patterns it
 * needs: currency has two, chosen per piece by whether the voucher text appears.
 * ReadCompletedTrades drives the reader through ReadListRows and copies each kept row into
 * CompletedTrades, and summarize reduces the collected price texts to the summary captions.
 */
#include "trade/completedtrades.h"

#include "trade/listpage.h"
#include "web/patternmatcher.h"
#include "web/textrules.h"
#include "web/workbudget.h"

namespace ts {

namespace {

const QString kVoucher = QString::fromUtf16(kVoucherText);
const QString kCurrencyMarkerPath = QStringLiteral("/Content/styles/images/buyfinsh.jpg");
const QString kGoodsMarkerPath = QStringLiteral("/content/styles/images/jywc.gif");

// The currency pattern; without the voucher, H4 reads the credit level up to the line end and
// the voucher line with the blank line after it is left out.
QString CurrencyPattern(const Sites& sites, bool voucher) {
    // lines[3] is the head's credit-level line. Its replacement keeps a single group, so the group
    // numbers read later are the same in both currency patterns.
    QStringList lines = RowPatternHead();
    if (!voucher)
        lines[3] = PatternLine(32, QStringLiteral("<a class=\"staticfont\">信用等级：(.*?)"));
    // The stock cell and voucher lines add no groups; CurrencyPriceCellLines adds groups 8 and 9,
    // which are read as 1元单价 and 单价.
    lines << StockCellLines(QStringLiteral("0"));
    if (voucher)
        lines << VoucherCellLines();
    else
        lines << PatternLine(32, QString());
    lines << CurrencyPriceCellLines()
          << PatternLine(32, QStringLiteral("<a style=\"margin-top:-6px;\"><img src=\"") +
                                 sites.dd373_images + kCurrencyMarkerPath +
                                 QStringLiteral("\" /></a>"))
          << PatternLine(28, QStringLiteral("</td>"));
    return JoinPatternLines(lines);
}

} // namespace

QStringList CompletedTradeTitles() {
    return {QStringLiteral("序号"),     QStringLiteral("商品名称"), QStringLiteral("游戏区服"),
            QStringLiteral("商品类型"), QStringLiteral("价格"),     QStringLiteral("单价"),
            QStringLiteral("1元单价"),  QStringLiteral("交易地址")};
}

QVector<int> CompletedTradeWidths() {
    return {40, 250, 100, 70, 70, 80, 80, 200};
}

bool IsCurrencyType(const QString& productTypeName) {
    return productTypeName == kCurrencyTypeName;
}

QString CurrencyPatternWithVoucher(const Sites& sites) {
    return CurrencyPattern(sites, true);
}

QString CurrencyPatternWithoutVoucher(const Sites& sites) {
    return CurrencyPattern(sites, false);
}

QString GoodsPattern(const Sites& sites) {
    QStringList lines = RowPatternHead();
    lines << PatternLine(28, QString())
          << PatternLine(35, QStringLiteral("<a  style=\"margin-top: -6px;\">"))
          << PatternLine(36, QStringLiteral("<img src=\"") + sites.dd373_images + kGoodsMarkerPath +
                                 QStringLiteral("\" /></a>"));
    return JoinPatternLines(lines);
}

QString CompletedTradeMarker(const Sites& sites, bool currency) {
    return sites.dd373_images + (currency ? kCurrencyMarkerPath : kGoodsMarkerPath);
}

CompletedTradeReader::CompletedTradeReader(const Sites& sites, const QString& productTypeName)
    : m_site(sites.dd373), m_currency(IsCurrencyType(productTypeName)),
      m_marker(CompletedTradeMarker(sites, m_currency)) {
    if (m_currency) {
        m_withVoucher = CurrencyPatternWithVoucher(sites);
        m_withoutVoucher = CurrencyPatternWithoutVoucher(sites);
    } else {
        m_goods = GoodsPattern(sites);
    }
}

PieceRead CompletedTradeReader::read(QStringView piece, int rowNumber, CompletedTradeRow* row,
                                     WorkBudget* budget) const {
    // A piece without the marker image address is not a row, and it costs no budget because no
    // matcher is made for it.
    if (!piece.contains(m_marker, Qt::CaseSensitive))
        return PieceRead::NotARow;
    const QString& pattern =
        !m_currency ? m_goods : (piece.contains(kVoucher) ? m_withVoucher : m_withoutVoucher);
    PatternMatcher matcher(budget);
    matcher.MatchAll(pattern, piece.toString());
    // A spent budget stops the matcher and the piece is Unreadable; ReadListRows then ends the
    // page.
    if (matcher.LimitHit())
        return PieceRead::Unreadable;
    // Groups 1 to 7 come from the row head: 1 is the detail path, 2 the title, 5 the kind, 6 the
    // game/region/server and 7 the price; groups 3 and 4 are not shown.
    auto g = [&matcher](int group) { return matcher.GroupText(1, group); };
    // An amount past any real one ("1e309") cannot be summed: the row is unreadable.
    if (!IsFiniteAmount(TextBetween(g(7), QString(), QStringLiteral("元"))) ||
        (m_currency && !IsFiniteAmount(TextBetween(g(9), QString(), QStringLiteral("元")))))
        return PieceRead::Unreadable;

    // Every field is reset here because ReadCompletedTrades reuses one row for all pieces.
    row->cells = QStringList(TradeColumnCount, QString());
    row->cells[TradeNumber] = QString::number(rowNumber);
    row->cells[TradeTitle] = g(2);
    row->cells[TradeServer] = g(6);
    row->cells[TradeType] = g(5);
    row->cells[TradePrice] = g(7);
    const QString path = g(1);
    // An empty path, as when the pattern did not match, leaves the bare site address.
    row->cells[TradeAddress] = path.isEmpty() ? m_site : m_site + path;
    row->price = TextBetween(g(7), QString(), QStringLiteral("元"));
    row->unitPrice.clear();
    if (m_currency) {
        row->cells[TradeUnit] = g(9);
        row->cells[TradeUnitPer1] = g(8);
        row->unitPrice = TextBetween(g(9), QString(), QStringLiteral("元"));
    }
    return PieceRead::Row;
}

bool ReadCompletedTrades(const CompletedTradeReader& reader, const QString& pageText,
                         CompletedTrades& trades, const std::atomic_bool* cancel,
                         const std::function<void(const CompletedTradeRow&)>& onRow) {
    // The reader fills this one row, and keepRow copies it out; ReadListRows calls keepRow only
    // for a Row within the row cap.
    CompletedTradeRow row;
    const ListRowsRead read = ReadListRows(
        pageText,
        [&](QStringView piece, int rowNumber, WorkBudget* budget) {
            return reader.read(piece, rowNumber, &row, budget);
        },
        [&] {
            trades.rows.append(row.cells);
            trades.prices.append(row.price);
            if (trades.currency)
                trades.unitPrices.append(row.unitPrice);
            if (onRow)
                onRow(row);
        },
        cancel);
    // Counts add up and overLimits stays set across calls, so one CompletedTrades can gather
    // several pages.
    trades.unreadableRows += read.unreadableRows;
    trades.overLimits = trades.overLimits || read.overLimits;
    return !read.cancelled;
}

CompletedTrades parseCompletedTrades(const QString& pageText, const QString& productTypeName,
                                     const Sites& sites) {
    const CompletedTradeReader reader(sites, productTypeName);
    CompletedTrades out;
    out.currency = reader.currency();
    ReadCompletedTrades(reader, pageText, out);
    return out;
}

TradeSummary summarize(int rowCount, const QStringList& prices, const QStringList& unitPrices,
                       bool currency) {
    TradeSummary s;
    // The count is of rows, so 3 rows give "3笔", while the sums and extremes come only from the
    // price texts.
    s.count = QString::number(rowCount) + QStringLiteral("笔");
    s.runningTotal = RunningSum(prices);
    s.total =
        (s.runningTotal.isEmpty() ? QStringLiteral("0") : s.runningTotal) + QStringLiteral(" 元");
    const LowestHighest price = LowestAndHighest(prices);
    s.minPrice = price.lowest;
    s.maxPrice = price.highest;
    // Unit statistics are made only for game currency with at least one unit price. Otherwise
    // those captions stay empty, and the mean never divides by zero.
    if (currency && !unitPrices.isEmpty()) {
        const QString unitTotal = RunningSum(unitPrices);
        const LowestHighest unit = LowestAndHighest(unitPrices);
        s.minUnitPrice = unit.lowest;
        s.maxUnitPrice = unit.highest;
        // The mean is the unit-price sum over the number of unit prices, rounded by RoundHalfAway
        // to 3: a sum of 1 over 3 prices gives 0.333.
        s.avgUnitPrice =
            NumberToText(RoundHalfAway(TextToNumber(unitTotal) / double(unitPrices.size()), 3));
    }
    return s;
}

QString TradeSummaryLine(const QString& game, const QString& region, const QString& server,
                         const QString& type, const TradeSummary& summary) {
    // Uses runningTotal, not total, so with no prices the amount between the captions is empty.
    return game + QStringLiteral(" >> ") + region + QStringLiteral(" >> ") + server +
           QStringLiteral(" >> ") + type + QStringLiteral("   ") + summary.count +
           QStringLiteral(" 定单     统计交易额为：  ") + summary.runningTotal +
           QStringLiteral("  元");
}

QString QueryTargetText(const QString& game, const QString& region, const QString& server,
                        const QString& type) {
    // Game A, region B, server C and type D give "A>>B>>C>>D".
    return game + QStringLiteral(">>") + region + QStringLiteral(">>") + server +
           QStringLiteral(">>") + type;
}

} // namespace ts
