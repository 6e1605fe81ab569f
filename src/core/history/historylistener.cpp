#include "history/historylistener.h"

#include "history/historystore.h"

namespace ts {

HistoryListener::HistoryListener(QObject* parent) : QObject(parent) {
    connect(&m_listener, &NotificationListener::heard, this, &HistoryListener::recorded);
    connect(&m_listener, &NotificationListener::ready, this, &HistoryListener::ready);
    // A server that cannot be listened to is not reported here: the recorders report the
    // server's trouble themselves.
}

HistoryListener::~HistoryListener() = default;

void HistoryListener::listen(const QString& location) {
    m_listener.stop();
    if (location.isEmpty() || !HistoryStore(location).dialect().canNotify())
        return;
    m_listener.listen(
        [location] {
            auto store = std::make_shared<HistoryStore>(location);
            ListeningConnection c;
            if (store->open(&c.error)) {
                c.connection = store->connectionName();
                c.owner = store;
            }
            return c;
        },
        kHistoryNotifyChannel);
}

} // namespace ts
