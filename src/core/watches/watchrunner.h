#pragma once
// The watch list's scheduler: runs every enabled watch of a list, polls each at its interval,
// decides the alerts (AlertRule), sends them to the watch's channels (ChannelDelivery), keeps
// each watch's health (WatchHealth) and records every successful poll in the market history
// (kind "polls").
//
// Politeness, whatever the number of watches: requests to the list site start at least
// hostGapMs apart, and at most maxPerHost polls run at once; a due poll waits its turn in the
// queue (oldest due first), and a poll that starts more than a moment after it was due reports
// how late it runs. A failing watch waits WatchNextPollSeconds before its next poll; after
// kWatchFailuresBeforeNotice failures in a row its channels get one "failing" notice, and one
// "recovered" notice when it works again.
//
// A poll resolves the watch's entry by name (the catalogue lists are kept for the run), reads
// the kWatchLightPollOrders cheapest orders with every column (WatchSortCode) and, when
// WatchReadsFullPage says so, the 1,000-order page once more.
//
// A new-game watch runs on a job of its own, outside the list site's gate and lanes (its run
// reads other hosts and takes minutes): the 5173 game list and test-list pages 1..pages, then
// each listed game's 5173 deal volume, with the polite waits of the look-up between deal pages
// and between games. Each finished game is recorded (a NewGames snapshot) and compared with
// what the history knew before the run (read once, before anything is recorded) and with what
// this runner has seen of it: a game never seen alerts "new_game", a volume above the watch's
// bound that no earlier snapshot of the game had alerts "volume"; each fact once per game.
// While no new-game snapshot exists at all (nor a run of the watch finished here), a run is the
// baseline: it records and alerts nothing; its snapshots are written once it has read every
// game, so that a baseline stopped halfway leaves no part that would make the rest look new.
// A run fails as a whole when the game list or a test-list page cannot be read.
//
// The parts: the lanes' shared gate and catalogue lists (pollshared.h), one market poll
// (marketpoll.h), one new-game run (newgamerun.h) and its rule (newgamealertrule.h); what is
// kept across restarts (watchmemory.h). This file is the scheduler.
//
// Everything runs on the job layer (jobs/job.h); signals arrive on the owner's thread.
// Destroying the runner cancels every poll and delivery and reports nothing more.

#include "watches/delivery.h"
#include "watches/minerule.h"
#include "watches/watchfile.h"
#include "watches/watchhealth.h"
#include "web/sites.h"

#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

namespace ts {

struct WatchRunnerOptions {
    Sites sites;
    QString historyPath; // where polls are recorded; empty: not recorded
    int hostGapMs = kDefaultHostGapMs;
    int maxPerHost = kMaxRequestsPerHost;
    int timeoutMs = 18000; // each page request's time-out
    // The length of one second of intervals, cooldowns and back-off, in milliseconds; the
    // runner's clock (event times, cooldowns) runs at that pace. Tests shorten it.
    int msPerSecond = 1000;
    // New-game watches: the wait after each 5173 deal page and test-list page, and between two
    // games. Tests shorten them.
    int dealPageDelayMs = 1000;
    int gameDelayMs = 2000;
    DeliveryOptions delivery;
    // Where the watches' alert memory and the outbox are kept (WatchMemoryPathFor the watches
    // file); empty: in memory only, for this runner's life.
    QString memoryPath;
    // The watches file the list comes from, for every front end alike: while running, the
    // runner follows its edits (looked at every listCheckMs and read off the owner's thread;
    // an unreadable file leaves the list it runs, said by listFailed) and pauses a `once` watch
    // in it when the watch ended (through EditWatchFile), before watchFinished. Empty: the
    // runner runs what setList gives it and writes nothing.
    QString listPath;
    int listCheckMs = 3000;
};

// What the watch list shows of one watch.
struct WatchState {
    enum class Phase { Paused, Waiting, Queued, Polling, Finished };
    QString name;
    Phase phase = Phase::Waiting;
    QDateTime lastPoll;        // the last successful poll
    QString lowestUnitPrice;   // of every order read at the last poll (texts as cut)
    QString lowestPrice;       //
    int ordersRead = 0;        // at the last poll
    int ordersInBand = 0;      // at the last poll
    QDateTime lastAlert;       //
    QDateTime nextPoll;        // when it is due (invalid while paused or finished)
    int lateSeconds = 0;       // how late its last poll started
    int failuresInARow = 0;    //
    QString lastError;         // of the last poll, or of the last delivery
    QString lastDeliveryError; // of the last delivery that failed
    // Per channel, the error of its last failed delivery: kept until a later delivery to that
    // channel succeeds, so a group that was never told stays visible after later good polls.
    QMap<QString, QString> channelErrors;
    QString lastAlertText;    // the last alert's text
    QString lastAlertAddress; // the address of its cheapest order (market watches)
    int gamesRead = 0;        // new-game watch: test-list rows of the last run
    int gamesFailed = 0;      // of them, whose deal list could not be read
    // A watch with a relative rule (Watch::usesBaseline): the baseline median at its last poll
    // (none when there was none), and why its rules could not hold then (BaselineNote).
    std::optional<double> baseline;
    QString baselineNote;
};

// "已暂停", "等待", "排队", "检查中", "已结束".
QString WatchPhaseText(WatchState::Phase phase);

// A successful poll, or a new-game watch's finished run.
struct WatchPollEvent {
    QString watch;
    QDateTime time;
    int ordersRead = 0;
    int ordersInBand = 0;
    QString lowestUnitPrice, lowestPrice; // of every order read; empty when none (or goods)
    bool newGames = false;                // a new-game run: the fields below, not the orders
    int games = 0;                        // rows of the test list read
    int gamesFailed = 0;                  // of them, whose deal list could not be read
    // The baseline's median of a watch with a relative rule (none when there is none or the
    // watch asks for none), and why its rules could not hold (BaselineNote; empty when they
    // could); with sales_above, the completed trades first seen in the last hour.
    std::optional<double> baseline;
    QString baselineNote;
    std::optional<int> salesLastHour;
    // A mine watch's poll: the place of the user's cheapest open order among all open orders
    // (1 = cheapest) and how many orders of others are cheaper; none while none of the user's
    // orders is open (MineRank).
    bool mine = false;
    std::optional<int> rank;
    std::optional<int> cheaperThanMine;
};

// An alert: every order inside the bands, sorted as AlertRule lists them (with the poll's
// baseline); or, for a new-game watch, one fact about one game; or a market alert (orders empty
// for both).
struct WatchAlertEvent {
    Watch watch;
    QDateTime time;
    QVector<WatchOrder> orders;
    QString text; // AlertText, NewGameAlertText or MarketAlertText
    std::optional<NewGameFact> fact;
    WatchBaseline baseline;
    std::optional<MarketFact> market;
    std::optional<MineFact> mine; // a mine watch's fact (MineAlertText)
};

class WatchRunner : public QObject {
    Q_OBJECT
public:
    explicit WatchRunner(const WatchRunnerOptions& options, QObject* parent = nullptr);
    ~WatchRunner() override;

    // The channels and watches to run. A watch that is new polls at once (while running); an
    // edited one whose entry, bands or title changed forgets what it alerted; a removed one
    // stops (a poll under way is dropped); a paused one stays in the list without polling.
    void setList(const WatchList& list);
    WatchList list() const;

    // How often the watches file (WatchRunnerOptions::listPath) is looked at for edits.
    void setListCheckMs(int ms);

    // Starts every enabled watch, the first poll of each at once.
    void start();
    // Stops polling: polls under way are dropped, deliveries under way finish.
    void stop();
    bool isRunning() const;

    // Polls the watch now (queued like any due poll), paused or not.
    void pollNow(const QString& name);
    // Sends the test message to the channel.
    void testChannel(const QString& channel);

    QVector<WatchState> states() const; // in the list's order
    WatchState state(const QString& name) const;
    // The runner's clock (see msPerSecond).
    QDateTime now() const;
    ChannelDelivery* delivery() const;
    // Polls running now.
    int pollsRunning() const;

    // Why the kept memory could not be read (then nothing is kept); empty when it was.
    QString memoryError() const;
    // Messages decided and not yet delivered.
    int outboxSize() const;
    // Deliveries under way, and messages decided that wait for their memory to be written.
    int deliveriesPending() const;
    // The program ends: deliveries that would wait for a retry end at once, reported as
    // stopped; they stay in the outbox and are sent at the next start.
    void stopDeliveries();
    // Reports every delivery still under way as stopped (delivered() with
    // DeliveryResult::stopped); they stay in the outbox. Called last, before the runner goes.
    void abandonDeliveries();

Q_SIGNALS:
    void polled(const ts::WatchPollEvent& event);
    void alerted(const ts::WatchAlertEvent& event);
    void pollFailed(const QString& watch, const QString& error);
    void late(const QString& watch, int seconds);
    // A delivery ended (delivered, failed or skipped), alerts, notices and tests alike.
    void delivered(const ts::DeliveryResult& result);
    void stateChanged(const QString& watch);
    // A `once` watch alerted, its alert was delivered (or failed on every channel), and it ended
    // (with a listPath: paused in the file by now, unless listFailed said why not).
    void watchFinished(const QString& watch);
    // The watches file could not be read again (the runner goes on with the list it runs) or a
    // finished watch could not be paused in it; the status-bar text.
    void listFailed(const QString& message);
    // The kept memory could not be written (the watch goes on); the status-bar text.
    void memoryFailed(const QString& message);
    // A poll could not be recorded (the watch goes on); the status-bar text.
    void historyFailed(const QString& message);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ts

Q_DECLARE_METATYPE(ts::WatchPollEvent)
Q_DECLARE_METATYPE(ts::WatchAlertEvent)
