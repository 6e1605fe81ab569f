#pragma once
// FixtureServer: the tests' web server on 127.0.0.1 at a free port, inside the test process.
// Serves fixed bodies (UTF-8 or GBK), sets headers and cookies, redirects, answers with error
// statuses, stalls mid-body or drips it byte by byte, and counts and records the requests it got.

#include "demo/localserver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

namespace tstest {

struct RecordedRequest {
    QByteArray method;
    QByteArray path; // path with query, as sent
    QByteArray body;
    int remotePort = 0;                           // the client's end of the connection it came on
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received
    QByteArray header(const QByteArray& name) const; // first value, name compared ignoring case
    int headerCount(const QByteArray& name) const;
};

struct FixtureReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/html; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers (Set-Cookie, Location, ...)
    // When > 0: send this many bytes of the body, then stall (send nothing more) until the
    // server stops or the client goes away.
    qint64 stallAfter = -1;
    // When > 0: send the body one byte at a time, one every this many milliseconds (a reply
    // that never stalls and never ends in reasonable time).
    int dripEveryMs = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then closed): connections to it are
// refused at once.
int closedPort();
// "http://127.0.0.1:PORT" on such a port.
QString refusingAddress();

class FixtureServer {
public:
    FixtureServer();
    ~FixtureServer();

    // Routes match the path without query. Register before or after start().
    void serve(const QByteArray& path, const FixtureReply& reply);
    void serveText(const QByteArray& path, const QString& text, bool gbk = false);
    void redirect(const QByteArray& path, const QByteArray& target, int status = 302);
    void handle(const QByteArray& path, std::function<FixtureReply(const RecordedRequest&)> f);

    bool start();
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    QString url(const QString& pathAndQuery) const;
    int port() const;

    int requestCount() const;                       // all requests so far
    int requestCount(const QByteArray& path) const; // to one path (without query)
    QList<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;
    // Connections the requests came on (distinct client ports).
    int connectionCount() const;
    // Requests being answered now (from their arrival until their handler returns), and the
    // most there ever were at once.
    int inFlight() const { return m_inFlight.load(); }
    int maxInFlight() const { return m_maxInFlight.load(); }

private:
    ts::LocalHttpServer m_server;
    mutable std::mutex m_mutex; // std::mutex: ThreadSanitizer sees it, QMutex it does not
    QMap<QByteArray, std::function<FixtureReply(const RecordedRequest&)>> m_routes;
    QList<RecordedRequest> m_requests;
    std::atomic_bool m_stopping{false};
    std::atomic_int m_inFlight{0};
    std::atomic_int m_maxInFlight{0};
};

} // namespace tstest
