#pragma once
// One poll of a market watch on a lane of the runner: the watch's entry resolved by name
// through the shared catalogue lists, the kWatchLightPollOrders cheapest orders read with
// every column (WatchSortCode) and, when WatchReadsFullPage says so, the 1,000-order page once
// more; the poll recorded in the market history (kind "polls").
//
// A watch with a relative rule (Watch::usesBaseline) also reads its baseline from the history,
// as of the poll's own snapshot time and without that snapshot, before the poll is recorded;
// without a history, or when it cannot be read, there is none (WatchBaseline::error says why).
// A watch with sales_above also reads the entry's completed-trade list (the page the completed
// query reads: 1,000 trades, sort code "0"), and the addresses of the entry's last completed-trade
// snapshot from the history before it records the list as a new one (kind "trades"). A list
// that cannot be read fails the poll. Every request waits its turn at the shared gate; the
// history is read and written under the shared history lock.
//
// A mine watch reads the 1,000-order page at once (every order: its own may lie anywhere) and
// the entry's completed-trade list, and records both (kinds "polls" and "trades").

#include "watches/alertrule.h"
#include "watches/marketrules.h"
#include "watches/minerule.h"
#include "watches/pollshared.h"
#include "watches/watchrunner.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace ts {

struct PollResult {
    bool ok = false;
    QString error;
    QVector<WatchOrder> orders; // every order read (the full page when it was read)
    QString lowestUnitPrice, lowestPrice;
    QString historyError;
    WatchBaseline baseline; // read only for a watch with a relative rule
    // sales_above: the 交易地址 of the completed list read, and those of the entry's last
    // completed-trade snapshot in the history before this poll (none when it holds none or
    // could not be read).
    bool salesRead = false;
    QStringList tradeAddresses;
    std::optional<QStringList> historySeen;
    // A mine watch: the completed trades read.
    QVector<MineCompletedTrade> completed;
};

// Runs on the lane's job; *cancelled when the job was cancelled (nothing to report).
PollResult RunPoll(const WatchRunnerOptions& options, PollShared& shared, Job& job, const Watch& w,
                   bool* cancelled);

} // namespace ts
