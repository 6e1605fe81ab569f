#pragma once
// A runner's session with its team's watch list (teamwatchstore.h): it registers the runner,
// claims its leases every heartbeat and whenever the list is edited, and tells its owner, on
// the owner's thread, which watches it holds now, took or gave back. The runner polls exactly
// the watches of held().
//
// - All database work runs on jobs (jobs/job.h), each with a store of its own opened on its
//   thread; never two claims at once. A claim renews the heartbeat as well.
// - A claim that fails makes the server lost (serverLost); the next that succeeds brings it back
//   (serverBack). While lost the runner keeps polling what it holds, for up to lostExpiryMs
//   (5 minutes) after its last heartbeat, and never past the watch's lease
//   (TeamLeaseSeconds of its interval): from then on another runner may have taken it over,
//   and both polling it would tell its alerts twice. expired() names the watches to stop
//   polling; they leave held() until the server is back. Nothing new is taken while lost.
// - stop() unregisters the runner, so that its leases are free at once, waiting for that at
//   most a short time. Destroying the session without stop() leaves the runner registered: its
//   leases end when its heartbeat is old enough, as a killed runner's do.

#include "jobs/job.h"
#include "team/teamwatchlistener.h"
#include "team/teamwatchstore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace ts {

class TeamRunnerSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultHeartbeatMs = 10000;
    static constexpr int kDefaultLostExpiryMs = 5 * 60 * 1000;
    // How long stop() waits for the runner to be unregistered.
    static constexpr int kStopWaitMs = 2000;

    explicit TeamRunnerSession(QObject* parent = nullptr);
    ~TeamRunnerSession() override;

    // Set before start().
    void setHeartbeatMs(int ms) { m_heartbeatMs = ms; }
    int heartbeatMs() const { return m_heartbeatMs; }
    void setLostExpiryMs(int ms) { m_lostExpiryMs = ms; }

    // Registers the runner at the team's list `address`; registered() or registrationFailed()
    // follows. Ignored while a session is started.
    void start(const QString& address, const QString& host, qint64 pid);
    // Unregisters the runner (waiting for that at most kStopWaitMs) and ends the session; false
    // with *error when the runner could not be unregistered in that time (its leases then end
    // with its heartbeat).
    bool stop(QString* error = nullptr);

    bool isStarted() const { return m_started; }
    QString runnerId() const { return m_runnerId; }
    // The watches the runner holds now, in list order.
    QStringList held() const { return m_held; }
    bool isServerLost() const { return m_lost; }

    // Writes down that the runner polled the watch now (pollNotRecorded() when it could not).
    void recordPoll(const QString& watch);

Q_SIGNALS:
    void registered(const QString& runnerId);
    void registrationFailed(const QString& error);
    // Edits of the list are heard from now on (tests wait for it before editing).
    void listening();
    // The set of held watches changed (in list order).
    void leasesChanged(const QStringList& held);
    // A watch newly held: poll it no sooner than its interval after lease.lastPoll.
    void taken(const ts::TeamLease& lease);
    // A watch taken from a runner that died.
    void tookOver(const QString& watch, const QString& from);
    // A watch no longer held: given back, or taken by another runner.
    void released(const QString& watch);
    void serverLost(const QString& error);
    void serverBack();
    // The server has been lost too long to keep polling these watches (the header's comment).
    void expired(const QStringList& watches);
    void pollNotRecorded(const QString& watch, const QString& error);

private:
    void requestClaim();
    void startClaim();
    void claimed(const TeamClaim& claim);
    void claimFailed(const QString& error);
    void expire();
    void setHeld(const QStringList& held);
    // When the watch may no longer be polled while the server is lost (m_clock's time).
    qint64 keepUntil(const QString& watch) const;
    void scheduleExpiry();

    int m_heartbeatMs = kDefaultHeartbeatMs;
    int m_lostExpiryMs = kDefaultLostExpiryMs;
    QString m_address;
    QString m_runnerId;
    QStringList m_held;
    QHash<QString, int> m_intervals; // the interval of each watch held, as taken
    QElapsedTimer m_clock;
    qint64 m_claimStarted = 0; // m_clock's time when the claim under way began
    qint64 m_renewed = 0;      // … when the last claim that succeeded began
    bool m_started = false;
    bool m_claiming = false;
    bool m_claimAgain = false;
    bool m_lost = false;
    QTimer m_heartbeat;
    QTimer m_expiry;
    TeamWatchListener m_listener;
    JobHandle m_claim;
    JobRunner m_jobs; // last: its destructor waits for the jobs before the members above go
};

} // namespace ts
