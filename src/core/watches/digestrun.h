#pragma once
// The daily digests of a watch runner: while the runner runs, each channel with a digest time
// gets its digest once a day (DigestSchedule), built off the owner's thread (the history is
// read on a job) and sent through the runner's outbox.
//
// The order of the steps is what keeps a digest told once, whatever moment the process is
// killed at:
//   1. the digest is put into the outbox (its id names the channel and the day) and the outbox
//      is written down;
//   2. the channel's digestSent is written into the watches file (EditWatchFile);
//   3. only then is the outbox entry handed to the delivery, which takes it out once delivered.
// A digest in the outbox counts as decided: a start that finds one does not build another for
// that day, it does step 2 again and sends the one kept. So a kill before 1 leaves nothing (the
// next start sends it when it is still within the catch-up), a kill between 1 and 3 sends the
// kept one once, and after 2 the file says it was sent. The runner therefore leaves digest
// entries of its outbox to this class at a start.
//
// Without a watches file (WatchRunnerOptions::listPath empty) the day sent is kept for the
// runner's life only.

#include "watches/watchmemory.h"
#include "watches/watchrunner.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTime>
#include <functional>
#include <memory>

class QTimer;

namespace ts {

class JobRunner;

// What the digests need of the runner's private state.
struct DigestRunHooks {
    // The watches' memory as it stands (alerts and failed polls of the last day).
    std::function<QHash<QString, WatchMemoryEntry>()> memory;
    // The outbox as it stands.
    std::function<QVector<OutboxEntry>()> outbox;
    // Puts the entry into the outbox and writes it down; `written` runs once it is on disk.
    std::function<void(const OutboxEntry&, std::function<void()> written)> keep;
    // Hands an entry of the outbox to the delivery (it leaves the outbox once delivered).
    std::function<void(const OutboxEntry&)> send;
};

class DigestRun : public QObject {
    Q_OBJECT
public:
    // `runner` gives the list, the clock and takes the list written back; it outlives this.
    DigestRun(WatchRunner* runner, const WatchRunnerOptions& options, DigestRunHooks hooks);
    ~DigestRun() override;

    // Looks at the channels now and every listCheckMs while started.
    void start();
    void stop();

Q_SIGNALS:
    // The day sent could not be written into the watches file (the digest went out anyway);
    // the status-bar text.
    void failed(const QString& message);

private:
    void check();
    void build(const QString& channel, const QDate& date, const QDateTime& now,
               const WatchList& list);
    void finish(const OutboxEntry& entry);
    void release(const OutboxEntry& entry);

    WatchRunner* m_runner;
    WatchRunnerOptions m_options;
    DigestRunHooks m_hooks;
    std::unique_ptr<JobRunner> m_jobs;
    QTimer* m_timer;
    bool m_running = false;
    // Per channel: the digest time run and since when (the start, or when it was set).
    QHash<QString, QPair<QTime, QDateTime>> m_since;
    QSet<QString> m_busy;           // channels whose digest is being built, kept or written
    QHash<QString, QString> m_sent; // the day sent, as this run knows it
    QSet<QString> m_released;       // digest entries handed to the delivery by this run
};

} // namespace ts
