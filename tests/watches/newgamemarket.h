#pragma once
// The new-game watch tests' market: the 5173 game list, the deal lists of its games and the
// 17173 test list, each changed by the test between runs; any of them can answer with an error
// status, and the deal lists can be held at a gate until the test lets them go.

#include "demo/demo5173.h"
#include "fixtureserver.h"

#include <QMap>
#include <QUrlQuery>
#include <condition_variable>
#include <mutex>

namespace watchtest {

class NewGameMarket {
public:
    // One listed game: its name, test phase and test date.
    struct Listed {
        QString name, phase, date;
    };

    void setGames(const QVector<ts::Game5173>& games, int status = 200) {
        std::lock_guard lock(m_mutex);
        m_games = games;
        m_gamesStatus = status;
    }
    void setPage(int page, const QVector<Listed>& games, int status = 200) {
        std::lock_guard lock(m_mutex);
        m_pages[page] = games;
        m_pageStatus[page] = status;
    }
    // The deals of a game, all on one page; a status other than 200 fails its deal list.
    void setDeals(const QString& id, const QStringList& amounts, int status = 200) {
        std::lock_guard lock(m_mutex);
        m_deals[id] = amounts;
        m_dealStatus[id] = status;
    }
    // While held, deal-list requests (of the game `id` only, when given) wait and are counted.
    // A test that holds them releases them before the server stops, so that the server's threads
    // can end.
    void holdDeals(const QString& id = {}) {
        std::lock_guard lock(m_mutex);
        m_held = true;
        m_heldId = id;
    }
    void releaseDeals() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_wake.notify_all();
    }
    int dealRequestsWaiting() const {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

    void serve(tstest::FixtureServer& server) {
        using tstest::FixtureReply;
        using tstest::RecordedRequest;
        server.handle("/ajax.axd", [this](const RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            FixtureReply out;
            out.status = m_gamesStatus;
            out.body = ts::GameListReplyText(m_games).toUtf8();
            return out;
        });
        const auto deals = [this](const RecordedRequest& r) {
            const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
            const QString id = query.queryItemValue(QStringLiteral("gm"));
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_wake.wait(lock, [&] { return !m_held || (!m_heldId.isEmpty() && m_heldId != id); });
            --m_waiting;
            const QStringList amounts = m_deals.value(id);
            FixtureReply out;
            out.status = m_dealStatus.value(id, 200);
            out.body = ts::DealListPageText(amounts, int(amounts.size()), amounts.isEmpty() ? 0 : 1)
                           .toUtf8();
            return out;
        };
        server.handle("/list/viewlastestdeallist.aspx", deals);
        server.handle("/list/ViewLastestDealList.aspx", deals);
        server.handle("/testing-list.html", [this](const RecordedRequest& r) {
            std::lock_guard lock(m_mutex);
            const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
            const int page = query.queryItemValue(QStringLiteral("page")).toInt();
            QVector<ts::TestListEntry> entries;
            for (const Listed& g : m_pages.value(page))
                entries << ts::TestListEntry{g.date,
                                             QStringLiteral("/game/%1.html").arg(entries.size()),
                                             g.name,
                                             g.phase,
                                             QStringLiteral("否"),
                                             QStringLiteral("http://developer.example/d"),
                                             QStringLiteral("D"),
                                             QStringLiteral("http://operator.example/o"),
                                             QStringLiteral("O")};
            FixtureReply out;
            out.status = m_pageStatus.value(page, 200);
            out.body = ts::TestListPageText(entries).toUtf8();
            return out;
        });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_held = false;
    QString m_heldId;
    int m_waiting = 0;
    QVector<ts::Game5173> m_games;
    int m_gamesStatus = 200;
    QMap<int, QVector<Listed>> m_pages;
    QMap<int, int> m_pageStatus;
    QMap<QString, QStringList> m_deals;
    QMap<QString, int> m_dealStatus;
};

} // namespace watchtest
