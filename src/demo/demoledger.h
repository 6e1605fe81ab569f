#pragma once
// A sample ledger of the last four weeks for --demo: gold of two sample servers bought in bulk
// and sold in lots, and a piece of equipment, with the sellers' fees, so that `ledger report`
// and the 账本 tab show a profit, something still held and what each month brought.

#include "ledger/ledgerreport.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace ts {

// Oldest first; deterministic for a given now (each entry's uid too).
QVector<LedgerEntry> DemoLedgerEntries(const QDateTime& now);

// Writes them into the history at `location`; false with *error when one could not be kept.
bool FillDemoLedger(const QString& location, const QDateTime& now, QString* error);

} // namespace ts
