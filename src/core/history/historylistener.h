#pragma once
// Hears, on a history server, that another program recorded a snapshot: every record there is
// announced with its entry's key (kHistoryNotifyChannel). The connection that listens lives on
// a thread of its own, so that connecting to the server never holds up the window; what it
// hears arrives as recorded() on the owner's thread. A file history announces nothing.
//
// That thread is a QThread, not a job (jobs/job.h), on purpose: the driver hears notifications
// through a QSocketNotifier, which Qt allows only on threads started as QThread (on a job's
// thread it refuses: "QSocketNotifier: Can only be used with threads started with QThread"),
// and it needs that thread's event loop turning, which a job does not keep.

#include <QObject>
#include <QString>

class QThread;

namespace ts {

class HistoryListener : public QObject {
    Q_OBJECT
public:
    explicit HistoryListener(QObject* parent = nullptr);
    ~HistoryListener() override;

    // Listens to the history at `location` (a server; for a file or the empty text it stops).
    void listen(const QString& location);
    bool listening() const { return m_thread != nullptr; }

Q_SIGNALS:
    void recorded(const QString& entryKey);
    // The listening connection is up (tests wait for it before recording).
    void ready();

private:
    void stop();
    QThread* m_thread = nullptr;
};

} // namespace ts
