#include "watches/watchrunner.h"

#include "catalogue/cataloguereader.h"
#include "history/historyrecording.h"
#include "history/historyspool.h"
#include "jobs/job.h"
#include "trade/listpage.h"
#include "trade/openorderquery.h"
#include "web/keptconnections.h"
#include "web/textrules.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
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

using SteadyClock = std::chrono::steady_clock;

// The turns of the requests to the list site: each starts at least `gap` after the one before.
class HostGate {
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
// watch's name is read again at the next poll.
class CatalogueCache {
public:
    std::optional<QList<CatalogueEntry>> find(const QString& key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_lists.constFind(key);
        if (it == m_lists.constEnd())
            return std::nullopt;
        return *it;
    }
    void keep(const QString& key, const QList<CatalogueEntry>& entries) {
        std::lock_guard lock(m_mutex);
        m_lists.insert(key, entries);
    }
    void forget(const QString& key) {
        std::lock_guard lock(m_mutex);
        m_lists.remove(key);
    }

private:
    std::mutex m_mutex;
    QHash<QString, QList<CatalogueEntry>> m_lists;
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

struct PollResult {
    bool ok = false;
    QString error;
    QVector<WatchOrder> orders; // every order read (the full page when it was read)
    QString lowestUnitPrice, lowestPrice;
    QString historyError;
};

// The entry of the level named `name` under `parent`, read through the cache.
std::optional<CatalogueEntry> FindEntry(const Sites& sites, PollShared& shared, Job& job,
                                        CatalogueCase level, const QString& parent,
                                        const QString& name, const QString& what, QString* error) {
    const QString key = QString::number(int(level)) + u'/' + parent;
    std::optional<QList<CatalogueEntry>> list = shared.catalogue.find(key);
    if (!list) {
        if (!shared.gate.waitTurn(job))
            return std::nullopt;
        const CatalogueResult read = FetchCatalogue(sites, level, parent, job.cancelFlag());
        if (job.cancelled())
            return std::nullopt;
        if (!read.ok) {
            *error = read.error;
            return std::nullopt;
        }
        shared.catalogue.keep(key, read.entries);
        list = read.entries;
    }
    for (const CatalogueEntry& e : *list)
        if (e.name == name)
            return e;
    shared.catalogue.forget(key);
    *error = QStringLiteral("目录中没有%1“%2”").arg(what, name);
    return std::nullopt;
}

std::optional<CatalogueChoice> ResolveEntry(const Sites& sites, PollShared& shared, Job& job,
                                            const Watch& w, QString* error) {
    CatalogueChoice c;
    const auto game = FindEntry(sites, shared, job, CatalogueCase::Games, QString(), w.game,
                                QStringLiteral("游戏"), error);
    if (!game)
        return std::nullopt;
    const auto type = FindEntry(sites, shared, job, CatalogueCase::ProductTypes, game->guid, w.type,
                                QStringLiteral("商品类型"), error);
    if (!type)
        return std::nullopt;
    const auto region = FindEntry(sites, shared, job, CatalogueCase::Regions, game->guid, w.region,
                                  QStringLiteral("游戏分区"), error);
    if (!region)
        return std::nullopt;
    const auto server = FindEntry(sites, shared, job, CatalogueCase::Servers, region->guid,
                                  w.server, QStringLiteral("服务器"), error);
    if (!server)
        return std::nullopt;
    c.gameName = w.game;
    c.typeName = w.type;
    c.regionName = w.region;
    c.serverName = w.server;
    c.gameChosen = c.typeChosen = c.regionChosen = c.serverChosen = true;
    c.gameId = game->id;
    c.typeId = type->id;
    c.regionId = region->id;
    c.serverId = server->id;
    return c;
}

struct PageRead {
    bool ok = false;
    QString error;
    QVector<WatchOrder> orders;
    OpenOrderOutcome outcome;
};

std::optional<PageRead> ReadOrders(const WatchRunnerOptions& options, PollShared& shared, Job& job,
                                   const Watch& w, const CatalogueChoice& c, const QString& n) {
    if (!shared.gate.waitTurn(job))
        return std::nullopt;
    OpenOrderQuery q;
    q.sites = options.sites;
    q.address = ListPageAddress(options.sites, c.gameId, c.regionId, c.serverId, c.typeId, n,
                                WatchSortCode(w));
    q.productTypeName = w.type;
    q.timeoutMs = options.timeoutMs;
    PageRead read;
    read.outcome = RunOpenOrderQuery(q, job.cancelFlag(), [&read](const OpenOrderRow& row) {
        WatchOrder o;
        o.address = row.cells.value(OrderAddress);
        o.title = row.cells.value(OrderTitle);
        o.unitPrice = row.unitPrice;
        o.price = row.price;
        o.stock = row.cells.value(OrderStock);
        read.orders << o;
    });
    if (read.outcome.cancelled || job.cancelled())
        return std::nullopt;
    read.ok = read.outcome.ok;
    read.error = read.outcome.failure;
    if (!read.ok)
        read.orders.clear();
    return read;
}

// The lowest of the texts by their numbers; empty when there is none.
QString Lowest(const QVector<WatchOrder>& orders, QString WatchOrder::*field) {
    QString best;
    double bestValue = 0;
    for (const WatchOrder& o : orders) {
        const QString& text = o.*field;
        if (text.isEmpty())
            continue;
        const double v = TextToNumber(text);
        if (best.isEmpty() || v < bestValue) {
            best = text;
            bestValue = v;
        }
    }
    return best;
}

PollResult RunPoll(const WatchRunnerOptions& options, PollShared& shared, Job& job, const Watch& w,
                   bool* cancelled) {
    PollResult r;
    *cancelled = false;
    const std::optional<CatalogueChoice> choice =
        ResolveEntry(options.sites, shared, job, w, &r.error);
    if (job.cancelled()) {
        *cancelled = true;
        return r;
    }
    if (!choice)
        return r;
    std::optional<PageRead> read =
        ReadOrders(options, shared, job, w, *choice, QString::number(kWatchLightPollOrders));
    if (read && read->ok && WatchReadsFullPage(read->orders, w))
        read = ReadOrders(options, shared, job, w, *choice, QStringLiteral("1000"));
    if (!read) {
        *cancelled = true;
        return r;
    }
    if (!read->ok) {
        r.error = read->error;
        return r;
    }
    r.ok = true;
    r.orders = read->orders;
    if (w.isCurrency())
        r.lowestUnitPrice = Lowest(r.orders, &WatchOrder::unitPrice);
    r.lowestPrice = Lowest(r.orders, &WatchOrder::price);

    if (!options.historyPath.isEmpty()) {
        HistorySnapshot s =
            OrdersSnapshot(*choice, WatchSortCode(w), read->outcome.orders, read->outcome.summary);
        s.kind = SnapshotKind::Polls;
        std::lock_guard lock(shared.history);
        r.historyError = WriteHistory(options.historyPath, s).message;
    }
    return r;
}

// Whether an edit changes what the watch's alerts remember.
bool SameAlertTerms(const Watch& a, const Watch& b) {
    return a.game == b.game && a.region == b.region && a.server == b.server && a.type == b.type &&
           a.bands == b.bands && a.titleHas == b.titleHas &&
           a.cooldownSeconds == b.cooldownSeconds && a.once == b.once;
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
        explicit Slot(const Watch& w) : watch(w), rule(w) { state.name = w.name; }
    };

    WatchRunner* q = nullptr;
    WatchRunnerOptions options;
    WatchList list;
    QHash<QString, std::shared_ptr<Slot>> m_slots;
    QStringList queue; // due watches, oldest due first
    bool running = false;
    int polling = 0;
    quint64 nextGeneration = 1;
    std::shared_ptr<PollShared> shared;
    ChannelDelivery* delivery = nullptr;
    QTimer* timer = nullptr;
    QDateTime base;
    QElapsedTimer elapsed;
    std::unique_ptr<JobRunner> jobs;
    QVector<JobHandle> lanes;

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
        while (polling < std::max(1, options.maxPerHost) && !queue.isEmpty()) {
            const QString name = queue.takeFirst();
            const auto it = m_slots.find(name);
            if (it == m_slots.end())
                continue;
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
        ensureLanes();
        shared->put({s.generation, s.watch});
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
            return;
        }

        const WatchHealth::Notice notice = s.health.succeeded();
        const QVector<WatchOrder> inBand = OrdersInsideBands(r.orders, s.watch);
        s.state.failuresInARow = 0;
        s.state.lastError.clear();
        s.state.lastPoll = t;
        s.state.lowestUnitPrice = r.lowestUnitPrice;
        s.state.lowestPrice = r.lowestPrice;
        s.state.ordersRead = int(r.orders.size());
        s.state.ordersInBand = int(inBand.size());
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

        const AlertDecision d = s.rule.poll(inBand, t);
        // The cadence keeps to the interval from when the poll started.
        if (running && s.watch.enabled && !d.finished)
            makeDue(s, std::max(s.pollStart.addSecs(s.watch.intervalSeconds), t));
        else
            setPhase(s);
        if (d.alert)
            s.state.lastAlert = t;
        changed(s);
        Q_EMIT q->polled(e);
        if (d.alert) {
            WatchAlertEvent a;
            a.watch = s.watch;
            a.time = t;
            a.orders = d.orders;
            a.text = AlertText(s.watch, d.orders);
            Q_EMIT q->alerted(a);
            notify(s.watch, AlertOutgoing(s.watch, d.orders, t));
        }
        if (d.finished)
            Q_EMIT q->watchFinished(s.watch.name);
    }

    void notify(const Watch& w, const OutgoingMessage& m) {
        for (const QString& name : w.notify)
            if (const Channel* c = list.channel(name))
                delivery->send(*c, m);
    }

    // A poll under way finishes on its lane; its result is dropped (the generation moves on).
    void dropPoll(Slot& s) {
        if (s.polling) {
            s.generation = nextGeneration++;
            s.polling = false;
            --polling;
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
    connect(d->delivery, &ChannelDelivery::finished, this, [this](const DeliveryResult& r) {
        const auto it = d->m_slots.find(r.watch);
        if (it != d->m_slots.end() && !r.delivered && !r.skipped) {
            (*it)->state.lastDeliveryError = r.channel + QStringLiteral("：") + r.error;
            (*it)->state.lastError = (*it)->state.lastDeliveryError;
            d->changed(**it);
        }
        Q_EMIT delivered(r);
    });
}

WatchRunner::~WatchRunner() {
    // Polls first: their deliveries must not reach a runner that is going.
    d->shared->close();
    d->jobs.reset();
}

void WatchRunner::setList(const WatchList& list) {
    d->list = list;
    QSet<QString> names;
    for (const Watch& w : list.watches) {
        names.insert(w.name);
        auto it = d->m_slots.find(w.name);
        if (it == d->m_slots.end()) {
            auto s = std::make_shared<Private::Slot>(w);
            if (d->running && w.enabled)
                s->due = d->now();
            d->setPhase(*s);
            d->m_slots.insert(w.name, s);
            continue;
        }
        Private::Slot& s = **it;
        const bool wasEnabled = s.watch.enabled;
        if (!SameAlertTerms(s.watch, w)) {
            s.rule = AlertRule(w);
            s.health = WatchHealth();
            s.state.failuresInARow = 0;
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
    d->pump();
}

WatchList WatchRunner::list() const {
    return d->list;
}

void WatchRunner::start() {
    if (d->running)
        return;
    d->running = true;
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
    d->timer->stop();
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
ChannelDelivery* WatchRunner::delivery() const {
    return d->delivery;
}
int WatchRunner::pollsRunning() const {
    return d->polling;
}

} // namespace ts
