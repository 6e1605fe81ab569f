#pragma once
// Hears, on a team's watch list, that the list was edited (by any program on any machine): every
// edit is announced on kTeamWatchesNotifyChannel when it commits. The listening connection
// lives on a thread of its own, so that connecting to the server never holds up its owner; what
// it hears arrives as edited() on the owner's thread. What is missed while the connection is
// down is not told again: a runner reads the list now and then as well.
//
// (history/notificationlistener.h: the thread is a QThread, and why).

#include "history/notificationlistener.h"

#include <QObject>
#include <QString>

namespace ts {

class TeamWatchListener : public QObject {
    Q_OBJECT
public:
    explicit TeamWatchListener(QObject* parent = nullptr);
    ~TeamWatchListener() override;

    // Listens to the list at `address` (a postgresql:// address; the empty text stops).
    void listen(const QString& address);
    bool listening() const { return m_listener.listening(); }

Q_SIGNALS:
    void edited();
    // The listening connection is up (tests wait for it before editing).
    void ready();
    // The list could not be listened to: what failed, naming the server without its password.
    void failed(const QString& error);

private:
    NotificationListener m_listener;
};

} // namespace ts
