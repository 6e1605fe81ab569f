/*
 * Turns a fixed table of sample trades into ledger entries and writes them into the history.
 * DemoLedgerEntries takes the rows in table order, oldest first. Each row is placed on a local day
 * counted back from now's local date, and given a uid derived from its position in the table.
 * FillDemoLedger writes the entries one at a time and stops at the first write that fails.
 */
#include "demo/demoledger.h"

#include "history/ledgerhistory.h"

#include <QCryptographicHash>

namespace ts {

namespace {

// One sample trade. It falls daysAgo days before today's local date, at hour o'clock local time.
// Quantity is gold or pieces, amount is yuan, and fee is yuan (zero on every buy in the table).
struct SampleTrade {
    int daysAgo;
    int hour;
    LedgerSide side;
    const char* server;
    const char* type;
    double quantity;
    double amount;
    double fee;
    const char* note;
};

// Bought at 0.0065-0.0069 元/金, sold at 0.0083-0.0089 with a 1 % fee.
const SampleTrade kTrades[] = {
    {27, 10, LedgerSide::Buy, "永夜城", "游戏币", 200000, 1300.00, 0, "批量收金"},
    {24, 15, LedgerSide::Sell, "永夜城", "游戏币", 80000, 680.00, 6.80, ""},
    {21, 11, LedgerSide::Buy, "星落谷", "游戏币", 120000, 804.00, 0, "批量收金"},
    {20, 20, LedgerSide::Sell, "永夜城", "游戏币", 70000, 602.00, 6.02, ""},
    {18, 14, LedgerSide::Buy, "永夜城", "装备", 2, 760.00, 0, "玄铁重剑"},
    {16, 9, LedgerSide::Buy, "永夜城", "游戏币", 150000, 1020.00, 0, ""},
    {15, 21, LedgerSide::Sell, "星落谷", "游戏币", 60000, 534.00, 5.34, ""},
    {12, 16, LedgerSide::Sell, "永夜城", "游戏币", 120000, 1008.00, 10.08, "老客户"},
    {10, 13, LedgerSide::Sell, "永夜城", "装备", 1, 520.00, 5.20, "玄铁重剑"},
    {8, 19, LedgerSide::Sell, "星落谷", "游戏币", 50000, 430.00, 4.30, ""},
    {6, 22, LedgerSide::Sell, "永夜城", "游戏币", 90000, 747.00, 7.47, ""},
    {3, 10, LedgerSide::Buy, "星落谷", "游戏币", 80000, 528.00, 0, ""},
    {2, 11, LedgerSide::Buy, "永夜城", "游戏币", 100000, 690.00, 0, ""},
};

} // namespace

QVector<LedgerEntry> DemoLedgerEntries(const QDateTime& now) {
    QVector<LedgerEntry> entries;
    const QDate today = now.toLocalTime().date();
    int index = 0;
    for (const SampleTrade& t : kTrades) {
        LedgerEntry e;
        // The uid depends only on the row's position, so the same row gets the same uid on every
        // run; inserting or reordering rows changes the uids of the rows after it.
        e.uid = QString::fromLatin1(
            QCryptographicHash::hash("demo-ledger-" + QByteArray::number(index++),
                                     QCryptographicHash::Md5)
                .toHex());
        // Built in local time, then converted to UTC: the first row becomes 10:00 local, 27 days
        // before today.
        e.time = QDateTime(today.addDays(-t.daysAgo), QTime(t.hour, 0)).toUTC();
        e.side = t.side;
        e.game = QStringLiteral("暗夜纪元");
        e.region = QStringLiteral("电信一区");
        e.server = QString::fromUtf8(t.server);
        e.type = QString::fromUtf8(t.type);
        e.quantity = t.quantity;
        e.amount = t.amount;
        e.fee = t.fee;
        e.note = QString::fromUtf8(t.note);
        entries << e;
    }
    return entries;
}

bool FillDemoLedger(const QString& location, const QDateTime& now, QString* error) {
    for (const LedgerEntry& e : DemoLedgerEntries(now)) {
        const HistoryWrite w = WriteLedgerEntry(location, e);
        // Entries written before the failing one stay in the history; error may be null.
        if (!w.ok) {
            if (error)
                *error = w.message;
            return false;
        }
    }
    return true;
}

} // namespace ts
