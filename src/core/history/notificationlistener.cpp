#include "history/notificationlistener.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>

namespace ts {

namespace {

// Lives on the listening thread: opens its own connection there and subscribes.
class Listening : public QObject {
    Q_OBJECT
public:
    Listening(ListeningOpener open, QString channel)
        : m_open(std::move(open)), m_channel(std::move(channel)) {}

    void open() {
        m_connection = m_open();
        if (!m_connection.owner) {
            Q_EMIT failed(m_connection.error);
            return;
        }
        QSqlDriver* driver = QSqlDatabase::database(m_connection.connection, false).driver();
        if (!driver || !driver->subscribeToNotification(m_channel)) {
            Q_EMIT failed(m_connection.subscribeError);
            return;
        }
        connect(
            driver, &QSqlDriver::notification, this,
            [this](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                if (name == m_channel)
                    Q_EMIT heard(payload.toString());
            });
        Q_EMIT ready();
    }

Q_SIGNALS:
    void heard(const QString& payload);
    void ready();
    void failed(const QString& error);

private:
    ListeningOpener m_open;
    QString m_channel;
    ListeningConnection m_connection;
};

} // namespace

NotificationListener::NotificationListener(QObject* parent) : QObject(parent) {}

NotificationListener::~NotificationListener() {
    stop();
}

void NotificationListener::listen(ListeningOpener open, const QString& channel) {
    stop();
    // A QThread, not a job: the driver hears notifications through a QSocketNotifier, which
    // Qt refuses on a job's thread and which needs an event loop turning there (the header says
    // more).
    m_thread = new QThread;
    auto* listening = new Listening(std::move(open), channel);
    listening->moveToThread(m_thread);
    connect(m_thread, &QThread::started, listening, &Listening::open);
    // Deleted on its own thread as it ends, with its connection.
    connect(m_thread, &QThread::finished, listening, &QObject::deleteLater);
    connect(listening, &Listening::heard, this, &NotificationListener::heard);
    connect(listening, &Listening::ready, this, &NotificationListener::ready);
    connect(listening, &Listening::failed, this, &NotificationListener::failed);
    m_thread->start();
}

void NotificationListener::stop() {
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

} // namespace ts

#include "notificationlistener.moc"
