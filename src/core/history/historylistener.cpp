#include "history/historylistener.h"

#include "history/historystore.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <memory>

namespace ts {

namespace {

// Lives on the listening thread: opens its own connection there and subscribes.
class Listening : public QObject {
    Q_OBJECT
public:
    explicit Listening(QString location) : m_location(std::move(location)) {}

    void open() {
        m_store = std::make_unique<HistoryStore>(m_location);
        if (!m_store->open())
            return; // nothing to hear; the recorders report the server's trouble themselves
        QSqlDriver* driver = QSqlDatabase::database(m_store->connectionName(), false).driver();
        if (!driver || !driver->subscribeToNotification(kHistoryNotifyChannel))
            return;
        connect(
            driver, &QSqlDriver::notification, this,
            [this](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                if (name == kHistoryNotifyChannel)
                    Q_EMIT recorded(payload.toString());
            });
        Q_EMIT ready();
    }

Q_SIGNALS:
    void recorded(const QString& entryKey);
    void ready();

private:
    QString m_location;
    std::unique_ptr<HistoryStore> m_store;
};

} // namespace

HistoryListener::HistoryListener(QObject* parent) : QObject(parent) {}

HistoryListener::~HistoryListener() {
    stop();
}

void HistoryListener::listen(const QString& location) {
    stop();
    if (location.isEmpty() || !HistoryStore(location).dialect().canNotify())
        return;
    // A QThread, not a job: the driver hears notifications through a QSocketNotifier, which
    // Qt refuses on a job's thread and which needs an event loop turning there (the header says
    // more).
    m_thread = new QThread;
    auto* listening = new Listening(location);
    listening->moveToThread(m_thread);
    connect(m_thread, &QThread::started, listening, &Listening::open);
    // Deleted on its own thread as it ends, with its connection.
    connect(m_thread, &QThread::finished, listening, &QObject::deleteLater);
    connect(listening, &Listening::recorded, this, &HistoryListener::recorded);
    connect(listening, &Listening::ready, this, &HistoryListener::ready);
    m_thread->start();
}

void HistoryListener::stop() {
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

} // namespace ts

#include "historylistener.moc"
