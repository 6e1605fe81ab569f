#include "web/curltransfer.h"
#include "web/curldriver.h"
#include "web/curlhandles.h"
#include "web/keptconnections.h"

#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <memory>

namespace ts::webdetail {

namespace {

using Clock = CurlClock;

// State the callbacks share during one transfer.
struct Progress {
    const Transfer* transfer = nullptr;
    QByteArray body;
    QByteArray headers;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t lastUp = 0;
    bool truncated = false;
    bool cancelled = false;

    bool stopRequested() const {
        return transfer->cancel && transfer->cancel->load(std::memory_order_relaxed);
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* p = static_cast<Progress*>(user);
    const qint64 n = qint64(size * count);
    p->lastProgress = Clock::now();
    const qint64 room = p->transfer->maxBytes - p->body.size();
    if (n > room) {
        p->body.append(data, qMax<qint64>(room, 0));
        p->truncated = true;
        return 0; // ends the transfer; the body keeps what fits
    }
    p->body.append(data, n);
    return size_t(n);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* p = static_cast<Progress*>(user);
    const size_t n = size * count;
    p->lastProgress = Clock::now();
    // A status line starts the header block of a new reply (after a redirect or a 100):
    // keep only the last reply's block.
    if (n >= 5 && qstrncmp(data, "HTTP/", 5) == 0)
        p->headers.clear();
    p->headers.append(data, qsizetype(n));
    return n;
}

int onXferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* p = static_cast<Progress*>(user);
    if (ulnow > p->lastUp) {
        p->lastUp = ulnow;
        p->lastProgress = Clock::now();
    }
    if (p->stopRequested()) {
        p->cancelled = true;
        return 1;
    }
    return 0;
}

// The multi handle whose connection cache this thread's transfers use again, while a
// KeptConnections lives on the thread; depth counts nested ones.
struct ThreadConnections {
    CURLM* multi = nullptr;
    int depth = 0;
};
thread_local ThreadConnections t_connections;

curl_slist* buildHeaderList(const Transfer& t) {
    curl_slist* list = nullptr;
    for (const QByteArray& line : t.headerLines) {
        // A line without a value is not sent ("Name:" alone would make libcurl drop its own
        // header of that name, e.g. the agent).
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0 && line.mid(colon + 1).trimmed().isEmpty())
            continue;
        list = curl_slist_append(list, line.constData());
    }
    // libcurl adds "Expect: 100-continue" to large bodies; the servers we read do not expect it.
    list = curl_slist_append(list, "Expect:");
    // libcurl's own Accept and body Content-Type go out only where the caller's lines say so.
    auto hasLine = [&t](const char* name) {
        return std::any_of(t.headerLines.begin(), t.headerLines.end(),
                           [name](const QByteArray& l) { return l.toLower().startsWith(name); });
    };
    if (!hasLine("accept:"))
        list = curl_slist_append(list, "Accept:");
    if (t.sendBody && !hasLine("content-type:"))
        list = curl_slist_append(list, "Content-Type:");
    return list;
}

void configure(CURL* c, const Transfer& t, Progress& p, curl_slist* headers, char* errbuf) {
    curl_easy_setopt(c, CURLOPT_URL, t.url.constData());
    // Only web pages are read: a redirect to ftp://, file:// and the like fails the request.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A transfer ended while a host name is still being looked up leaves the lookup to finish
    // on its own: otherwise cleaning up waits for the system resolver, for as long as it takes.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USERAGENT, t.userAgent.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(t.timeoutMs));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, t.followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &p);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &p);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onXferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &p);
    // The proxy serves http:// addresses only; everything else connects directly, whatever
    // the environment says.
    const bool http = t.url.startsWith("http://");
    const QByteArray proxy = (t.proxy && http) ? t.proxy->toUtf8() : QByteArray();
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    if (t.useCookieStore) {
        curl_easy_setopt(c, CURLOPT_SHARE, CurlShare());
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read
    }
    if (t.sendBody) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.body.constData());
    }
    if (t.verb != "GET" && !(t.sendBody && t.verb == "POST"))
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, t.verb.constData());
}

bool isConnectError(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return true;
    default:
        return false;
    }
}

bool isWebAddress(const QByteArray& url) {
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

RequestOutcome outcomeOf(const Transfer& t, const Progress& p, Ended ended, CURLcode code,
                         long status, const QByteArray& lastUrl, const char* errbuf) {
    RequestOutcome o;
    o.host = t.host;
    o.httpStatus = int(status);
    o.clientCode = int(code);
    o.detail = QString::fromUtf8(*errbuf ? errbuf : curl_easy_strerror(code));
    if (p.cancelled)
        o.kind = RequestOutcome::Cancelled;
    else if (ended != Ended::Finished) {
        o.kind = RequestOutcome::TimedOut;
        if (ended == Ended::OverLimit)
            o.overallLimitMs = t.totalTimeoutMs;
    } else if (p.truncated) {
        o.kind = RequestOutcome::Truncated;
        o.limitBytes = t.maxBytes;
    } else if (code == CURLE_OK)
        o.kind = status >= 400 ? RequestOutcome::HttpError : RequestOutcome::Ok;
    else if (code == CURLE_TOO_MANY_REDIRECTS)
        o.kind = RequestOutcome::TooManyRedirects;
    else if (code == CURLE_UNSUPPORTED_PROTOCOL && !isWebAddress(lastUrl)) {
        o.kind = RequestOutcome::RedirectRefused;
        o.detail = QString::fromLatin1(lastUrl.left(200)); // the address that was refused
    } else if (isConnectError(code) && status == 0)
        o.kind = RequestOutcome::ConnectFailed;
    else if (code == CURLE_OPERATION_TIMEDOUT)
        o.kind = RequestOutcome::TimedOut;
    else
        o.kind = RequestOutcome::TransferFailed;
    if (o.kind == RequestOutcome::Ok)
        o.detail.clear();
    return o;
}

} // namespace

TransferResult PerformTransfer(const Transfer& t) {
    TransferResult result;
    result.outcome.host = t.host;
    CurlReady();
    EasyHandle easy(curl_easy_init());
    // Inside a KeptConnections the thread's multi handle drives the transfer, so that its
    // connection stays in that handle's cache for the next request; otherwise a multi handle
    // of its own, closed (with its connection) at the end.
    MultiHandle ownMulti;
    CURLM* multiHandle = t_connections.multi;
    if (!multiHandle) {
        ownMulti.reset(curl_multi_init());
        multiHandle = ownMulti.get();
    }
    if (!easy || !multiHandle) {
        result.outcome.detail = QStringLiteral("HTTP client unavailable");
        return result;
    }
    Progress p;
    p.transfer = &t;
    char errbuf[CURL_ERROR_SIZE] = {};
    HeaderList headers(buildHeaderList(t));
    configure(easy.get(), t, p, headers.get(), errbuf);

    // Driven by the shared loop: libcurl's own loop notices a stall only on its next one-second
    // wake-up, this one within a few milliseconds. Two limits: no progress for timeoutMs (the
    // reply stalled), and the whole request taking longer than totalTimeoutMs (a reply
    // trickling in just fast enough to never stall).
    DriveLimits limits;
    limits.cancel = t.cancel;
    limits.lastProgress = &p.lastProgress;
    limits.stallAfter = std::chrono::milliseconds(t.timeoutMs);
    limits.deadline = Clock::now() + std::chrono::milliseconds(t.totalTimeoutMs);
    const Driven driven = DriveTransfer(multiHandle, easy.get(), limits);
    if (driven.cancelled)
        p.cancelled = true;
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    const char* type = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &type);
    result.contentType = type ? QByteArray(type) : QByteArray();
    const char* lastUrl = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &lastUrl);

    result.outcome = outcomeOf(t, p, driven.ended, driven.code, status,
                               QByteArray(lastUrl ? lastUrl : ""), errbuf);
    result.body = std::move(p.body);
    result.rawHeaders = std::move(p.headers);
    return result;
}

bool HoldsControlCharacter(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

bool HeaderLines(const QString& headerText, QList<QByteArray>* lines) {
    lines->clear();
    for (const QString& line : headerText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (HoldsControlCharacter(line)) {
            lines->clear();
            return false;
        }
        lines->append(line.toUtf8());
    }
    return true;
}

bool UsableTarget(const QString& host, int port, const QString& address, RequestOutcome& outcome) {
    outcome.host = host;
    if (HoldsControlCharacter(address)) {
        outcome.kind = RequestOutcome::UnsafeRequest;
        outcome.host = QString();
        return false;
    }
    if (!host.isEmpty() && port >= 1 && port <= 65535)
        return true;
    outcome.detail = address;
    return false;
}

QByteArray BuildUrl(bool https, const QString& host, int port, const QString& path) {
    QByteArray url = https ? "https://" : "http://";
    url += host.toUtf8() + ':' + QByteArray::number(port);
    const QByteArray raw = path.toUtf8();
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : raw) {
        const auto c = uchar(ch);
        if (c > 0x20 && c < 0x7F) {
            url += ch;
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

QByteArray CharsetOf(const QByteArray& contentType) {
    const QByteArray lower = contentType.toLower();
    const qsizetype at = lower.indexOf("charset=");
    if (at < 0)
        return {};
    QByteArray value = lower.mid(at + 8);
    const qsizetype end = value.indexOf(';');
    if (end >= 0)
        value.truncate(end);
    value = value.trimmed();
    if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')))
        value = value.mid(1, value.size() - 2);
    return value.trimmed();
}

QString HeaderText(const QByteArray& raw) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : text;
}

} // namespace ts::webdetail

namespace ts {

KeptConnections::KeptConnections() {
    webdetail::CurlReady();
    if (webdetail::t_connections.depth++ == 0)
        webdetail::t_connections.multi =
            curl_multi_init(); // null: transfers fall back to their own
}

KeptConnections::~KeptConnections() {
    if (--webdetail::t_connections.depth == 0 && webdetail::t_connections.multi) {
        curl_multi_cleanup(webdetail::t_connections.multi); // closes the connections kept
        webdetail::t_connections.multi = nullptr;
    }
}

} // namespace ts
