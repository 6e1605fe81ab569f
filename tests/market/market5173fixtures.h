#pragma once
// A small 5173 and 17173 market for the fixture server: three 5173 games (11 "天龙八部": one
// page, 1,200 + 35.5; 22 "Eternal Saga": three pages of 100, 200 and 300; 33 "诛仙": no deals),
// two test-list pages (later pages are empty), and a gate that holds chosen requests until a test
// lets them go.

#include "demo/demo5173.h"
#include "fixtureserver.h"

#include <QUrlQuery>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace markettest {

// Holds requests to gated paths while closed (std::mutex: ThreadSanitizer sees it).
class Gate {
public:
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = false;
        }
        m_wake.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_closed; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closed = false;
};

inline ts::TestListEntry entry(const QString& name, const QString& reviewPath,
                               const QString& developerAddress) {
    return {QStringLiteral("2013-01-15"),
            reviewPath,
            name,
            QStringLiteral("内测"),
            QStringLiteral("是"),
            developerAddress,
            QStringLiteral("D"),
            QStringLiteral("http://operator.example/o"),
            QStringLiteral("O")};
}

// Serves the market; requests to the deal lists wait at dealGate (those of game 22 at game22Gate
// as well, when given), those to the game list and the test list at listGate (the game list at
// gameListGate instead, when given).
inline void serveMarket(tstest::FixtureServer& server, std::shared_ptr<Gate> dealGate,
                        std::shared_ptr<Gate> listGate, std::shared_ptr<Gate> game22Gate = nullptr,
                        std::shared_ptr<Gate> gameListGate = nullptr) {
    using tstest::FixtureReply;
    using tstest::RecordedRequest;
    server.handle("/ajax.axd", [listGate, gameListGate](const RecordedRequest&) {
        (gameListGate ? gameListGate : listGate)->pass();
        FixtureReply out;
        out.body = ts::GameListReplyText({{QStringLiteral("11"), QStringLiteral("天龙八部")},
                                          {QStringLiteral("22"), QStringLiteral("Eternal Saga")},
                                          {QStringLiteral("33"), QStringLiteral("诛仙")}})
                       .toUtf8();
        return out;
    });
    const auto deals = [dealGate, game22Gate](const RecordedRequest& r) {
        dealGate->pass();
        const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
        const QString id = query.queryItemValue(QStringLiteral("gm"));
        if (game22Gate && id == QLatin1String("22"))
            game22Gate->pass();
        const int pg = query.queryItemValue(QStringLiteral("pg")).toInt();
        FixtureReply out;
        if (id == QLatin1String("11"))
            out.body = ts::DealListPageText({QStringLiteral("1,200"), QStringLiteral("35.5")}, 2, 1)
                           .toUtf8();
        else if (id == QLatin1String("22"))
            out.body = ts::DealListPageText({QString::number(pg * 100)}, 3, 3).toUtf8();
        else
            out.body = ts::DealListPageText({}, 0, 0).toUtf8();
        return out;
    };
    server.handle("/list/viewlastestdeallist.aspx", deals);
    server.handle("/list/ViewLastestDealList.aspx", deals);
    server.handle("/testing-list.html", [listGate](const RecordedRequest& r) {
        listGate->pass();
        const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
        const int page = query.queryItemValue(QStringLiteral("page")).toInt();
        QVector<ts::TestListEntry> entries;
        if (page == 1)
            entries = {entry(QStringLiteral("eternal"), QStringLiteral("/game/es-game.html"),
                             QStringLiteral("http://developer.example/es")),
                       entry(QString(), QStringLiteral("/game/blank.html"),
                             QStringLiteral("javascript:alert(1)")),
                       entry(QStringLiteral("剑灵"), QStringLiteral("/game/jl.html"),
                             QStringLiteral("http://developer.example/jl"))};
        else if (page == 2)
            entries = {entry(QStringLiteral("天龙"), QStringLiteral("/game/tl.html"),
                             QStringLiteral("http://developer.example/tl")),
                       entry(QStringLiteral("诛"), QStringLiteral("/game/zx.html"),
                             QStringLiteral("http://developer.example/zx"))};
        FixtureReply out;
        out.body = ts::TestListPageText(entries).toUtf8();
        return out;
    });
}

inline int dealRequests(const tstest::FixtureServer& server) {
    return server.requestCount("/list/viewlastestdeallist.aspx") +
           server.requestCount("/list/ViewLastestDealList.aspx");
}

} // namespace markettest
