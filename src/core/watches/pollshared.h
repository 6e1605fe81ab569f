#pragma once
// What the watch runner's lanes share: the turns of the requests to the list site (HostGate),
// the catalogue lists read during a run (CatalogueCache), and the polls waiting for a lane.

#include "catalogue/cataloguereader.h"
#include "jobs/job.h"
#include "watches/watch.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace ts {

// The turns of the requests to the list site: each starts at least `gap` after the one before.
class HostGate {
    using SteadyClock = std::chrono::steady_clock;

public:
    explicit HostGate(int gapMs) : m_gap(std::chrono::milliseconds(std::max(0, gapMs))) {}

    // Waits for this request's turn; false when the job was cancelled meanwhile.
    bool waitTurn(Job& job) {
        SteadyClock::time_point at;
        {
            std::lock_guard lock(m_mutex);
            at = std::max(SteadyClock::now(), m_next);
            m_next = at + m_gap;
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(at - SteadyClock::now()).count();
        return wait > 0 ? job.waitMs(int(wait)) : !job.cancelled();
    }

private:
    std::mutex m_mutex;
    SteadyClock::duration m_gap;
    SteadyClock::time_point m_next{};
};

// The catalogue lists read during a run, by level and parent; a list that no longer holds a
// watch's name is read again at the next poll. One read per list at a time: a lane that needs a
// list another lane is reading waits for that read and takes its result.
class CatalogueCache {
public:
    // The list under `key`, read by `load` unless it is kept or being read by another lane.
    // None when the job was cancelled (*error empty) or the read failed (*error says why).
    std::optional<QList<CatalogueEntry>>
    get(const QString& key, Job& job, const std::function<std::optional<CatalogueResult>()>& load,
        QString* error) {
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                const auto kept = m_lists.constFind(key);
                if (kept != m_lists.constEnd())
                    return *kept;
                if (!m_loading.contains(key))
                    break;
                // Another lane reads it: wait for its end and take its result.
                const int generation = m_generation.value(key);
                while (m_loading.contains(key) && m_generation.value(key) == generation) {
                    if (job.cancelled())
                        return std::nullopt;
                    m_done.wait_for(lock, std::chrono::milliseconds(50));
                }
                const auto read = m_lists.constFind(key);
                if (read != m_lists.constEnd())
                    return *read;
                if (m_failures.contains(key)) {
                    *error = m_failures.value(key);
                    return std::nullopt;
                }
            }
            m_loading.insert(key);
            m_failures.remove(key);
        }
        const std::optional<CatalogueResult> read = load();
        std::lock_guard lock(m_mutex);
        m_loading.remove(key);
        ++m_generation[key];
        m_done.notify_all();
        if (!read) // cancelled: a waiting lane reads it itself
            return std::nullopt;
        if (!read->ok) {
            m_failures.insert(key, read->error);
            *error = read->error;
            return std::nullopt;
        }
        m_lists.insert(key, read->entries);
        return read->entries;
    }
    void forget(const QString& key) {
        std::lock_guard lock(m_mutex);
        m_lists.remove(key);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    QHash<QString, QList<CatalogueEntry>> m_lists;
    QSet<QString> m_loading;
    QHash<QString, int> m_generation;   // reads ended per key
    QHash<QString, QString> m_failures; // why the last read of a key failed
};

// What a poll's worker shares with the runner.
// A poll handed to the lanes.
struct PollTask {
    quint64 generation = 0;
    Watch watch;
};

struct PollShared {
    PollShared(int gapMs) : gate(gapMs) {}
    HostGate gate;
    CatalogueCache catalogue;
    std::mutex history; // one writer at a time: two connections opening one file can collide

    // The polls waiting for a lane.
    void put(PollTask task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_one();
    }
    // The next poll for a lane; false once the lane's job is cancelled (it then takes none).
    bool take(Job& job, PollTask* task) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (job.cancelled() || m_closed)
                return false;
            if (!m_tasks.empty())
                break;
            m_ready.wait_for(lock, std::chrono::milliseconds(100));
        }
        *task = std::move(m_tasks.front());
        m_tasks.pop_front();
        return true;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_tasks.clear();
    }
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<PollTask> m_tasks;
    bool m_closed = false;
};

} // namespace ts
