#pragma once
// Starts a list-page query (completed trades, open orders) as a job: every row read is handed
// to onRow and the outcome to onFinished, both on the owner's thread; a cancelled run hands
// over nothing more. runner is the owner's JobRunner or LatestJob.

#include "jobs/job.h"

#include <atomic>
#include <functional>
#include <utility>

template <typename Runner, typename Query, typename Run, typename OnRow, typename OnFinished>
void StartListQueryJob(Runner& runner, const QString& name, Query query, Run run, OnRow onRow,
                       OnFinished onFinished) {
    runner.start(name, [query = std::move(query), run, onRow, onFinished](ts::Job& job) {
        auto outcome = run(query, job.cancelFlag(), [&job, onRow](const auto& row) {
            job.deliver([onRow, row] { onRow(row); });
        });
        if (!outcome.cancelled)
            job.deliver([onFinished, outcome = std::move(outcome)] { onFinished(outcome); });
    });
}
