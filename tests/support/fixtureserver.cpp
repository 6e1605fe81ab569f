/*
 * Implements the in-process test web server. The constructor sends every GET, POST, PUT and DELETE
 * to one dispatch lambda. That lambda records the request under the mutex, looks up a handler by
 * the path without its query, and turns the handler's FixtureReply into a plain, dripped or
 * stalled response. serve, serveText and redirect each build a fixed reply and register it through
 * handle, which takes the same mutex, so routes can be added while requests are being answered.
 * The counting and inspection methods read the recorded list under that mutex, and the destructor
 * raises m_stopping before stopping the server so dripping or stalling bodies give up.
 */
#include "fixtureserver.h"

#include <QSet>
#include <QStringEncoder>
#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tstest {

// Binds a TCP socket to loopback port 0 so the system picks a free port, reads that port back with
// getsockname, then closes the socket so nothing listens there; if socket, bind or getsockname
// fails the result is port 1.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    // Closed even when bind or getsockname failed, so the descriptor is not leaked.
    if (fd >= 0)
        ::close(fd);
    return port;
}

namespace {

// Sends the body one byte every everyMs until all is sent, the server stops or the client
// goes away.
void dripBody(httplib::Response& res, const FixtureReply& reply, const std::atomic_bool& stopping) {
    // Copied into the provider by value because the provider runs after dripBody returns, and
    // reply refers to a local of dispatch.
    const std::string body = reply.body.toStdString();
    const auto every = std::chrono::milliseconds(reply.dripEveryMs);
    res.set_content_provider(
        body.size(), reply.contentType.toStdString(),
        [body, every, &stopping](size_t offset, size_t, httplib::DataSink& sink) {
            // The first byte goes out at once; each later byte waits `every`, polling in 10 ms
            // steps so a stop or a vanished client ends it quickly. With dripEveryMs 100 and a
            // 5-byte body, the last byte leaves about 400 ms after the first.
            if (offset > 0) {
                const auto due = std::chrono::steady_clock::now() + every;
                while (std::chrono::steady_clock::now() < due) {
                    if (stopping.load() || !sink.is_writable())
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            sink.write(body.data() + offset, 1);
            return true;
        });
}

} // namespace

QString refusingAddress() {
    return QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
}

// Returns the first match, or an empty QByteArray when there is none, so a missing header and an
// empty one look the same.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// A header sent twice under differently cased names counts 2.
int RecordedRequest::headerCount(const QByteArray& name) const {
    int n = 0;
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

FixtureServer::FixtureServer() {
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = QByteArray::fromStdString(req.method);
        rec.path = QByteArray::fromStdString(req.target);
        rec.body = QByteArray::fromStdString(req.body);
        rec.remotePort = req.remote_port;
        for (const auto& h : req.headers)
            rec.headers.append(
                {QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
        // The request is recorded before routing, so unrouted 404 requests count too. The handler
        // is copied out under the lock and run without it, so a handler that blocks does not hold
        // up recording or the inspection methods.
        std::function<FixtureReply(const RecordedRequest&)> route;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(rec);
            // Routes are keyed by req.path, which has no query, while the record keeps req.target
            // with its query.
            route = m_routes.value(QByteArray::fromStdString(req.path));
        }
        if (!route) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // Only routed requests count. The compare-exchange loop raises the maximum only while
        // `now` exceeds it: on failure it reloads `most`, and it stops once another thread has
        // stored a value at least as large. With two handlers running at once, now is 2 and the
        // maximum moves from 1 to 2.
        const int now = m_inFlight.fetch_add(1) + 1;
        for (int most = m_maxInFlight.load(); now > most;)
            if (m_maxInFlight.compare_exchange_weak(most, now))
                break;
        const FixtureReply reply = route(rec);
        // Decremented when the handler returns, before the body is sent, so a stalled or dripping
        // body is no longer in flight.
        m_inFlight.fetch_sub(1);
        res.status = reply.status;
        for (const auto& h : reply.headers)
            res.headers.emplace(h.first.toStdString(), h.second.toStdString());
        // Dripping takes precedence over stallAfter; an empty body falls through to the plain
        // reply.
        if (reply.dripEveryMs > 0 && !reply.body.isEmpty()) {
            dripBody(res, reply, m_stopping);
            return;
        }
        const std::string body = reply.body.toStdString();
        const std::string type = reply.contentType.toStdString();
        // Only a negative stallAfter sends the whole body; 0 declares the length and stalls before
        // the first byte. With a 100-byte body and stallAfter 40, the first call writes 40 bytes
        // and the call at offset 40 waits.
        if (reply.stallAfter < 0) {
            res.set_content(body, type);
            return;
        }
        // Declare the full length, send the first part, then send nothing more.
        const size_t sendFirst = size_t(qMin<qint64>(reply.stallAfter, qint64(body.size())));
        res.set_content_provider(
            body.size(), type,
            [this, body, sendFirst](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset < sendFirst) {
                    sink.write(body.data() + offset, sendFirst - offset);
                    return true;
                }
                // Server-side stall: hold the connection open until the test ends or the
                // client goes away.
                while (!m_stopping.load() && sink.is_writable())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Returning false ends the response short of the length it declared.
                return false;
            });
    };
    auto& s = m_server.server();
    s.Get(".*", dispatch);
    s.Post(".*", dispatch);
    s.Put(".*", dispatch);
    s.Delete(".*", dispatch);
}

// m_stopping is raised first so the drip and stall loops return and their connections end while
// the server stops.
FixtureServer::~FixtureServer() {
    m_stopping.store(true);
    m_server.stop();
}

void FixtureServer::serve(const QByteArray& path, const FixtureReply& reply) {
    handle(path, [reply](const RecordedRequest&) { return reply; });
}

// The GBK branch also overrides the content type's charset; UTF-8 keeps FixtureReply's default
// "text/html; charset=utf-8".
void FixtureServer::serveText(const QByteArray& path, const QString& text, bool gbk) {
    FixtureReply reply;
    if (gbk) {
        QStringEncoder enc("GBK");
        reply.body = enc.encode(text);
        reply.contentType = "text/html; charset=gbk";
    } else {
        reply.body = text.toUtf8();
    }
    serve(path, reply);
}

void FixtureServer::redirect(const QByteArray& path, const QByteArray& target, int status) {
    FixtureReply reply;
    reply.status = status;
    reply.body = "moved";
    reply.contentType = "text/plain";
    reply.headers.append({"Location", target});
    serve(path, reply);
}

void FixtureServer::handle(const QByteArray& path,
                           std::function<FixtureReply(const RecordedRequest&)> f) {
    std::lock_guard lock(m_mutex);
    // insert replaces any earlier handler for the same path.
    m_routes.insert(path, std::move(f));
}

bool FixtureServer::start() {
    return m_server.start();
}
QString FixtureServer::baseUrl() const {
    return m_server.baseUrl();
}
QString FixtureServer::url(const QString& pathAndQuery) const {
    return baseUrl() + pathAndQuery;
}
int FixtureServer::port() const {
    return m_server.port();
}

int FixtureServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

int FixtureServer::requestCount(const QByteArray& path) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const RecordedRequest& r : m_requests) {
        // The query is stripped from the recorded target before comparing, so "/a?x=1" counts for
        // "/a".
        const int q = r.path.indexOf('?');
        if ((q < 0 ? r.path : r.path.left(q)) == path)
            ++n;
    }
    return n;
}

QList<RecordedRequest> FixtureServer::requests() const {
    std::lock_guard lock(m_mutex);
    // A copy of its own: a list shared with the server thread would be detached outside the
    // lock, racing with the next append.
    return QList<RecordedRequest>(m_requests.cbegin(), m_requests.cend());
}

// Requests that share a kept-alive connection share a client port and count once.
int FixtureServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    QSet<int> ports;
    for (const RecordedRequest& r : m_requests)
        ports.insert(r.remotePort);
    return int(ports.size());
}

RecordedRequest FixtureServer::lastRequest() const {
    std::lock_guard lock(m_mutex);
    // An empty RecordedRequest is returned when nothing has arrived yet.
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.last();
}

} // namespace tstest
