#include "team/teamwatchlistener.h"

#include "team/teamwatchstore.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <memory>

namespace ts {

namespace {

// Lives on the listening thread: opens its own connection there and subscribes.
class TeamListening : public QObject {
    Q_OBJECT
public:
    explicit TeamListening(QString address) : m_address(std::move(address)) {}

    void open() {
        m_store = std::make_unique<TeamWatchStore>(m_address);
        QString error;
        if (!m_store->open(&error)) {
            Q_EMIT failed(error);
            return;
        }
        QSqlDriver* driver = QSqlDatabase::database(m_store->connectionName(), false).driver();
        if (!driver || !driver->subscribeToNotification(kTeamWatchesNotifyChannel)) {
            Q_EMIT failed(
                QStringLiteral("无法收听团队监控列表 %1 的修改").arg(m_store->displayLocation()));
            return;
        }
        connect(driver, &QSqlDriver::notification, this, [this](const QString& name) {
            if (name == kTeamWatchesNotifyChannel)
                Q_EMIT edited();
        });
        Q_EMIT ready();
    }

Q_SIGNALS:
    void edited();
    void ready();
    void failed(const QString& error);

private:
    QString m_address;
    std::unique_ptr<TeamWatchStore> m_store;
};

} // namespace

TeamWatchListener::TeamWatchListener(QObject* parent) : QObject(parent) {}

TeamWatchListener::~TeamWatchListener() {
    stop();
}

void TeamWatchListener::listen(const QString& address) {
    stop();
    if (address.isEmpty())
        return;
    m_thread = new QThread;
    auto* listening = new TeamListening(address);
    listening->moveToThread(m_thread);
    connect(m_thread, &QThread::started, listening, &TeamListening::open);
    // Deleted on its own thread as it ends, with its connection.
    connect(m_thread, &QThread::finished, listening, &QObject::deleteLater);
    connect(listening, &TeamListening::edited, this, &TeamWatchListener::edited);
    connect(listening, &TeamListening::ready, this, &TeamWatchListener::ready);
    connect(listening, &TeamListening::failed, this, &TeamWatchListener::failed);
    m_thread->start();
}

void TeamWatchListener::stop() {
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

} // namespace ts

#include "teamwatchlistener.moc"
