#include "watches/watchrunner.h"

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

// Placeholder: the scheduler keeps the list and its states; polling is not wired yet.
struct WatchRunner::Private {
    WatchRunnerOptions options;
    WatchList list;
    bool running = false;
    ChannelDelivery* delivery = nullptr;
};

WatchRunner::WatchRunner(const WatchRunnerOptions& options, QObject* parent)
    : QObject(parent), d(new Private) {
    d->options = options;
    d->delivery = new ChannelDelivery(this);
    d->delivery->setOptions(options.delivery);
    connect(d->delivery, &ChannelDelivery::finished, this, &WatchRunner::delivered);
}

WatchRunner::~WatchRunner() = default;

void WatchRunner::setList(const WatchList& list) {
    d->list = list;
}
WatchList WatchRunner::list() const {
    return d->list;
}
void WatchRunner::start() {
    d->running = true;
}
void WatchRunner::stop() {
    d->running = false;
}
bool WatchRunner::isRunning() const {
    return d->running;
}
void WatchRunner::pollNow(const QString&) {}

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
    WatchState s;
    s.name = name;
    if (const Watch* w = d->list.watch(name); w && !w->enabled)
        s.phase = WatchState::Phase::Paused;
    return s;
}

QDateTime WatchRunner::now() const {
    return QDateTime::currentDateTime();
}
ChannelDelivery* WatchRunner::delivery() const {
    return d->delivery;
}
int WatchRunner::pollsRunning() const {
    return 0;
}

} // namespace ts
