/*
 * Runs one runner's session on its owner's thread. start() registers the runner on a job, and the
 * delivered result starts the listener, the heartbeat timer and a first claim. Heartbeat ticks and
 * list edits both call requestClaim(), which keeps at most one claim job running and turns extra
 * requests into one more claim through m_claimAgain. claimed() turns a claim's result into
 * released, tookOver and taken signals, and claimFailed() marks the server lost. While it is lost,
 * scheduleExpiry() and expire() drop held watches once their keepUntil() time passes. setHeld() is
 * the only place m_held changes, and it prunes m_intervals to match.
 */
#include "team/teamrunnersession.h"

#include <QSet>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

namespace ts {

// m_clock starts here, so m_claimStarted, m_renewed and keepUntil() all share one monotonic scale.
// m_expiry is single-shot because scheduleExpiry() re-arms it for the next deadline each time.
TeamRunnerSession::TeamRunnerSession(QObject* parent)
    : QObject(parent), m_listener(this), m_jobs(this) {
    m_heartbeat.setTimerType(Qt::CoarseTimer);
    connect(&m_heartbeat, &QTimer::timeout, this, &TeamRunnerSession::requestClaim);
    m_clock.start();
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &TeamRunnerSession::expire);
    connect(&m_listener, &TeamWatchListener::edited, this, &TeamRunnerSession::requestClaim);
    connect(&m_listener, &TeamWatchListener::ready, this, &TeamRunnerSession::listening);
}

// The timers stop and the listener is given the empty address before cancelAndWait(), so no new
// claim is requested while the jobs that capture this are drained.
TeamRunnerSession::~TeamRunnerSession() {
    m_heartbeat.stop();
    m_expiry.stop();
    m_listener.listen(QString());
    m_jobs.cancelAndWait();
}

void TeamRunnerSession::start(const QString& address, const QString& host, qint64 pid) {
    if (m_started)
        return;
    // Set before the job runs, so a second start() during registration is ignored. It goes back to
    // false only if registration fails, which lets start() be tried again.
    m_started = true;
    m_address = address;
    m_jobs.start(QStringLiteral("team-register"), [this, address, host, pid](Job& job) {
        TeamWatchStore store(address);
        QString error;
        QString id;
        if (store.open(&error))
            id = store.registerRunner(host, pid, &error);
        // Runs on the owner's thread. An empty id means open() or registerRunner() failed, and
        // error says which.
        job.deliver([this, id, error] {
            if (id.isEmpty()) {
                m_started = false;
                Q_EMIT registrationFailed(error);
                return;
            }
            m_runnerId = id;
            Q_EMIT registered(id);
            // Listening and heartbeats begin only once an id exists, because requestClaim() does
            // nothing without one.
            m_listener.listen(m_address);
            m_heartbeat.start(m_heartbeatMs);
            // The first claim comes at once rather than one heartbeat interval later.
            requestClaim();
        });
    });
}

bool TeamRunnerSession::stop(QString* error) {
    if (!m_started)
        return true;
    // The timers, the listener and the claim flags are cleared first, so a claim result delivered
    // later starts no further claim.
    m_started = false;
    m_heartbeat.stop();
    m_expiry.stop();
    m_listener.listen(QString());
    m_claim.cancel();
    m_claiming = m_claimAgain = false;
    m_lost = false;
    const QString runner = m_runnerId;
    // Emits leasesChanged only if something was held, and empties m_intervals.
    setHeld({});
    if (runner.isEmpty())
        return true;

    // The job may outlive this wait (and this session, until the destructor waits for it), so
    // what it reports goes through state of its own.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        QString error;
    };
    // The job holds its own reference to this state, so it can still write here after stop() has
    // returned on a timeout.
    auto outcome = std::make_shared<Outcome>();
    m_jobs.start(QStringLiteral("team-unregister"), [address = m_address, runner, outcome](Job&) {
        TeamWatchStore store(address);
        QString error;
        const bool ok = store.open(&error) && store.unregisterRunner(runner, &error);
        std::lock_guard lock(outcome->mutex);
        outcome->finished = true;
        outcome->ok = ok;
        outcome->error = error;
        outcome->done.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    // Blocks the owner's thread for up to kStopWaitMs (2 s). The predicate also covers a notify
    // sent before the wait began.
    if (!outcome->done.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                [&] { return outcome->finished; })) {
        if (error)
            *error = QStringLiteral("团队监控列表 %1 未在 %2 秒内注销运行器 %3")
                         .arg(TeamWatchStore(m_address).displayLocation())
                         .arg(kStopWaitMs / 1000)
                         .arg(runner);
        // The session is already stopped here, even though false is returned.
        return false;
    }
    if (!outcome->ok && error)
        *error = outcome->error;
    return outcome->ok;
}

void TeamRunnerSession::recordPoll(const QString& watch) {
    if (!m_started || m_runnerId.isEmpty())
        return;
    // Only a failure is delivered back; a recorded poll reports nothing.
    m_jobs.start(QStringLiteral("team-record-poll"),
                 [this, address = m_address, runner = m_runnerId, watch](Job& job) {
                     TeamWatchStore store(address);
                     QString error;
                     if (store.open(&error) && store.recordPoll(runner, watch, &error))
                         return;
                     job.deliver([this, watch, error] { Q_EMIT pollNotRecorded(watch, error); });
                 });
}

void TeamRunnerSession::requestClaim() {
    if (!m_started || m_runnerId.isEmpty())
        return;
    if (m_claiming) {
        // One claim at a time: the one asked for now follows the one under way.
        m_claimAgain = true;
        return;
    }
    startClaim();
}

void TeamRunnerSession::startClaim() {
    m_claiming = true;
    m_claimAgain = false;
    // The time is taken when the claim begins. The server's now() heartbeat falls after it, so
    // leases counted from this time end no later than the server's own count.
    m_claimStarted = m_clock.elapsed();
    m_claim = m_jobs.start(QStringLiteral("team-claim"),
                           [this, address = m_address, runner = m_runnerId](Job& job) {
                               TeamWatchStore store(address);
                               TeamClaim claim;
                               if (store.open(&claim.error))
                                   claim = store.claimLeases(runner);
                               job.deliver([this, claim] {
                                   // Cleared before the handlers run, so a requestClaim() from a
                                   // signal they emit starts a claim instead of only queueing one.
                                   m_claiming = false;
                                   if (claim.ok)
                                       claimed(claim);
                                   else
                                       claimFailed(claim.error);
                                   // Any number of requests made during a claim collapse into this
                                   // one rerun.
                                   if (m_claimAgain && m_started)
                                       startClaim();
                               });
                           });
}

void TeamRunnerSession::claimed(const TeamClaim& claim) {
    // The server renewed the heartbeat after the claim began: the leases run from no earlier.
    m_renewed = m_claimStarted;
    // A success ends a lost spell: the expiry timer stops before serverBack is emitted.
    if (m_lost) {
        m_lost = false;
        m_expiry.stop();
        Q_EMIT serverBack();
    }
    const QSet<QString> before(m_held.cbegin(), m_held.cend());
    const QSet<QString> after(claim.held.cbegin(), claim.held.cend());
    // What is held no more: given back by this claim, or taken by another runner while this
    // one could not renew its heartbeat.
    for (const QString& watch : std::as_const(m_held))
        if (!after.contains(watch))
            Q_EMIT released(watch);
    QSet<QString> told;
    // told records every watch in claim.taken, including ones already held, so the loop below does
    // not report them a second time.
    for (const TeamLease& lease : claim.taken) {
        told.insert(lease.watch);
        if (before.contains(lease.watch))
            continue;
        // Intervals are learned only from taken leases; a watch that was already held keeps the
        // interval it had.
        m_intervals.insert(lease.watch, lease.intervalSeconds);
        if (!lease.from.isEmpty())
            Q_EMIT tookOver(lease.watch, lease.from);
        Q_EMIT taken(lease);
    }
    // Held on the server and not known here: what it kept through an expiry. Its last poll is
    // not known, so it is polled as a watch never polled.
    for (const QString& watch : claim.held)
        if (!before.contains(watch) && !told.contains(watch)) {
            TeamLease lease;
            lease.watch = watch;
            Q_EMIT taken(lease);
        }
    setHeld(claim.held);
}

void TeamRunnerSession::claimFailed(const QString& error) {
    if (m_lost)
        return;
    m_lost = true;
    Q_EMIT serverLost(error);
    scheduleExpiry();
}

// For example, a 60 s interval gives a lease of at least 180 s, so with the default 300000 ms the
// watch is kept until m_renewed + min(300000, lease). A watch with no known interval uses
// TeamLeaseSeconds(0).
qint64 TeamRunnerSession::keepUntil(const QString& watch) const {
    // A watch whose interval is not known here has the shortest lease.
    const qint64 leaseMs = qint64(TeamLeaseSeconds(m_intervals.value(watch, 0))) * 1000;
    return m_renewed + std::min<qint64>(m_lostExpiryMs, leaseMs);
}

void TeamRunnerSession::scheduleExpiry() {
    if (!m_lost || m_held.isEmpty())
        return;
    qint64 next = std::numeric_limits<qint64>::max();
    for (const QString& watch : std::as_const(m_held))
        next = std::min(next, keepUntil(watch));
    // The earliest deadline among held watches. The clamp to 0 fires at once for a deadline
    // already past, and INT_MAX bounds what QTimer's int accepts.
    m_expiry.start(int(std::clamp<qint64>(next - m_clock.elapsed(), 0, INT_MAX)));
}

// If the server came back before the timer fired, nothing is dropped.
void TeamRunnerSession::expire() {
    if (!m_lost)
        return;
    const qint64 now = m_clock.elapsed();
    QStringList ended, kept;
    for (const QString& watch : std::as_const(m_held))
        (keepUntil(watch) <= now ? ended : kept) << watch;
    if (!ended.isEmpty()) {
        Q_EMIT expired(ended);
        setHeld(kept);
    }
    scheduleExpiry();
}

void TeamRunnerSession::setHeld(const QStringList& held) {
    const QSet<QString> before(m_held.cbegin(), m_held.cend());
    const QSet<QString> after(held.cbegin(), held.cend());
    m_held = held;
    // Intervals of watches no longer held are dropped, so a later take records a fresh interval.
    for (auto it = m_intervals.begin(); it != m_intervals.end();)
        it = after.contains(it.key()) ? std::next(it) : m_intervals.erase(it);
    // The comparison is between sets, so a change of order alone emits nothing.
    if (before != after)
        Q_EMIT leasesChanged(m_held);
}

} // namespace ts
