#pragma once
// The ledger of what a trader bought and sold, and the report of what it earned.
//
// An entry is one buy or sale of one catalogue entry (by its four names): a quantity (units of
// the currency, or pieces for goods), the amount paid or received and a fee, all in yuan.
//
// The report matches sales against buys first in, first out, per catalogue entry, in the order
// of the entries' times (then ids): a sale is matched only against what was bought before it,
// and what it sells beyond that is oversold, with no cost. Per group:
//   bought_quantity, bought_amount   the buys counted in the group
//   sold_quantity, revenue           the sales counted in the group
//   fees                             the fees of both
//   cost_of_sold                     what the sold units cost (FIFO)
//   profit = revenue − cost_of_sold − fees; roi = profit ÷ cost_of_sold (none when 0)
//   left_quantity, left_cost         what is still held (none when grouped by month)
//   oversold_quantity                sold beyond what was bought
// Groups: per catalogue entry ("GAME/REGION/SERVER/TYPE"), per game, or per month of the buy or
// sale ("YYYY-MM", local time). With a first day, the matching still runs over every entry, and
// only the buys, sales and fees from that day on are counted. Amounts are kept unrounded.
//
// Pure: the store, the command line and the window read it.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

namespace ts {

enum class LedgerSide { Buy, Sell };
QString LedgerSideName(LedgerSide side); // "buy", "sell"
std::optional<LedgerSide> LedgerSideFromName(const QString& name);

struct LedgerEntry {
    qint64 id = 0; // given by the store
    // Unique among all entries of every store, given when the entry is made and kept through
    // the spool: the store holds each uid once. A watch's entry takes it from the sale it saw
    // (watch, order, lots), so that the same lots never give two entries.
    QString uid;
    QDateTime time;
    LedgerSide side = LedgerSide::Buy;
    QString game, region, server, type;
    double quantity = 0; // > 0
    double amount = 0;   // yuan, > 0
    double fee = 0;      // yuan, >= 0
    QString note;
    QString source = QStringLiteral("manual"); // or "watch:NAME"
    QString address;                           // the order's 交易地址 of a watch's entry
    // "GAME/REGION/SERVER/TYPE"
    QString entryKey() const;
    bool operator==(const LedgerEntry&) const = default;
};

// Why the entry cannot be kept (Chinese, one sentence); empty when it can.
QString LedgerEntryRefusal(const LedgerEntry& entry);

enum class LedgerGrouping { Entry, Game, Month };
QString LedgerGroupingName(LedgerGrouping by); // "entry", "game", "month"
std::optional<LedgerGrouping> LedgerGroupingFromName(const QString& name);

struct LedgerFigures {
    double boughtQuantity = 0;
    double boughtAmount = 0;
    double soldQuantity = 0;
    double revenue = 0;
    double fees = 0;
    double costOfSold = 0;
    double profit = 0;
    std::optional<double> roi;
    std::optional<double> leftQuantity;
    std::optional<double> leftCost;
    double oversoldQuantity = 0;
    bool operator==(const LedgerFigures&) const = default;
};

struct LedgerGroup {
    QString key;
    LedgerFigures figures;
};

struct LedgerReport {
    QVector<LedgerGroup> groups; // by key
    LedgerFigures total;
};

// `since`: the first local day counted (invalid: every day).
LedgerReport MakeLedgerReport(QVector<LedgerEntry> entries, LedgerGrouping by,
                              const QDate& since = {});

} // namespace ts
