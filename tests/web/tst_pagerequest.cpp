/*
 * Tests the page request layer against a local FixtureServer that records every request it
 * receives. The shared m_server is started once in initTestCase. Tests then register more routes
 * on it, and each test checks the server's lastRequest or requestCount after its own call. Each
 * test fills a PageRequestArgs, calls PageRequestEx, and checks two things: the PageReply (outcome
 * kind, bytes, text, describe()) and what the call wrote back into args, since method, headers and
 * rawHeaders are in/out arguments. keptConnections builds a server of its own, so its connection
 * counts are not mixed up with the other tests' traffic.
 */
#include "fixtureserver.h"
#include "web/keptconnections.h"
#include "web/pagerequest.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTest>

using namespace ts;
using tstest::FixtureReply;
using tstest::FixtureServer;

namespace {

// The User-Agent a default request must carry. It is compared byte for byte with what the server
// recorded, even though it never shows up in args.headers.
const QByteArray kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// The whole Accept line, name and CRLF included, exactly as PageRequestEx must append it to
// args.headers. defaultHeaders cuts the bare value out of it for the wire check.
const QString kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

} // namespace

// Routes and redirects registered on m_server stay for the rest of the run. Each test therefore
// uses its own path, except /page, which is set up once.
class TstPageRequest : public QObject {
    Q_OBJECT
    FixtureServer m_server;

private Q_SLOTS:
    // The server is started before its first route is added. Later tests add routes to the running
    // server the same way.
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.serveText("/page", QStringLiteral("<p>金币</p>"));
    }

    // Scheme and host come back in lower case, but the path keeps its case ("/X"). With no port,
    // plain addresses give 80 and https gives 443. With no path, the path is "/", and an address
    // without a scheme is still split.
    void addressParts_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::newRow("host alone") << "http://www.a.com"
                                    << "www.a.com" << 80 << "/";
        QTest::newRow("capital scheme and host") << "HTTP://WWW.A.com/X"
                                                 << "www.a.com" << 80 << "/X";
        QTest::newRow("port, path and query") << "http://a.com:8080/list/1.html?p=2"
                                              << "a.com" << 8080 << "/list/1.html?p=2";
        QTest::newRow("no scheme") << "a.com:81/x"
                                   << "a.com" << 81 << "/x";
        QTest::newRow("no scheme, no path") << "a.com"
                                            << "a.com" << 80 << "/";
        QTest::newRow("https") << "https://a.com/x"
                               << "a.com" << 443 << "/x";
        QTest::newRow("host inside the scheme") << "http://p/x"
                                                << "p" << 80 << "/x";
    }
    // The three functions are checked separately on the same address, so each row checks host,
    // port and path together.
    void addressParts() {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        QCOMPARE(PageHost(address), host);
        QCOMPARE(PagePort(address), port);
        QCOMPARE(PagePath(address), path);
    }

    // The args go in empty and come back as method "GET" plus the three default lines, in the
    // order Accept, Referer, Accept-Language. The Referer is the requested address itself.
    void defaultHeaders() {
        const QString address = m_server.url("/page");
        PageRequestArgs args;
        const PageReply reply = PageRequestEx(address, args);
        QVERIFY2(reply.outcome.ok(), qPrintable(reply.outcome.describe()));
        QCOMPARE(reply.text, QStringLiteral("<p>金币</p>"));
        QCOMPARE(args.method, QString("GET"));
        QCOMPARE(args.headers,
                 kAcceptLine + "Referer: " + address + "\r\nAccept-Language: zh-cn\r\n");
        const tstest::RecordedRequest sent = m_server.lastRequest();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.header("User-Agent"), kAgent);
        QCOMPARE(sent.headerCount("Accept"), 1);
        // The header value starts after "Accept: " (8 characters) and stops before the final CRLF
        // (2 more), so mid(8, size - 10) leaves just the value.
        QCOMPARE(sent.header("Accept"), kAcceptLine.mid(8, kAcceptLine.size() - 10).toLatin1());
        QCOMPARE(sent.header("Referer"), address.toLatin1());
        QCOMPARE(sent.header("Accept-Language"), QByteArray("zh-cn"));
    }

    // The caller's lines stay; only the lines it lacks (ignoring case) are added.
    void completedHeaders_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("lower-case referer kept")
            << "referer: http://x/\r\n"
            << QByteArray("Referer") << QByteArray("http://x/");
        QTest::newRow("own accept kept") << "Accept: text/html\r\n"
                                         << QByteArray("Accept") << QByteArray("text/html");
        QTest::newRow("own language kept") << "ACCEPT-LANGUAGE: en\r\n"
                                           << QByteArray("Accept-Language") << QByteArray("en");
        QTest::newRow("extra line without line break")
            << "X-Test: 1" << QByteArray("X-Test") << QByteArray("1");
    }
    // Every row must end with exactly one copy of the named header, holding the caller's value.
    // Each default header must also appear exactly once. A case-sensitive check would send a
    // second Referer next to "referer:".
    void completedHeaders() {
        QFETCH(QString, given);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        PageRequestArgs args;
        args.headers = given;
        QVERIFY(PageRequestEx(m_server.url("/page"), args).outcome.ok());
        const tstest::RecordedRequest sent = m_server.lastRequest();
        QCOMPARE(sent.headerCount(name), 1);
        QCOMPARE(sent.header(name), value);
        for (const char* h : {"Accept", "Referer", "Accept-Language"})
            QCOMPARE(sent.headerCount(h), 1);
        QVERIFY(args.headers.startsWith(given));
        QVERIFY(args.headers.endsWith("\r\n"));
    }

    // The Chinese row expects the character's UTF-8 bytes to be percent-encoded in the query the
    // server records.
    void pathSent_data() {
        QTest::addColumn<QString>("address"); // "%1" stands for 127.0.0.1:PORT
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("no path") << "http://%1" << QByteArray("/");
        QTest::newRow("path and query") << "http://%1/page?a=1&b=2" << QByteArray("/page?a=1&b=2");
        QTest::newRow("no scheme") << "%1/page" << QByteArray("/page");
        QTest::newRow("chinese in query")
            << "http://%1/page?q=金" << QByteArray("/page?q=%E9%87%91");
    }
    void pathSent() {
        QFETCH(QString, address);
        QFETCH(QByteArray, path);
        PageRequestArgs args;
        // The reply is ignored here; only the path the server recorded matters.
        PageRequestEx(address.arg("127.0.0.1:" + QString::number(m_server.port())), args);
        QCOMPARE(m_server.lastRequest().path, path);
    }

    // Any method other than post, in any case, becomes "GET" in args. A post keeps the caller's
    // spelling ("post" stays "post") but goes out as POST. A body is sent only with POST, so the
    // GET row with "x=1" sends none.
    void methods_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("methodAfter");
        QTest::addColumn<QByteArray>("methodSent");
        QTest::addColumn<bool>("contentHeaders");
        QTest::newRow("lower-case get")
            << "get" << QByteArray() << "GET" << QByteArray("GET") << false;
        QTest::newRow("empty is get")
            << "" << QByteArray("x=1") << "GET" << QByteArray("GET") << false;
        QTest::newRow("other verbs are get")
            << "PUT" << QByteArray() << "GET" << QByteArray("GET") << false;
        QTest::newRow("lower-case post with body")
            << "post" << QByteArray("a=1&b=中") << "post" << QByteArray("POST") << true;
        QTest::newRow("post without body")
            << "POST" << QByteArray() << "POST" << QByteArray("POST") << false;
    }
    // The checks cover the method both in args and on the wire, the body, and the Content-Type and
    // Content-Length headers on both sides.
    void methods() {
        QFETCH(QString, method);
        QFETCH(QByteArray, body);
        QFETCH(QString, methodAfter);
        QFETCH(QByteArray, methodSent);
        QFETCH(bool, contentHeaders);
        PageRequestArgs args;
        args.method = method;
        args.body = body;
        PageRequestEx(m_server.url("/page"), args);
        QCOMPARE(args.method, methodAfter);
        const tstest::RecordedRequest sent = m_server.lastRequest();
        QCOMPARE(sent.method, methodSent);
        QCOMPARE(sent.body, contentHeaders ? body : QByteArray());
        QCOMPARE(sent.headerCount("Content-Type"), contentHeaders ? 1 : 0);
        // Without a body the client may still say "Content-Length: 0" on the wire.
        QCOMPARE(sent.header("Content-Length"),
                 contentHeaders ? QByteArray::number(body.size())
                                : (methodSent == "POST" ? QByteArray("0") : QByteArray()));
        // Content- lines are written back into args.headers only when a body was actually sent.
        QCOMPARE(args.headers.contains("Content-"), contentHeaders);
        if (contentHeaders) {
            QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
            // The added lines end with the byte length of the body. For "a=1&b=中" that is 9 bytes
            // (the character takes 3 in UTF-8), so the line is "Content-Length: 9".
            QVERIFY(args.headers.endsWith(QString("Content-Length: %1\r\n").arg(body.size())));
        }
    }

    // The server sends 1000 of the 4000 bytes and then goes quiet. timeoutMs of 1000 ends the
    // wait, and the reply still carries the 1000 bytes it received. The elapsed window is the 1 s
    // limit plus slack.
    void stalledReplyKeepsPartialBody() {
        FixtureReply stall;
        stall.body = QByteArray(4000, 'x');
        stall.stallAfter = 1000;
        m_server.serve("/stall", stall);
        PageRequestArgs args;
        args.timeoutMs = 1000;
        QElapsedTimer timer;
        timer.start();
        const PageReply reply = PageRequestEx(m_server.url("/stall"), args);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(reply.outcome.kind, RequestOutcome::TimedOut);
        QCOMPARE(reply.bytes, QByteArray(1000, 'x'));
        QVERIFY2(elapsed >= 1000 && elapsed < 2500, qPrintable(QString::number(elapsed)));
        QCOMPARE(reply.outcome.describe(), QString("127.0.0.1 回复中断（超时），内容不完整"));
    }

    // A status like 404 or 500 is not a connection failure: the outcome holds the status, and
    // describe() names the host and the code.
    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("server error") << 500 << "127.0.0.1 返回 HTTP 500";
        QTest::newRow("not found") << 404 << "127.0.0.1 返回 HTTP 404";
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(QString, message);
        FixtureReply error;
        error.status = status;
        error.body = "error page";
        m_server.serve("/error", error);
        PageRequestArgs args;
        const PageReply reply = PageRequestEx(m_server.url("/error"), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::HttpError);
        QCOMPARE(reply.outcome.httpStatus, status);
        // The error page's body is still returned in bytes.
        QCOMPARE(reply.bytes, QByteArray("error page"));
        QCOMPARE(reply.outcome.describe(), message);
    }

    // closedPort supplies a port with nothing listening, so the connection is refused before any
    // bytes arrive.
    void connectionRefused() {
        const QString address = QString("http://127.0.0.1:%1/").arg(tstest::closedPort());
        PageRequestArgs args;
        args.timeoutMs = 2000;
        const PageReply reply = PageRequestEx(address, args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::ConnectFailed);
        QVERIFY(reply.bytes.isEmpty());
        QCOMPARE(reply.outcome.describe(), QString("无法连接 127.0.0.1（连接被拒绝）"));
        // PageRequest, the plain text form, returns an empty string when the request fails.
        QCOMPARE(PageRequest(address), QString());
    }

    // An address, header text or proxy holding a control character is refused before any
    // request: it would end the request line or a header early and add lines of its own.
    void controlCharactersRefused_data() {
        QTest::addColumn<QString>("address"); // "@" stands for http://127.0.0.1:PORT
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("proxy"); // "-": none
        QTest::newRow("CR LF in the address (goes into Referer)")
            << "@/page\r\nX-Injected: yes" << QString() << "-";
        QTest::newRow("lone LF in the address") << "@/page\nX-Injected: yes" << QString() << "-";
        QTest::newRow("NUL in the address")
            << QString("@/page") + QChar(0) + "evil" << QString() << "-";
        QTest::newRow("tab in the address") << "@/pa\tge" << QString() << "-";
        QTest::newRow("C1 control in the address") << "@/page\u0085x" << QString() << "-";
        QTest::newRow("lone LF inside a header line") << "@/page"
                                                      << "X-A: 1\nX-Injected: yes\r\n"
                                                      << "-";
        QTest::newRow("lone CR inside a header line") << "@/page"
                                                      << "X-A: 1\rX-Injected: yes\r\n"
                                                      << "-";
        QTest::newRow("DEL in a header value") << "@/page"
                                               << "X-A: 1\x7f\r\n"
                                               << "-";
        QTest::newRow("CR LF in the proxy") << "@/page" << QString() << "127.0.0.1:1\r\nX: y";
    }
    void controlCharactersRefused() {
        QFETCH(QString, address);
        QFETCH(QString, headers);
        QFETCH(QString, proxy);
        const int before = m_server.requestCount();
        PageRequestArgs args;
        args.headers = headers;
        if (proxy != "-")
            args.proxy = proxy;
        const PageReply reply = PageRequestEx(address.replace("@", m_server.baseUrl()), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::UnsafeRequest);
        QCOMPARE(reply.outcome.describe(),
                 QStringLiteral("地址或请求头含控制字符，已拒绝（未发出请求）"));
        QCOMPARE(m_server.requestCount(), before);
        QCOMPARE(args.headers, headers); // nothing was sent
    }

    void invalidAddress() {
        PageRequestArgs args;
        args.method = "post";
        args.headers = "X: 1\r\n";
        const PageReply reply = PageRequestEx("http://:80/x", args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::SetupFailed);
        QCOMPARE(args.method, QString("post")); // in/out arguments untouched
        QCOMPARE(args.headers, QString("X: 1\r\n"));
        QVERIFY(reply.outcome.describe().startsWith("地址无效："));
    }

    // The 40 MiB body is larger than kMaxReplyBytes. bytes stops exactly at that size, and the
    // message states the limit as 32 MiB.
    void replyCutAtCap() {
        FixtureReply big;
        big.body = QByteArray(40 * 1024 * 1024, 'z');
        big.contentType = "application/octet-stream";
        m_server.serve("/big", big);
        PageRequestArgs args;
        const PageReply reply = PageRequestEx(m_server.url("/big"), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::Truncated);
        QCOMPARE(reply.bytes.size(), kMaxReplyBytes);
        QCOMPARE(reply.outcome.describe(), QString("回复超过 32 MiB，已截断"));
    }

    // reply.charset reports only a charset declared in Content-Type, lower-cased and without
    // quotes. The meta-tag row and the undeclared row both expect it empty, yet their text must
    // still decode (GBK from the tag, UTF-8 by default).
    void charsets_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("declared gbk")
            << QByteArray(QStringEncoder("GBK").encode(QStringLiteral("金币")))
            << QByteArray("text/html; charset=GBK") << QByteArray("gbk");
        QTest::newRow("declared utf-8")
            << QStringLiteral("金币").toUtf8() << QByteArray("text/html; charset=\"utf-8\"")
            << QByteArray("utf-8");
        QTest::newRow("declared in a meta tag")
            << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" +
                   QByteArray(QStringEncoder("GBK").encode(QStringLiteral("金币")))
            << QByteArray("text/html") << QByteArray();
        QTest::newRow("nothing declared: utf-8")
            << QStringLiteral("金币").toUtf8() << QByteArray("text/html") << QByteArray();
    }
    // wantRawHeaders makes the call write the status line and reply headers into args.rawHeaders.
    void charsets() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, charset);
        FixtureReply r;
        r.body = body;
        r.contentType = contentType;
        m_server.serve("/charset", r);
        PageRequestArgs args;
        args.wantRawHeaders = true;
        const PageReply reply = PageRequestEx(m_server.url("/charset"), args);
        QCOMPARE(reply.charset, charset);
        QVERIFY2(reply.text.endsWith(QStringLiteral("金币")), qPrintable(reply.text));
        QVERIFY(args.rawHeaders.startsWith("HTTP/1.1 200"));
        QVERIFY(args.rawHeaders.contains("Content-Type: " + contentType + "\r\n"));
    }

    // After a redirect, rawHeaders hold only the final reply's headers, so the 3xx reply's
    // Location line must not appear.
    void redirectFollowed() {
        m_server.redirect("/moved", "/page");
        PageRequestArgs args;
        args.wantRawHeaders = true;
        const PageReply reply = PageRequestEx(m_server.url("/moved"), args);
        QVERIFY(reply.outcome.ok());
        QCOMPARE(reply.text, QStringLiteral("<p>金币</p>"));
        QVERIFY(!args.rawHeaders.contains("Location:")); // the last reply's headers
    }

    // A route that redirects to itself must end with TooManyRedirects instead of looping forever.
    void redirectLoopReported() {
        m_server.redirect("/loop", "/loop");
        PageRequestArgs args;
        const PageReply reply = PageRequestEx(m_server.url("/loop"), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::TooManyRedirects);
        QCOMPARE(reply.outcome.describe(), QString("127.0.0.1 重定向次数过多"));
    }

    // The "DICT" row expects the scheme in the message in lower case, so the scheme check ignores
    // case.
    void redirectOutsideTheWebRefused_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1:1/x") << "ftp";
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << "file";
        QTest::newRow("gopher") << QByteArray("gopher://127.0.0.1:1/x") << "gopher";
        QTest::newRow("dict, upper case") << QByteArray("DICT://127.0.0.1:1/x") << "dict";
    }
    void redirectOutsideTheWebRefused() {
        QFETCH(QByteArray, target);
        QFETCH(QString, scheme);
        m_server.redirect("/away", target);
        PageRequestArgs args;
        const PageReply reply = PageRequestEx(m_server.url("/away"), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::RedirectRefused);
        // At most the redirect reply's own body comes back; nothing is fetched from the target.
        QVERIFY(reply.bytes.isEmpty() || reply.bytes == "moved"); // never the target's content
        QCOMPARE(
            reply.outcome.describe(),
            QString("127.0.0.1 重定向到 %1 地址，已拒绝（只读取 http/https 地址）").arg(scheme));
        // PageRequestBytes follows the same redirect rules. Its result must not contain anything
        // read from the file target.
        QVERIFY(!PageRequestBytes(m_server.url("/away")).contains("root:"));
    }

    // The drip sends 100 bytes, one every 200 ms, which takes 20 s in total. Each gap stays under
    // the 1000 ms idle limit, so only totalTimeoutMs (1500) can end the transfer. About 7 bytes
    // arrive first, and describe() reports the limit as 1.5 s.
    void overallLimitEndsATrickle() {
        // One byte every 200 ms: never a stall, and 20 s to the end.
        FixtureReply drip;
        drip.body = QByteArray(100, 'd');
        drip.dripEveryMs = 200;
        m_server.serve("/drip", drip);
        PageRequestArgs args;
        args.timeoutMs = 1000;
        args.totalTimeoutMs = 1500;
        QElapsedTimer timer;
        timer.start();
        const PageReply reply = PageRequestEx(m_server.url("/drip"), args);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(reply.outcome.kind, RequestOutcome::TimedOut);
        QVERIFY2(elapsed >= 1500 && elapsed < 3000, qPrintable(QString::number(elapsed)));
        QVERIFY2(!reply.bytes.isEmpty() && reply.bytes.size() < 100,
                 qPrintable(QString::number(reply.bytes.size())));
        QCOMPARE(reply.outcome.describe(),
                 QString("127.0.0.1 回复用时过长（超过 1.5 秒），已中断"));
    }

    // The .invalid host can never be resolved, so the request can only reach the fixture server by
    // way of the proxy.
    void namedProxy() {
        // The fixture server plays the proxy: it receives the absolute address.
        PageRequestArgs args;
        args.proxy = "127.0.0.1:" + QString::number(m_server.port());
        PageRequestEx("http://www.example.invalid/page?x=1", args);
        const tstest::RecordedRequest sent = m_server.lastRequest();
        QVERIFY2(sent.path.contains("www.example.invalid/page?x=1"), sent.path.constData());
    }

    // Only 10 of the 4000 bytes are sent before the stall, so the route can never finish normally.
    // With the flag set before the call, the outcome must be Cancelled rather than a timeout.
    void cancelled() {
        FixtureReply stall;
        stall.body = QByteArray(4000, 'x');
        stall.stallAfter = 10;
        m_server.serve("/stall2", stall);
        std::atomic_bool stop{true};
        PageRequestArgs args;
        args.cancel = &stop;
        const PageReply reply = PageRequestEx(m_server.url("/stall2"), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::Cancelled);
    }

    // Each request opens its own connection, except while a KeptConnections lives on the
    // thread: then one connection serves them all, also after a transfer that was stopped
    // half-way (its connection is dropped, not used again). Once it goes, so do they.
    void keptConnections() {
        // A fresh server, so its connection count covers only this test's requests.
        FixtureServer server;
        server.serveText("/page", QStringLiteral("<p>金币</p>"));
        FixtureReply stall;
        stall.body = QByteArray(4000, 'x');
        stall.stallAfter = 10;
        server.serve("/stall", stall);
        QVERIFY(server.start());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(PageRequest(server.url("/page")), QStringLiteral("<p>金币</p>"));
        // Without a KeptConnections, three requests open three connections.
        QCOMPARE(server.connectionCount(), 3);
        {
            KeptConnections keep;
            for (int i = 0; i < 3; ++i)
                QCOMPARE(PageRequest(server.url("/page")), QStringLiteral("<p>金币</p>"));
            // While keep lives, the next three requests share one new connection, bringing the
            // count to 4.
            QCOMPARE(server.connectionCount(), 4);
            PageRequestArgs args;
            args.timeoutMs = 200;
            QCOMPARE(PageRequestEx(server.url("/stall"), args).outcome.kind,
                     RequestOutcome::TimedOut);
            QCOMPARE(PageRequest(server.url("/page")), QStringLiteral("<p>金币</p>"));
            QCOMPARE(PageRequest(server.url("/page")), QStringLiteral("<p>金币</p>"));
            // The stalled request reuses connection 4, times out after 200 ms, and drops it. The
            // next two requests share one new connection, which makes 5.
            QCOMPARE(server.connectionCount(), 5);
        }
        QCOMPARE(PageRequest(server.url("/page")), QStringLiteral("<p>金币</p>"));
        // Once keep is destroyed, the next request opens a connection of its own again, which
        // makes 6.
        QCOMPARE(server.connectionCount(), 6);
    }
};

QTEST_GUILESS_MAIN(TstPageRequest)
#include "tst_pagerequest.moc"
