/*
 * Forwards a NotificationListener's heard, ready and failed signals as this class's own. It hands
 * that listener a factory that opens a new TeamWatchStore each time a connection is needed.
 */
#include "team/teamwatchlistener.h"

#include "team/teamwatchstore.h"

namespace ts {

TeamWatchListener::TeamWatchListener(QObject* parent) : QObject(parent) {
    connect(&m_listener, &NotificationListener::heard, this, &TeamWatchListener::edited);
    connect(&m_listener, &NotificationListener::ready, this, &TeamWatchListener::ready);
    connect(&m_listener, &NotificationListener::failed, this, &TeamWatchListener::failed);
}

TeamWatchListener::~TeamWatchListener() = default;

void TeamWatchListener::listen(const QString& address) {
    // Any earlier listening stops first, so the empty address only stops and a new address
    // replaces the old one.
    m_listener.stop();
    if (address.isEmpty())
        return;
    m_listener.listen(
        [address] {
            // The store is kept in c.owner so its named connection lives as long as the returned
            // connection is held. If open() fails, only c.error is filled.
            auto store = std::make_shared<TeamWatchStore>(address);
            ListeningConnection c;
            if (store->open(&c.error)) {
                c.connection = store->connectionName();
                c.subscribeError =
                    QStringLiteral("无法收听团队监控列表 %1 的修改").arg(store->displayLocation());
                c.owner = store;
            }
            return c;
        },
        kTeamWatchesNotifyChannel);
}

} // namespace ts
