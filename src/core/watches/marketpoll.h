#pragma once
// One poll of a market watch on a lane of the runner: the watch's entry resolved by name
// through the shared catalogue lists, the kWatchLightPollOrders cheapest orders read with
// every column (WatchSortCode) and, when WatchReadsFullPage says so, the 1,000-order page once
// more; the poll recorded in the market history (kind "polls").

#include "watches/alertrule.h"
#include "watches/pollshared.h"
#include "watches/watchrunner.h"

#include <QString>
#include <QVector>

namespace ts {

struct PollResult {
    bool ok = false;
    QString error;
    QVector<WatchOrder> orders; // every order read (the full page when it was read)
    QString lowestUnitPrice, lowestPrice;
    QString historyError;
};

// Runs on the lane's job; *cancelled when the job was cancelled (nothing to report).
PollResult RunPoll(const WatchRunnerOptions& options, PollShared& shared, Job& job, const Watch& w,
                   bool* cancelled);

} // namespace ts
