#pragma once
// The open-order reader: from the text of one list page to the rows of 成交信息_未 and the
// price and unit-price texts behind its four lowest/highest labels, and those labels.
// It shares the list-page address, the cutting into pieces and the head of the row patterns
// with the completed-trade reader (trade/listpage.h).

#include "trade/completedtrades.h"
#include "trade/listpage.h"
#include "web/sites.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <atomic>
#include <functional>

namespace ts {

// Columns of 成交信息_未.
enum OpenOrderColumn {
    OrderNumber = 0,   // 序号
    OrderTitle = 1,    // 商品名称
    OrderServer = 2,   // 游戏区服
    OrderType = 3,     // 商品类型
    OrderStock = 4,    // 库存
    OrderPrice = 5,    // 价格
    OrderUnit = 6,     // 单价 (game currency only)
    OrderUnitPer1 = 7, // 1元单价 (game currency only)
    OrderAddress = 8,  // 交易地址
    OrderColumnCount = 9
};
QStringList OpenOrderTitles();
QVector<int> OpenOrderWidths();

// The items of 组合框_搜索排序 in item order, with their item values (1..6) and the sort code
// each one sets.
struct OpenOrderSortItem {
    QString text;
    int value;
    QString code;
};
const QVector<OpenOrderSortItem>& OpenOrderSortItems();

// The sort code before the user chooses an item.
inline const QString kDefaultOpenOrderSortCode = QStringLiteral("0");

// The sort code after the item with `itemValue` is chosen; a value outside 1..6 leaves
// `current` unchanged.
QString OpenOrderSortCodeFor(int itemValue, const QString& current);
bool IsOpenOrderSortCode(const QString& code);

// The list page an open-order query reads: N "1000", O the sort code.
QString OpenOrderAddress(const Sites& sites, const QString& g, const QString& r, const QString& s,
                         const QString& t, const QString& sortCode);

// The three open-order row patterns; the currency ones name the image host in the buy button.
QString OpenCurrencyPatternWithVoucher(const Sites& sites);
QString OpenCurrencyPatternWithoutVoucher(const Sites& sites);
QString OpenGoodsPattern();

// The buy button that marks an open game-currency order (image host + button image path).
QString BuyButtonMarker(const Sites& sites);

// One kept piece: its row of 成交信息_未 and the texts it adds to the hidden lists.
struct OpenOrderRow {
    QStringList cells; // OrderColumnCount texts
    QString price;     // TextBetween(price, "", "元")
    QString unitPrice; // TextBetween(unit price, "", "元"); game currency only
};

// Reads one piece. NotARow (row untouched) when the piece is no open order: a game-currency
// piece without the buy button, or a goods piece with the completed-trade marker. Every other
// goods piece is a row, whether or not it holds an order; a kept piece that the pattern does
// not match gives a row with its number and the bare site address. The work is charged to
// budget when one is given; a kept piece that cannot be read within the work limits is
// Unreadable (row untouched), and once the budget is spent every kept piece is.
class OpenOrderReader {
public:
    OpenOrderReader(const Sites& sites, const QString& productTypeName);
    bool currency() const { return m_currency; }
    PieceRead read(QStringView piece, int rowNumber, OpenOrderRow* row,
                   WorkBudget* budget = nullptr) const;

private:
    QString m_site;
    bool m_currency;
    QString m_marker; // currency: the buy button; goods: the completed-trade marker
    QString m_withVoucher, m_withoutVoucher, m_goods;
};

struct OpenOrders {
    bool currency = false;
    QVector<QStringList> rows; // 成交信息_未, in page order
    QStringList prices;        // 价格_隐_未
    QStringList unitPrices;    // 单价_隐_未 (game currency only)
    int unreadableRows = 0;    // kept pieces left out: not readable within the work limits
    bool overLimits = false;   // the page ran out of work budget or rows; the rest is missing
};

// Reads every examined piece of a page in order into orders (which keeps its currency flag)
// under the page limits of ReadListRows (trade/listpage.h). onRow, when set, sees each kept
// row. Returns false when cancel was set between two pieces.
bool ReadOpenOrders(const OpenOrderReader& reader, const QString& pageText, OpenOrders& orders,
                    const std::atomic_bool* cancel = nullptr,
                    const std::function<void(const OpenOrderRow&)>& onRow = {});

// The pure reader: every examined piece of the page, in order.
OpenOrders parseOpenOrders(const QString& pageText, const QString& productTypeName,
                           const Sites& sites);

// The captions of the four lowest/highest labels; all empty for an empty list, the unit
// labels always empty for goods.
struct OpenOrderSummary {
    QString minPrice;     // 标签_最低价_未
    QString maxPrice;     // 标签_最高价_未
    QString minUnitPrice; // 标签_最低单价_未
    QString maxUnitPrice; // 标签_最高单价_未
};
OpenOrderSummary summarizeOpenOrders(const QStringList& prices, const QStringList& unitPrices);
inline OpenOrderSummary summarizeOpenOrders(const OpenOrders& orders) {
    return summarizeOpenOrders(orders.prices, orders.unitPrices);
}

// Pane 0 of the status bar after an open-order query: the four names joined by " >> ".
QString OpenOrderStatusLine(const QString& game, const QString& region, const QString& server,
                            const QString& type);

// The choices the button 未交易信息 requires, in the order it checks them.
enum class OpenOrderChoice { Game, ProductType, Region, Server };
// The warning for a missing choice ("请选择您要查询的游戏名！", ...).
QString MissingOpenOrderChoiceMessage(OpenOrderChoice choice);
// The warning when the price monitor runs.
inline constexpr const char16_t* kMonitorRunningMessage = u"正在监控订单中！";

} // namespace ts
