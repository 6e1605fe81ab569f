#include "watches/watchrunner.h"

#include "history/ledgerhistory.h"
#include "history/newgamehistory.h"
#include "jobs/job.h"
#include "market/newgames17173.h"
#include "watches/digestrun.h"
#include "watches/marketpoll.h"
#include "watches/minealert.h"
#include "watches/newgamealertrule.h"
#include "watches/newgamerun.h"
#include "watches/pollshared.h"
#include "watches/watchmemory.h"
#include "web/keptconnections.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace ts {

QString WatchPhaseText(WatchState::Phase phase) {
    switch (phase) {
    case WatchState::Phase::Paused:
        return QStringLiteral("已暂停");
    case WatchState::Phase::Waiting:
        return QStringLiteral("等待");
    case WatchState::Phase::Queued:
        return QStringLiteral("排队");
    case WatchState::Phase::Polling:
        return QStringLiteral("检查中");
    case WatchState::Phase::Finished:
        return QStringLiteral("已结束");
    }
    return {};
}

namespace {

// A poll that starts this many seconds after it was due reports that it runs late.
constexpr int kLateReportSeconds = 2;

// Whether an edit changes what the watch's alerts remember.
bool SameAlertTerms(const Watch& a, const Watch& b) {
    return a.kind == b.kind && a.pages == b.pages && a.volumeAbove == b.volumeAbove &&
           a.game == b.game && a.region == b.region && a.server == b.server && a.type == b.type &&
           a.bands == b.bands && a.titleHas == b.titleHas &&
           a.cooldownSeconds == b.cooldownSeconds && a.once == b.once &&
           a.belowMedian == b.belowMedian && a.baselineDays == b.baselineDays &&
           a.newLow == b.newLow && a.lowestAbove == b.lowestAbove && a.salesAbove == b.salesAbove;
}

MineRule MineRuleOf(const Watch& w) {
    return MineRule(w.orders, w.undercutBy, w.isCurrency());
}

// What a mine watch keeps of the orders in its set: an order taken out of the set is forgotten,
// the others keep what was told of them (an edit of the set tells nothing again).
MineRule::Memory MineMemoryFor(const Watch& w, MineRule::Memory m) {
    QSet<QString> keys;
    for (const QString& order : w.orders)
        keys.insert(OrderAddressKey(order));
    for (auto it = m.orders.begin(); it != m.orders.end();)
        it = keys.contains(it.key()) ? std::next(it) : m.orders.erase(it);
    return m;
}

// An order the rule knows only by its key (never seen on either list) is shown as the user
// typed it, the full 交易地址 when it was typed so.
void ShowTypedAddress(const Watch& w, MineFact* f) {
    if (f->mine.address.contains(u'/'))
        return;
    const QString key = OrderAddressKey(f->mine.address);
    for (const QString& order : w.orders)
        if (OrderAddressKey(order) == key && order.contains(u'/'))
            f->mine.address = order.trimmed();
}

} // namespace

struct WatchRunner::Private {
    struct Slot {
        Watch watch;
        AlertRule rule;
        WatchHealth health;
        WatchState state;
        QDateTime due;        // runner clock; invalid: not scheduled
        QDateTime pollStart;  // of the poll under way
        bool queued = false;  // in the queue
        bool polling = false; // a poll runs
        quint64 generation = 0;
        // New-game watches: the run under way, and the rule that decides what a run tells.
        JobHandle run;
        NewGameAlertRule newGames;
        bool finishTold = false; // watchFinished was emitted for its `once` alert
        // The market alerts' crossings (lowest_above told and not yet back under; the completed
        // trades seen by sales_above), and when the watch alerted and failed in the last day.
        bool lowestTold = false;
        SalesMemory sales;
        QVector<QDateTime> alerts, failures;
        // A mine watch: its rule (orders, percent) with what it told.
        MineRule mine;
        explicit Slot(const Watch& w) : watch(w), rule(w), newGames(w), mine(MineRuleOf(w)) {
            state.name = w.name;
        }
    };

    WatchRunner* q = nullptr;
    WatchRunnerOptions options;
    WatchList list;
    QHash<QString, std::shared_ptr<Slot>> m_slots;
    QStringList queue; // due watches, oldest due first
    bool running = false;
    int polling = 0; // market polls on the lanes
    int runs = 0;    // new-game runs
    quint64 nextGeneration = 1;
    std::shared_ptr<PollShared> shared;
    ChannelDelivery* delivery = nullptr;
    QTimer* timer = nullptr;
    QTimer* fileCheck = nullptr; // follows options.listPath while running
    QDateTime base;
    QElapsedTimer elapsed;
    std::unique_ptr<JobRunner> jobs;
    QVector<JobHandle> lanes;
    std::unique_ptr<DigestRun> digest; // the daily digests; goes first of all

    // What is kept on disk (watchmemory.h): the watches' alert memory and the outbox.
    QString memoryPath; // empty: nothing kept (no path, or a file that could not be read)
    QString memoryError;
    WatchMemory memory;          // its watches part is read at setList; the outbox always current
    QSet<QString> inFlight;      // outbox entries handed to the delivery
    QVector<OutboxEntry> toSend; // decided, sent once written down (commit)
    bool outboxResent = false;

    // The memory of one watch as it stands.
    static WatchMemoryEntry entryOf(const Slot& s) {
        WatchMemoryEntry e;
        e.terms = WatchToJson(s.watch);
        e.finished = s.rule.finished();
        e.alerted = s.rule.memory();
        e.seen = s.newGames.seen();
        e.baselineDone = s.newGames.baselineDone();
        e.lowestTold = s.lowestTold;
        e.sales = s.sales;
        e.alerts = s.alerts;
        e.failures = s.failures;
        e.mine = s.mine.memory();
        return e;
    }

    // Gives a new slot what was kept of its watch, when it was kept under the same terms.
    void restore(Slot& s) {
        const auto it = memory.watches.constFind(s.watch.name);
        if (it == memory.watches.constEnd())
            return;
        // When it alerted and failed stays whatever the terms: it happened.
        s.alerts = it->alerts;
        s.failures = it->failures;
        Watch kept;
        QString error;
        if (!WatchFromJson(it->terms, &kept, &error) || !SameAlertTerms(kept, s.watch))
            return;
        s.rule.restore(it->alerted, it->finished);
        s.newGames.restore(it->seen, it->baselineDone);
        s.lowestTold = it->lowestTold;
        s.sales = it->sales;
        s.mine.restore(MineMemoryFor(s.watch, it->mine));
        // Finished with nothing left to deliver, yet enabled: the user resumed it.
        if (s.rule.finished() && s.watch.enabled && !hasOutbox(s.watch.name))
            s.rule.resume();
    }

    bool hasOutbox(const QString& watch) const {
        for (const OutboxEntry& e : memory.outbox)
            if (e.message.watch == watch)
                return true;
        return false;
    }

    // Writes what is kept; the memory of watches no longer listed goes with it. The file is
    // written on a job, one write at a time and in order (the owner's thread may be a window's);
    // a save asked for while one is written is merged into the next, the latest memory winning.
    std::optional<QByteArray> unwritten; // the latest memory, as bytes, not handed to a write yet
    quint64 savesAsked = 0;              // saves asked for so far
    quint64 savesWritten = 0;            // of them, those on disk (or failed)
    bool writing = false;
    // What waits for a save to be on disk (messages decided, a delivery's end to report), each
    // with the number of the save it waits for.
    QVector<QPair<quint64, std::function<void()>>> waitingForSave;
    int sendsWaiting = 0;
    // f once everything saved so far is written (at once when nothing is being written).
    void afterSave(std::function<void()> f) {
        if (memoryPath.isEmpty() || savesWritten >= savesAsked)
            f();
        else
            waitingForSave << qMakePair(savesAsked, std::move(f));
    }
    void save() {
        if (memoryPath.isEmpty())
            return;
        memory.watches.clear();
        for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
            memory.watches.insert(it.key(), entryOf(**it));
        // The bytes, not the lists: a list shared with the writer would be changed here while
        // the writer reads it.
        unwritten = WatchMemoryBytes(memory);
        ++savesAsked;
        writeNext();
    }
    void writeNext() {
        if (writing || !unwritten)
            return;
        writing = true;
        jobs->start(
            QStringLiteral("watch-memory"),
            [this, bytes = std::move(*unwritten), path = memoryPath, upTo = savesAsked](Job& job) {
                const QString error = WriteWatchMemoryBytes(path, bytes);
                job.deliver([this, error, upTo] { written(error, upTo); });
            });
        unwritten.reset();
    }
    void written(const QString& error, quint64 upTo) {
        writing = false;
        savesWritten = upTo;
        if (!error.isEmpty())
            Q_EMIT q->memoryFailed(error);
        // Written down (or not writable, which was said): what it holds may be told now.
        while (!waitingForSave.isEmpty() && waitingForSave.first().first <= upTo)
            waitingForSave.takeFirst().second();
        writeNext();
    }
    // When the runner goes: a save not known to be on disk is written on this thread, so
    // nothing decided is lost (a write cancelled before it began never reported back). The
    // jobs are gone by then: no write runs beside it.
    void flushMemory() {
        if (memoryPath.isEmpty() || savesWritten >= savesAsked)
            return;
        memory.watches.clear();
        for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
            memory.watches.insert(it.key(), entryOf(**it));
        const QString error = WriteWatchMemory(memoryPath, memory);
        if (!error.isEmpty())
            qWarning("%s", qUtf8Printable(error));
    }

    // Writes down what was decided, then sends the messages decided.
    void commit() {
        save();
        sendDecided();
    }
    // The messages decided go out once the save that holds them is written.
    void sendDecided() {
        QVector<OutboxEntry> sending = std::exchange(toSend, {});
        if (sending.isEmpty())
            return;
        sendsWaiting += int(sending.size());
        afterSave([this, sending] {
            sendsWaiting -= int(sending.size());
            for (const OutboxEntry& e : sending)
                send(e);
        });
    }

    void send(const OutboxEntry& e) {
        const Channel* c = list.channel(e.channel);
        if (!c) {
            DeliveryResult r;
            r.id = e.message.id;
            r.watch = e.message.watch;
            r.channel = e.channel;
            r.kind = e.message.kind;
            r.error = QStringLiteral("通知渠道 %1 已不存在，提醒无法发送").arg(e.channel);
            QTimer::singleShot(0, q, [this, r] { deliveryEnded(r); });
            return;
        }
        inFlight.insert(e.message.id);
        delivery->send(*c, e.message);
    }

    // The messages of the outbox left by an earlier run, sent at the first start.
    void resendOutbox() {
        if (outboxResent)
            return;
        outboxResent = true;
        for (const OutboxEntry& e : std::as_const(memory.outbox))
            if (!inFlight.contains(e.message.id) && e.message.kind != QLatin1String("digest"))
                send(e); // a digest is sent by the digest run, once its day is written down
    }

    void deliveryEnded(const DeliveryResult& r) {
        const auto it = m_slots.find(r.watch);
        if (it != m_slots.end() && r.delivered && (*it)->state.channelErrors.remove(r.channel))
            changed(**it);
        if (it != m_slots.end() && !r.delivered && !r.skipped) {
            (*it)->state.lastDeliveryError = r.channel + QStringLiteral("：") + r.error;
            (*it)->state.lastError = (*it)->state.lastDeliveryError;
            (*it)->state.channelErrors.insert(r.channel, r.error);
            changed(**it);
        }
        bool ended = false;
        if (!r.id.isEmpty()) {
            inFlight.remove(r.id);
            // Stopped before delivery: it stays in the outbox for the next start.
            if (!r.stopped) {
                const auto before = memory.outbox.size();
                memory.outbox.removeIf([&r](const OutboxEntry& e) { return e.message.id == r.id; });
                ended = memory.outbox.size() != before;
            }
        }
        if (!ended) {
            Q_EMIT q->delivered(r);
            return;
        }
        // Reported once the outbox without it is on disk: a delivery said to be done is never
        // sent again by the next start.
        save();
        afterSave([this, r] {
            Q_EMIT q->delivered(r);
            // (A receiver may have changed the list.)
            if (const auto again = m_slots.find(r.watch); again != m_slots.end())
                tellFinished(**again);
        });
    }

    // A `once` watch ends when its alert is delivered (or failed on every channel): paused in
    // the watches file (off this thread: the edit may wait for another one), then told.
    void tellFinished(Slot& s) {
        if (!s.rule.finished() || s.finishTold || hasOutbox(s.watch.name))
            return;
        s.finishTold = true;
        const QString name = s.watch.name;
        if (options.listPath.isEmpty()) {
            Q_EMIT q->watchFinished(name);
            return;
        }
        jobs->start(QStringLiteral("watch-finished"),
                    [this, name, path = options.listPath](Job& job) {
                        const WatchFileEdit edit = EditWatchFile(path, [&name](WatchList& list) {
                            return list.setWatchEnabled(name, false);
                        });
                        // The stamp of what it wrote, taken here: no disk on the owner's thread.
                        const QString stamp = WatchFileStamp(path);
                        job.deliver([this, name, edit, stamp] {
                            if (edit.outcome == WatchFileEdit::Outcome::Written) {
                                fileStamp = stamp;
                                q->setList(edit.list);
                            } else if (edit.outcome == WatchFileEdit::Outcome::Failed) {
                                Q_EMIT q->listFailed(edit.message);
                            } // Refused: the watch is no longer in the file, nothing to pause
                            Q_EMIT q->watchFinished(name);
                        });
                    });
    }

    // Following the watches file: a read is started when its stamp changed; a read that began
    // before the list was last set (an edit elsewhere in this program) is dropped.
    QString fileStamp;
    quint64 listGeneration = 0;
    bool fileReading = false;
    void checkFile() {
        if (options.listPath.isEmpty() || fileReading || !running)
            return;
        fileReading = true;
        jobs->start(QStringLiteral("watch-file-check"), [this, path = options.listPath,
                                                         seen = fileStamp,
                                                         generation = listGeneration](Job& job) {
            const QString stamp = WatchFileStamp(path);
            std::optional<WatchFileRead> read;
            if (stamp != seen)
                read = ReadWatchFile(path);
            job.deliver([this, stamp, read, generation] {
                fileReading = false;
                if (!read || generation != listGeneration)
                    return;
                fileStamp = stamp;
                if (!read->ok)
                    Q_EMIT q->listFailed(read->error + QStringLiteral("（继续运行原来的监控）"));
                else if (read->list != list)
                    q->setList(read->list);
            });
        });
    }

    QDateTime now() const {
        if (options.msPerSecond == 1000)
            return QDateTime::currentDateTime();
        return base.addMSecs(elapsed.elapsed() * 1000 / std::max(1, options.msPerSecond));
    }
    // Real milliseconds until `at` on the runner clock.
    qint64 realMsUntil(const QDateTime& at) const {
        const qint64 ms = now().msecsTo(at);
        return ms <= 0 ? 0 : ms * options.msPerSecond / 1000;
    }

    void changed(Slot& s) { Q_EMIT q->stateChanged(s.watch.name); }

    void setPhase(Slot& s) {
        using P = WatchState::Phase;
        if (s.rule.finished())
            s.state.phase = P::Finished;
        else if (s.polling)
            s.state.phase = P::Polling;
        else if (s.queued)
            s.state.phase = P::Queued;
        else if (!s.watch.enabled)
            s.state.phase = P::Paused;
        else
            s.state.phase = P::Waiting;
        s.state.nextPoll = (s.watch.enabled && !s.rule.finished() && running) ? s.due : QDateTime();
    }

    void makeDue(Slot& s, const QDateTime& at) {
        s.due = at;
        setPhase(s);
    }

    // Moves the due watches into the queue, starts what the host allows, and sets the timer
    // for the next due one.
    // (Stopped, only the checks asked for by hand are in the queue; they still run.)
    void pump() {
        const QDateTime t = now();
        QVector<std::pair<QDateTime, QString>> due;
        for (auto it = m_slots.begin(); running && it != m_slots.end(); ++it) {
            Slot& s = **it;
            if (!s.queued && !s.polling && s.due.isValid() && s.due <= t)
                due << std::make_pair(s.due, it.key());
        }
        std::sort(due.begin(), due.end());
        for (const auto& [at, name] : due) {
            Slot& s = *m_slots[name];
            s.queued = true;
            queue << name;
            setPhase(s);
            changed(s);
        }
        // New-game runs start at once on jobs of their own; market polls as the lanes allow.
        for (int i = 0; i < queue.size();) {
            const auto it = m_slots.find(queue[i]);
            if (it == m_slots.end()) {
                queue.removeAt(i);
                continue;
            }
            if (!(*it)->watch.isNewGames() && polling >= std::max(1, options.maxPerHost)) {
                ++i;
                continue;
            }
            queue.removeAt(i);
            startPoll(**it);
        }
        if (running)
            arm();
    }

    void arm() {
        QDateTime next;
        for (const auto& s : std::as_const(m_slots))
            if (!s->queued && !s->polling && s->due.isValid() && (!next.isValid() || s->due < next))
                next = s->due;
        if (!next.isValid()) {
            timer->stop();
            return;
        }
        timer->start(int(std::min<qint64>(realMsUntil(next), 24LL * 3600 * 1000)));
    }

    void startPoll(Slot& s) {
        s.queued = false;
        s.polling = true;
        ++polling;
        const QDateTime t = now();
        s.pollStart = t;
        const int late = s.due.isValid() ? int(s.due.secsTo(t)) : 0;
        s.state.lateSeconds = late >= kLateReportSeconds ? late : 0;
        s.due = QDateTime();
        setPhase(s);
        changed(s);
        if (s.state.lateSeconds > 0)
            Q_EMIT q->late(s.watch.name, s.state.lateSeconds);

        s.generation = nextGeneration++;
        if (s.watch.isNewGames()) {
            --polling;
            ++runs;
            startNewGameRun(s);
            return;
        }
        ensureLanes();
        shared->put({s.generation, s.watch});
    }

    void startNewGameRun(Slot& s) {
        const WatchRunnerOptions o = options;
        const std::shared_ptr<PollShared> sh = shared;
        const Watch w = s.watch;
        const quint64 generation = s.generation;
        s.run =
            jobs->start(QStringLiteral("new-game watch"), [this, o, sh, w, generation](Job& job) {
                NewGameRunEnd end;
                const auto begin = [&](const NewGameRunStart& start) {
                    job.deliver([this, name = w.name, generation, start] {
                        if (Slot* s = current(name, generation))
                            newGameRunBegan(*s, start);
                    });
                };
                const auto found = [&](const NewGameFinding& f) {
                    job.deliver([this, name = w.name, generation, f] {
                        if (Slot* s = current(name, generation))
                            newGameFound(*s, f);
                    });
                };
                if (!RunNewGameWatch(o, sh->history, job, w, begin, found, &end))
                    return;
                job.deliver([this, name = w.name, generation, end] {
                    if (Slot* s = current(name, generation))
                        newGameRunEnded(*s, end);
                    pump();
                });
            });
    }

    // The slot whose run of this generation is under way; null when it was dropped.
    Slot* current(const QString& name, quint64 generation) {
        const auto it = m_slots.find(name);
        if (it == m_slots.end() || (*it)->generation != generation || !(*it)->polling)
            return nullptr;
        return it->get();
    }

    void newGameRunBegan(Slot& s, const NewGameRunStart& start) {
        s.newGames.beginRun(start.historyAny);
        if (!start.historyError.isEmpty())
            Q_EMIT q->historyFailed(start.historyError);
    }

    void newGameFound(Slot& s, const NewGameFinding& f) {
        if (!f.historyError.isEmpty())
            Q_EMIT q->historyFailed(f.historyError);
        NewGameReading reading;
        reading.game = f.row.value(kTestGameName);
        reading.phase = f.row.value(kTestPhase);
        reading.date = f.row.value(kTestDate);
        reading.volume = RowVolume(f.row, f.failure);
        reading.inHistory = f.inHistory;
        reading.highestInHistory = f.highestInHistory;
        const QVector<NewGameFact> facts = s.newGames.found(reading);
        if (facts.isEmpty())
            return;
        const QDateTime t = now();
        s.state.lastAlert = t;
        s.state.lastAlertText = NewGameAlertText(s.watch, facts.constLast());
        s.state.lastAlertAddress.clear();
        changed(s);
        for (const NewGameFact& each : std::as_const(facts)) {
            notify(s.watch, NewGameOutgoing(s.watch, each, t));
            s.alerts << t;
        }
        PruneDayTimes(&s.alerts, t);
        save();
        for (const NewGameFact& each : std::as_const(facts)) {
            WatchAlertEvent a;
            a.watch = s.watch;
            a.time = t;
            a.text = NewGameAlertText(s.watch, each);
            a.fact = each;
            Q_EMIT q->alerted(a);
        }
        sendDecided();
    }

    void newGameRunEnded(Slot& s, const NewGameRunEnd& end) {
        --runs;
        s.run = JobHandle();
        if (!end.historyError.isEmpty())
            Q_EMIT q->historyFailed(end.historyError);
        if (!end.ok) {
            PollResult r;
            r.error = end.error;
            take(s, r);
            return;
        }
        s.polling = false;
        s.newGames.endRun();
        const QDateTime t = now();
        const WatchHealth::Notice notice = s.health.succeeded();
        s.state.failuresInARow = 0;
        s.state.lastError.clear();
        s.state.lastPoll = t;
        s.state.gamesRead = end.games;
        s.state.gamesFailed = end.gamesFailed;
        if (notice == WatchHealth::Notice::Recovered)
            notify(s.watch, NoticeOutgoing(s.watch, QStringLiteral("recovered"),
                                           WatchRecoveredText(s.watch), t));
        // The run's games are seen now (the memory of a history that cannot be written).
        commit();
        if (running && s.watch.enabled)
            makeDue(s, std::max(s.pollStart.addSecs(s.watch.intervalSeconds), t));
        else
            setPhase(s);
        changed(s);
        WatchPollEvent e;
        e.watch = s.watch.name;
        e.time = t;
        e.newGames = true;
        e.games = end.games;
        e.gamesFailed = end.gamesFailed;
        Q_EMIT q->polled(e);
    }

    // The workers that run the polls, as many as may run at once. They live while the list
    // runs, so each keeps its connection and its compiled page patterns from poll to poll.
    void ensureLanes() {
        lanes.erase(std::remove_if(lanes.begin(), lanes.end(),
                                   [](const JobHandle& h) { return !h.isRunning(); }),
                    lanes.end());
        const WatchRunnerOptions o = options;
        const std::shared_ptr<PollShared> sh = shared;
        while (lanes.size() < std::max(1, options.maxPerHost))
            lanes << jobs->start(QStringLiteral("watch lane"), [this, o, sh](Job& job) {
                KeptConnections kept;
                PollTask task;
                while (sh->take(job, &task)) {
                    bool cancelled = false;
                    const PollResult r = RunPoll(o, *sh, job, task.watch, &cancelled);
                    if (cancelled)
                        return;
                    job.deliver([this, name = task.watch.name, generation = task.generation, r] {
                        pollEnded(name, generation, r);
                    });
                }
            });
    }

    void stopLanes() {
        shared->clear();
        for (JobHandle& h : lanes)
            h.cancel();
        lanes.clear();
    }

    void pollEnded(const QString& name, quint64 generation, const PollResult& r) {
        const auto it = m_slots.find(name);
        if (it != m_slots.end() && (*it)->generation == generation && (*it)->polling) {
            --polling;
            const std::shared_ptr<Slot> keep = *it;
            take(*keep, r);
        }
        pump();
    }

    void take(Slot& s, const PollResult& r) {
        s.polling = false;
        const QDateTime t = now();
        if (!r.historyError.isEmpty())
            Q_EMIT q->historyFailed(r.historyError);
        if (!r.ok) {
            const WatchHealth::Notice notice = s.health.failed();
            s.state.failuresInARow = s.health.failuresInARow();
            s.state.lastError = r.error;
            s.failures << t;
            PruneDayTimes(&s.failures, t);
            PruneDayTimes(&s.alerts, t);
            if (running && s.watch.enabled)
                makeDue(s, t.addSecs(WatchNextPollSeconds(s.watch.intervalSeconds,
                                                          s.health.failuresInARow())));
            else
                setPhase(s);
            changed(s);
            Q_EMIT q->pollFailed(s.watch.name, r.error);
            if (notice == WatchHealth::Notice::Failing)
                notify(s.watch,
                       NoticeOutgoing(s.watch, QStringLiteral("failing"),
                                      WatchFailingText(s.watch, s.health.failuresInARow(), r.error),
                                      t));
            commit(); // the failure's time, with the notice when there is one
            return;
        }

        if (s.watch.isMine()) {
            takeMine(s, r, t);
            return;
        }
        const WatchHealth::Notice notice = s.health.succeeded();
        const QVector<WatchOrder> inBand = OrdersInBand(r.orders, s.watch, r.baseline);
        s.state.failuresInARow = 0;
        s.state.lastError.clear();
        s.state.lastPoll = t;
        s.state.lowestUnitPrice = r.lowestUnitPrice;
        s.state.lowestPrice = r.lowestPrice;
        s.state.ordersRead = int(r.orders.size());
        s.state.ordersInBand = int(inBand.size());
        s.state.baseline = s.watch.usesBaseline() ? r.baseline.median : std::nullopt;
        s.state.baselineNote = BaselineNote(s.watch, r.baseline);
        if (notice == WatchHealth::Notice::Recovered)
            notify(s.watch, NoticeOutgoing(s.watch, QStringLiteral("recovered"),
                                           WatchRecoveredText(s.watch), t));

        WatchPollEvent e;
        e.watch = s.watch.name;
        e.time = t;
        e.ordersRead = s.state.ordersRead;
        e.ordersInBand = s.state.ordersInBand;
        e.lowestUnitPrice = r.lowestUnitPrice;
        e.lowestPrice = r.lowestPrice;
        e.baseline = s.state.baseline;
        e.baselineNote = s.state.baselineNote;

        // The market alerts, each told once per crossing. A poll that read no order leaves the
        // lowest's crossing as it was.
        const bool lowestToldBefore = s.lowestTold;
        const SalesMemory salesBefore = s.sales;
        QVector<MarketFact> market;
        if (LowestAboveTells(s.watch, r.lowestUnitPrice, &s.lowestTold))
            market << MarketFact{QStringLiteral("lowest_above"), r.lowestUnitPrice,
                                 *s.watch.lowestAbove};
        if (s.watch.salesAbove && r.salesRead) {
            const int sales = CountSales(&s.sales, r.tradeAddresses, r.historySeen, t);
            e.salesLastHour = sales;
            if (CrossingTells(sales > *s.watch.salesAbove, &s.sales.told))
                market << MarketFact{QStringLiteral("sales_above"), QString::number(sales),
                                     double(*s.watch.salesAbove)};
        }

        const AlertDecision d = s.rule.poll(inBand, t);
        // The cadence keeps to the interval from when the poll started.
        if (running && s.watch.enabled && !d.finished)
            makeDue(s, std::max(s.pollStart.addSecs(s.watch.intervalSeconds), t));
        else
            setPhase(s);
        if (d.alert) {
            s.state.lastAlert = t;
            s.state.lastAlertText = AlertText(s.watch, d.orders, r.baseline);
            s.state.lastAlertAddress = d.orders.isEmpty() ? QString() : d.orders.first().address;
        }
        if (!market.isEmpty()) {
            s.state.lastAlert = t;
            s.state.lastAlertText = MarketAlertText(s.watch, market.constLast());
            if (!d.alert)
                s.state.lastAlertAddress.clear();
        }
        changed(s);
        Q_EMIT q->polled(e);
        if (d.alert) {
            notify(s.watch, AlertOutgoing(s.watch, d.orders, t, r.baseline));
            s.alerts << t;
        }
        for (const MarketFact& f : std::as_const(market)) {
            notify(s.watch, MarketOutgoing(s.watch, f, t));
            s.alerts << t;
        }
        PruneDayTimes(&s.alerts, t);
        PruneDayTimes(&s.failures, t);
        // What was told, and what the crossings remember, is written down before anyone is told.
        if (d.alert || !market.isEmpty() || !toSend.isEmpty() || s.lowestTold != lowestToldBefore ||
            s.sales != salesBefore)
            save();
        if (d.alert) {
            WatchAlertEvent a;
            a.watch = s.watch;
            a.time = t;
            a.orders = d.orders;
            a.text = AlertText(s.watch, d.orders, r.baseline);
            a.baseline = r.baseline;
            Q_EMIT q->alerted(a);
        }
        for (const MarketFact& f : std::as_const(market)) {
            WatchAlertEvent a;
            a.watch = s.watch;
            a.time = t;
            a.text = MarketAlertText(s.watch, f);
            a.market = f;
            Q_EMIT q->alerted(a);
        }
        sendDecided();
        if (d.finished && m_slots.contains(s.watch.name))
            tellFinished(s);
    }

    // A mine watch's poll: the rule decides on a copy of its memory; a sale's ledger entries are
    // written first (on a job, under the history lock), then the memory with the messages, then
    // the messages go out. Killed between the two writes, the next poll decides the same sale
    // again and its entry, of the same uid, is not stored twice.
    void takeMine(Slot& s, const PollResult& r, const QDateTime& t) {
        MineRule next = s.mine;
        QVector<MineFact> facts = next.poll(r.orders, r.completed);
        for (MineFact& f : facts)
            ShowTypedAddress(s.watch, &f);
        const MineRank rank = next.rank(r.orders);

        WatchPollEvent e;
        e.watch = s.watch.name;
        e.time = t;
        e.ordersRead = int(r.orders.size());
        e.lowestUnitPrice = r.lowestUnitPrice;
        e.lowestPrice = r.lowestPrice;
        e.mine = true;
        e.rank = rank.rank;
        e.cheaperThanMine = rank.cheaperThanMine;

        QVector<LedgerEntry> entries;
        for (const MineFact& f : std::as_const(facts))
            if (const std::optional<LedgerEntry> entry = MineLedgerEntry(s.watch, f, t))
                entries << *entry;
        if (entries.isEmpty() || options.historyPath.isEmpty()) {
            mineDecided(s, r, e, next, facts);
            return;
        }
        // Busy until its entries are written: no other poll of it starts meanwhile.
        s.polling = true;
        ++polling;
        const std::shared_ptr<PollShared> sh = shared;
        jobs->start(QStringLiteral("mine-ledger"),
                    [this, sh, path = options.historyPath, entries, name = s.watch.name,
                     generation = s.generation, r, e, next, facts](Job& job) {
                        QString error;
                        {
                            std::lock_guard lock(sh->history);
                            for (const LedgerEntry& entry : entries) {
                                const HistoryWrite w = WriteLedgerEntry(path, entry);
                                if (!w.ok && error.isEmpty())
                                    error = QStringLiteral("账本记录无法写入：") + w.message;
                            }
                        }
                        job.deliver([this, name, generation, r, e, next, facts, error] {
                            if (!error.isEmpty())
                                Q_EMIT q->historyFailed(error);
                            if (Slot* s = current(name, generation)) {
                                s->polling = false;
                                --polling;
                                mineDecided(*s, r, e, next, facts);
                            }
                            pump();
                        });
                    });
    }

    void mineDecided(Slot& s, const PollResult& r, const WatchPollEvent& e, const MineRule& next,
                     const QVector<MineFact>& facts) {
        const QDateTime t = e.time;
        const bool memoryChanged = !(next.memory() == s.mine.memory());
        // The set as it is now: an edit made while the ledger was written keeps its orders.
        s.mine = MineRuleOf(s.watch);
        s.mine.restore(MineMemoryFor(s.watch, next.memory()));
        const WatchHealth::Notice notice = s.health.succeeded();
        s.state.failuresInARow = 0;
        s.state.lastError.clear();
        s.state.lastPoll = t;
        s.state.lowestUnitPrice = r.lowestUnitPrice;
        s.state.lowestPrice = r.lowestPrice;
        s.state.ordersRead = int(r.orders.size());
        s.state.ordersInBand = 0;
        if (notice == WatchHealth::Notice::Recovered)
            notify(s.watch, NoticeOutgoing(s.watch, QStringLiteral("recovered"),
                                           WatchRecoveredText(s.watch), t));
        if (running && s.watch.enabled)
            makeDue(s, std::max(s.pollStart.addSecs(s.watch.intervalSeconds), t));
        else
            setPhase(s);
        if (!facts.isEmpty()) {
            const MineFact& last = facts.constLast();
            s.state.lastAlert = t;
            s.state.lastAlertText = MineAlertText(s.watch, last);
            s.state.lastAlertAddress = last.other ? last.other->address : last.mine.address;
        }
        changed(s);
        Q_EMIT q->polled(e);
        for (const MineFact& f : facts) {
            notify(s.watch, MineOutgoing(s.watch, f, t));
            s.alerts << t;
        }
        PruneDayTimes(&s.alerts, t);
        PruneDayTimes(&s.failures, t);
        // What was told is written down before anyone is told.
        if (memoryChanged || !facts.isEmpty() || !toSend.isEmpty())
            save();
        for (const MineFact& f : facts) {
            WatchAlertEvent a;
            a.watch = s.watch;
            a.time = t;
            a.text = MineAlertText(s.watch, f);
            a.mine = f;
            Q_EMIT q->alerted(a);
        }
        sendDecided();
    }

    // Puts the message into the outbox for each of the watch's channels; commit() writes it
    // down and sends it.
    void notify(const Watch& w, const OutgoingMessage& m) {
        for (const QString& name : w.notify) {
            if (!list.channel(name))
                continue;
            OutboxEntry e;
            e.channel = name;
            e.message = m;
            e.message.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            memory.outbox << e;
            toSend << e;
        }
    }

    // A poll under way finishes on its lane; its result is dropped (the generation moves on).
    void dropPoll(Slot& s) {
        if (s.polling) {
            s.generation = nextGeneration++;
            s.polling = false;
            if (s.run.valid()) {
                // A new-game run is cancelled: it may be minutes from its end.
                s.run.cancel();
                s.run = JobHandle();
                --runs;
            } else {
                --polling;
            }
        }
        s.queued = false;
        queue.removeAll(s.watch.name);
    }
};

WatchRunner::WatchRunner(const WatchRunnerOptions& options, QObject* parent)
    : QObject(parent), d(new Private) {
    qRegisterMetaType<ts::WatchPollEvent>();
    qRegisterMetaType<ts::WatchAlertEvent>();
    d->q = this;
    d->options = options;
    d->shared = std::make_shared<PollShared>(options.hostGapMs);
    d->base = QDateTime::currentDateTime();
    d->elapsed.start();
    d->jobs = std::make_unique<JobRunner>(this);
    d->delivery = new ChannelDelivery(this);
    d->delivery->setOptions(options.delivery);
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    connect(d->timer, &QTimer::timeout, this, [this] { d->pump(); });
    connect(d->delivery, &ChannelDelivery::finished, this,
            [this](const DeliveryResult& r) { d->deliveryEnded(r); });
    d->fileCheck = new QTimer(this);
    connect(d->fileCheck, &QTimer::timeout, this, [this] { d->checkFile(); });
    d->digest = std::make_unique<DigestRun>(
        this, options,
        DigestRunHooks{[this] {
                           QHash<QString, WatchMemoryEntry> m; // as save() writes it
                           for (auto it = d->m_slots.cbegin(); it != d->m_slots.cend(); ++it)
                               m.insert(it.key(), Private::entryOf(**it));
                           return m;
                       },
                       [this] { return d->memory.outbox; },
                       [this](const OutboxEntry& e, std::function<void()> written) {
                           d->memory.outbox << e;
                           d->save();
                           d->afterSave(std::move(written));
                       },
                       [this](const OutboxEntry& e) { d->send(e); }});
    connect(d->digest.get(), &DigestRun::failed, this, &WatchRunner::listFailed);
    if (!options.memoryPath.isEmpty()) {
        const WatchMemoryRead read = ReadWatchMemory(options.memoryPath);
        if (read.ok) {
            d->memoryPath = options.memoryPath;
            d->memory = read.memory;
        } else {
            d->memoryError = read.error;
        }
    }
}

WatchRunner::~WatchRunner() {
    // Polls first: their deliveries must not reach a runner that is going.
    d->digest.reset();
    d->shared->close();
    d->jobs.reset();
    d->flushMemory();
}

void WatchRunner::setList(const WatchList& list) {
    ++d->listGeneration;
    d->list = list;
    QSet<QString> names;
    for (const Watch& w : list.watches) {
        names.insert(w.name);
        auto it = d->m_slots.find(w.name);
        if (it == d->m_slots.end()) {
            auto s = std::make_shared<Private::Slot>(w);
            d->restore(*s);
            if (d->running && w.enabled && !s->rule.finished())
                s->due = d->now();
            d->setPhase(*s);
            d->m_slots.insert(w.name, s);
            continue;
        }
        Private::Slot& s = **it;
        const bool wasEnabled = s.watch.enabled;
        if (!SameAlertTerms(s.watch, w)) {
            s.rule = AlertRule(w);
            s.lowestTold = false;
            s.sales = SalesMemory();
            s.mine = MineRuleOf(w);
            s.health = WatchHealth();
            s.state.failuresInARow = 0;
            s.finishTold = false;
        } else if (!wasEnabled && w.enabled && s.rule.finished() && !d->hasOutbox(w.name)) {
            s.rule.resume(); // a `once` watch that ended, resumed by the user
            s.finishTold = false;
        }
        if (SameAlertTerms(s.watch, w) &&
            (s.watch.orders != w.orders || s.watch.undercutBy != w.undercutBy)) {
            // The set or the percent changed: what was told of the orders still in it stays.
            const MineRule::Memory kept = s.mine.memory();
            s.mine = MineRuleOf(w);
            s.mine.restore(MineMemoryFor(w, kept));
        }
        s.watch = w;
        if (!w.enabled) {
            if (!s.polling)
                s.due = QDateTime();
            s.queued = false;
            d->queue.removeAll(w.name);
        } else if (!wasEnabled && d->running) {
            s.due = d->now();
        }
        d->setPhase(s);
        d->changed(s);
    }
    for (auto it = d->m_slots.begin(); it != d->m_slots.end();) {
        if (!names.contains(it.key())) {
            d->dropPoll(**it);
            it = d->m_slots.erase(it);
        } else {
            ++it;
        }
    }
    d->save(); // edits and removals change what is remembered
    d->pump();
}

WatchList WatchRunner::list() const {
    return d->list;
}

void WatchRunner::setListCheckMs(int ms) {
    d->options.listCheckMs = ms;
    if (d->fileCheck->isActive())
        d->fileCheck->start(std::max(1, ms));
}

void WatchRunner::start() {
    if (d->running)
        return;
    d->running = true;
    if (!d->options.listPath.isEmpty()) {
        // The first check reads the file off this thread; a list equal to the one given
        // changes nothing.
        d->fileStamp.clear();
        d->fileCheck->start(std::max(1, d->options.listCheckMs));
    }
    d->resendOutbox();
    d->digest->start();
    const QDateTime t = d->now();
    for (const Watch& w : d->list.watches) {
        Private::Slot& s = *d->m_slots[w.name];
        if (w.enabled && !s.rule.finished())
            s.due = t;
        d->setPhase(s);
        d->changed(s);
    }
    d->pump();
}

void WatchRunner::stop() {
    if (!d->running)
        return;
    d->running = false;
    d->digest->stop();
    d->timer->stop();
    d->fileCheck->stop();
    for (auto& s : d->m_slots) {
        d->dropPoll(*s);
        s->due = QDateTime();
        d->setPhase(*s);
        d->changed(*s);
    }
    d->queue.clear();
    d->stopLanes();
}

bool WatchRunner::isRunning() const {
    return d->running;
}

void WatchRunner::pollNow(const QString& name) {
    const auto it = d->m_slots.find(name);
    if (it == d->m_slots.end() || (*it)->polling || (*it)->queued)
        return;
    Private::Slot& s = **it;
    const QDateTime t = d->now();
    s.due = t;
    s.queued = true;
    d->queue << name;
    d->setPhase(s);
    d->changed(s);
    d->pump(); // a check asked for by hand runs even when the list is stopped
}

void WatchRunner::testChannel(const QString& channel) {
    if (const Channel* c = d->list.channel(channel))
        d->delivery->send(*c, TestOutgoing(*c, now()));
}

QVector<WatchState> WatchRunner::states() const {
    QVector<WatchState> out;
    for (const Watch& w : d->list.watches)
        out << state(w.name);
    return out;
}

WatchState WatchRunner::state(const QString& name) const {
    const auto it = d->m_slots.constFind(name);
    if (it == d->m_slots.constEnd())
        return {};
    return (*it)->state;
}

QDateTime WatchRunner::now() const {
    return d->now();
}

QString WatchRunner::memoryError() const {
    return d->memoryError;
}

int WatchRunner::outboxSize() const {
    return int(d->memory.outbox.size());
}

int WatchRunner::deliveriesPending() const {
    return d->delivery->pending() + d->sendsWaiting;
}

void WatchRunner::stopDeliveries() {
    d->delivery->stopRetries();
}

void WatchRunner::abandonDeliveries() {
    for (const OutboxEntry& e : std::as_const(d->memory.outbox)) {
        if (!d->inFlight.contains(e.message.id))
            continue;
        DeliveryResult r;
        r.id = e.message.id;
        r.watch = e.message.watch;
        r.channel = e.channel;
        r.kind = e.message.kind;
        r.stopped = true;
        r.error = DeliveryStoppedText();
        Q_EMIT delivered(r);
    }
    d->inFlight.clear();
}
ChannelDelivery* WatchRunner::delivery() const {
    return d->delivery;
}
int WatchRunner::pollsRunning() const {
    return d->polling + d->runs;
}

} // namespace ts
