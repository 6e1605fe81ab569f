#pragma once
// The watch tests' market: the sweep fixture's catalogue (幻想大陆, seven servers) with open
// game-currency orders that a test changes between polls, served on the pages a watch reads
// (20 and 1,000 orders, cheapest unit price first). It counts and times the requests.

#include "sweepfixtures.h"

#include <QElapsedTimer>
#include <mutex>

namespace watchtest {

using tradetest::Offer;

// The open game-currency orders of every server, changed by the test between polls; a server
// whose status is not 200 answers with that status.
class Market {
public:
    void set(const QString& server, const QList<Offer>& offers, int status = 200) {
        std::lock_guard lock(m_mutex);
        m_offers[server] = offers;
        m_status[server] = status;
    }
    void setStatus(const QString& server, int status) {
        std::lock_guard lock(m_mutex);
        m_status[server] = status;
    }
    // Arrival times (ms since the market started) of the list-page requests per server.
    QList<qint64> arrivals(const QString& server) const {
        std::lock_guard lock(m_mutex);
        return m_arrivals.value(server);
    }
    QList<qint64> allArrivals() const {
        std::lock_guard lock(m_mutex);
        return m_all;
    }
    int requests(const QString& server, const QString& n) const {
        std::lock_guard lock(m_mutex);
        return m_counts.value(server + u'/' + n);
    }

    void serve(tstest::FixtureServer& server) {
        m_clock.start();
        const ts::Sites sites = tradetest::orderSites(server.baseUrl());
        for (const tradetest::SweepFixtureServer& s : tradetest::SweepServers())
            for (const char* n : {"20", "1000"}) {
                const QByteArray path =
                    QStringLiteral("/list/g1-%1-%2-yxb1-0-0-0-%3-su-0-0-0-0-0-0-0.html")
                        .arg(QLatin1String(s.region), QLatin1String(s.id), QLatin1String(n))
                        .toUtf8();
                const QString id = QLatin1String(s.id), count = QLatin1String(n);
                server.handle(path, [this, sites, id, count](const tstest::RecordedRequest&) {
                    std::lock_guard lock(m_mutex);
                    const qint64 at = m_clock.elapsed();
                    m_arrivals[id] << at;
                    m_all << at;
                    ++m_counts[id + u'/' + count];
                    const int status = m_status.value(id, 200);
                    if (status != 200)
                        return tradetest::reply(status, "server error");
                    QList<Offer> offers = m_offers.value(id);
                    if (count == "20")
                        offers = offers.mid(0, 20);
                    return tradetest::reply(200, tradetest::openOrderPage(sites, offers));
                });
            }
    }

private:
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    QMap<QString, QList<Offer>> m_offers;
    QMap<QString, int> m_status;
    QMap<QString, QList<qint64>> m_arrivals;
    QMap<QString, int> m_counts;
    QList<qint64> m_all;
};

} // namespace watchtest
