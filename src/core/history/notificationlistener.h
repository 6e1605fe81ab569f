#pragma once
// Hears what a PostgreSQL server announces on one notification channel (NOTIFY), on a
// connection of its own that lives on a thread of its own, so that connecting to the server
// never holds up the owner; what it hears arrives as heard() on the owner's thread. The market
// history (HistoryListener) and a team's watch list (TeamWatchListener) listen through it.
//
// That thread is a QThread, not a job (jobs/job.h), on purpose: the driver hears notifications
// through a QSocketNotifier, which Qt allows only on threads started as QThread (on a job's
// thread it refuses: "QSocketNotifier: Can only be used with threads started with QThread"),
// and it needs that thread's event loop turning, which a job does not keep.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

namespace ts {

// The listening connection, opened on the listening thread: `owner` keeps it open (a store),
// `connection` is its Qt SQL connection name. No owner: it could not be opened, `error` says why.
struct ListeningConnection {
    std::shared_ptr<void> owner;
    QString connection;
    QString error;
    // What failed() says when the channel cannot be subscribed to.
    QString subscribeError;
};
using ListeningOpener = std::function<ListeningConnection()>;

class NotificationListener : public QObject {
    Q_OBJECT
public:
    explicit NotificationListener(QObject* parent = nullptr);
    ~NotificationListener() override;

    // Listens on `channel` of the connection `open` makes (called on the listening thread).
    void listen(ListeningOpener open, const QString& channel);
    void stop();
    bool listening() const { return m_thread != nullptr; }

Q_SIGNALS:
    void heard(const QString& payload);
    // The listening connection is up and subscribed (tests wait for it).
    void ready();
    // It could not be opened or subscribed: what failed.
    void failed(const QString& error);

private:
    QThread* m_thread = nullptr;
};

} // namespace ts
