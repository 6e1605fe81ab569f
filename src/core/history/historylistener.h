#pragma once
// Hears, on a history server, that another program recorded a snapshot: every record there is
// announced with its entry's key (kHistoryNotifyChannel). The connection that listens lives on
// a thread of its own, so that connecting to the server never holds up the window; what it
// hears arrives as recorded() on the owner's thread (NotificationListener). A file history
// announces nothing.

#include "history/notificationlistener.h"

#include <QObject>
#include <QString>

namespace ts {

class HistoryListener : public QObject {
    Q_OBJECT
public:
    explicit HistoryListener(QObject* parent = nullptr);
    ~HistoryListener() override;

    // Listens to the history at `location` (a server; for a file or the empty text it stops).
    void listen(const QString& location);
    bool listening() const { return m_listener.listening(); }

Q_SIGNALS:
    void recorded(const QString& entryKey);
    // The listening connection is up (tests wait for it before recording).
    void ready();

private:
    NotificationListener m_listener;
};

} // namespace ts
