/*
 * Tests the cookie-carrying HTTP request helpers against one local FixtureServer, started in
 * initTestCase and shared by every test. UrlHost, UrlPort, UrlPath, QuotedTextBetween and
 * MergeCookies are checked as pure functions. CookieRequestEx is checked by sending a request to a
 * fixture path, then comparing what the server recorded through lastRequest and requestCount with
 * the fields written back into CookieRequestArgs: completed headers, raw headers, location, new
 * cookies and post bytes. CookieRequest, and CookieRequestEx when args.cookies is left unset, go
 * through a process-wide cookie store; the store tests use cookie names no other test sets.
 */
#include "fixtureserver.h"
#include "web/cookierequest.h"

#include <QStringEncoder>
#include <QTest>
#include <thread>

using namespace ts;
using tstest::FixtureReply;
using tstest::FixtureServer;

namespace {

// The User-Agent sent when the header text gives none or an empty one, as defaultHeaders and the
// empty-agent row of agentFromHeaders expect.
const QByteArray kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 125LA; .NET CLR "
                          "2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// Builds a plain-text "ok" reply with one Set-Cookie header per item, in the given order, so a
// test can check how several cookies in one reply are scanned.
FixtureReply withCookies(const QList<QByteArray>& setCookies) {
    FixtureReply r;
    r.body = "ok";
    r.contentType = "text/plain";
    for (const QByteArray& c : setCookies)
        r.headers.append({"Set-Cookie", c});
    return r;
}

} // namespace

class TstCookieRequest : public QObject {
    Q_OBJECT
    FixtureServer m_server;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        // The non-ASCII body lets defaultHeaders check that the reply text is decoded, not only
        // received.
        m_server.serveText("/page", QStringLiteral("<p>金币</p>"));
    }

    void urlParts_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::newRow("no path") << "http://www.dd373.com"
                                 << "www.dd373.com"
                                 << "dd373.com" << 80 << "/";
        QTest::newRow("capital https") << "HTTPS://Www.A.com/X?q=1"
                                       << "www.a.com"
                                       << "a.com" << 443 << "/X?q=1";
        QTest::newRow("no scheme") << "a.b.com/p"
                                   << "a.b.com"
                                   << "b.com" << 80 << "/p";
        QTest::newRow("port and query") << "http://127.0.0.1:8080/sell/GetGame?gCase=1&pID=x"
                                        << "127.0.0.1"
                                        << "0.1" << 8080 << "/sell/GetGame?gCase=1&pID=x";
        QTest::newRow("single label") << "http://localhost/"
                                      << "localhost"
                                      << "localhost" << 80 << "/";
    }
    void urlParts() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(QString, domain);
        QFETCH(int, port);
        QFETCH(QString, path);
        QCOMPARE(UrlHost(url), host);
        QCOMPARE(UrlHost(url, true), domain);
        QCOMPARE(UrlPort(url), port);
        QCOMPARE(UrlPath(url), path);
    }

    // The third argument keeps a non-default port attached to the host.
    void urlHostKeepsPort() {
        QCOMPARE(UrlHost("http://a.com:81/x", false, true), QString("a.com:81"));
    }

    // The start position is 1-based. In the quote-marker row, the left marker begins at the first
    // character, and start 1 still finds it and yields 42. The marker #引号 matches a double quote.
    // Text before the right marker is returned as it stands, leading space included; a case
    // mismatch or a missing right marker gives an empty string.
    void quotedTextBetween_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quote markers") << "id=\"42\" x"
                                       << "id=#引号"
                                       << "#引号" << 1 << false << "42";
        QTest::newRow("case ignored") << "Set-Cookie: a=1; path=/"
                                      << "set-cookie:"
                                      << ";" << 1 << false << " a=1";
        QTest::newRow("case-sensitive") << "Set-Cookie: a=1;"
                                        << "set-cookie:"
                                        << ";" << 1 << true << "";
        QTest::newRow("start position") << "[a][b]"
                                        << "["
                                        << "]" << 2 << false << "b";
        QTest::newRow("right missing") << "[a"
                                       << "["
                                       << "]" << 1 << false << "";
    }
    void quotedTextBetween() {
        QFETCH(QString, text);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, start);
        QFETCH(bool, caseSensitive);
        QFETCH(QString, expected);
        QCOMPARE(QuotedTextBetween(text, left, right, start, caseSensitive), expected);
    }

    // Fresh items replace old ones of the same name and come first. Old ones that are not replaced
    // follow, so "a = 1" merged with " b=2 " gives "b=2; a=1". Items ending in =deleted are
    // dropped from either side, spaces are stripped and duplicates collapse.
    void mergeCookies_data() {
        QTest::addColumn<QString>("cookies");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("merged");
        QTest::newRow("new wins, deleted dropped") << "a=0; c=3"
                                                   << "a=1; b=x=deleted"
                                                   << "a=1; c=3";
        QTest::newRow("no old cookies") << ""
                                        << "a=1; b=2"
                                        << "a=1; b=2";
        QTest::newRow("no new cookies") << "a=1; b=2"
                                        << ""
                                        << "a=1; b=2";
        QTest::newRow("spaces removed") << "a = 1"
                                        << " b=2 "
                                        << "b=2; a=1";
        QTest::newRow("duplicates removed") << "a=1; a=1"
                                            << ""
                                            << "a=1";
        QTest::newRow("old deleted item dropped") << "z=deleted; a=1"
                                                  << ""
                                                  << "a=1";
    }
    void mergeCookies() {
        QFETCH(QString, cookies);
        QFETCH(QString, fresh);
        QFETCH(QString, merged);
        // MergeCookies rewrites both arguments; the check below shows that fresh also comes back
        // without spaces.
        MergeCookies(cookies, fresh);
        QCOMPARE(cookies, merged);
        QVERIFY(!fresh.contains(u' ') || fresh.isEmpty());
    }

    // With empty args, CookieRequestEx writes the header text it used back into args.headers. That
    // text is a Referer of the url itself, then Accept, Accept-Language and Content-Type, joined
    // by CRLF. Content-Type is sent even on a GET, and Accept is sent only once.
    void defaultHeaders() {
        const QString url = m_server.url("/page");
        CookieRequestArgs args;
        const CookieReply reply = CookieRequestEx(url, args);
        QVERIFY2(reply.outcome.ok(), qPrintable(reply.outcome.describe()));
        QCOMPARE(reply.text, QStringLiteral("<p>金币</p>"));
        QCOMPARE(args.headers, "Referer: " + url +
                                   "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                                   "Content-Type: application/x-www-form-urlencoded");
        const tstest::RecordedRequest sent = m_server.lastRequest();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.header("User-Agent"), kAgent);
        QCOMPARE(sent.headerCount("Accept"), 1);
        QCOMPARE(sent.header("Accept"), QByteArray("*/*"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    }

    // Completion tests are case-sensitive: "accept:" does not count as "Accept:".
    void completedHeaders_data() {
        // In expected, {url} is replaced by the fixture url before comparing, since the added
        // Referer names it.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("cookies"); // "-" for none
        QTest::addColumn<QString>("expected");
        // Lines already given are kept in place; only missing defaults are appended after them.
        QTest::newRow("referer and accept kept")
            << "Referer: http://r/\r\nAccept: text/html"
            << "-"
            << "Referer: http://r/\r\nAccept: text/html\r\nAccept-Language: zh-cn\r\n"
               "Content-Type: application/x-www-form-urlencoded";
        // The lower-case line is kept, and a second Accept is appended, because the match is
        // case-sensitive.
        QTest::newRow("lower-case accept still completed")
            << "accept: a/b"
            << "-"
            << "accept: a/b\r\nReferer: {url}\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
               "Content-Type: application/x-www-form-urlencoded";
        // args.cookies becomes a Cookie line after all the defaults and is sent unchanged.
        QTest::newRow("cookie line last")
            << ""
            << "a=1; b=2"
            << "Referer: {url}\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nCookie: a=1; b=2";
    }
    void completedHeaders() {
        QFETCH(QString, given);
        QFETCH(QString, cookies);
        QFETCH(QString, expected);
        const QString url = m_server.url("/page");
        CookieRequestArgs args;
        args.headers = given;
        if (cookies != "-")
            args.cookies = cookies;
        CookieRequestEx(url, args);
        QCOMPARE(args.headers, QString(expected).replace("{url}", url));
        const tstest::RecordedRequest sent = m_server.lastRequest();
        if (cookies != "-")
            QCOMPARE(sent.header("Cookie"), cookies.toLatin1());
    }

    // The User-Agent line is found in any position and in either case. Its value replaces kAgent,
    // while an empty value falls back to it. Either way exactly one User-Agent is sent, and the
    // other lines still go out.
    void agentFromHeaders_data() {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QByteArray>("agent");
        QTest::newRow("agent line first")
            << "User-Agent: Probe/1.0\r\nX-A: 1" << QByteArray("Probe/1.0");
        QTest::newRow("agent line last")
            << "X-A: 1\r\nuser-agent: Probe/2.0" << QByteArray("Probe/2.0");
        QTest::newRow("empty agent line") << "User-Agent:\r\nX-A: 1" << kAgent;
    }
    void agentFromHeaders() {
        QFETCH(QString, headers);
        QFETCH(QByteArray, agent);
        CookieRequestArgs args;
        args.headers = headers;
        CookieRequestEx(m_server.url("/page"), args);
        const tstest::RecordedRequest sent = m_server.lastRequest();
        QCOMPARE(sent.headerCount("User-Agent"), 1);
        QCOMPARE(sent.header("User-Agent"), agent);
        QCOMPARE(sent.header("X-A"), QByteArray("1"));
    }

    // The url, the caller's cookies (one header line) and the header text are refused before
    // any request when they hold a control character.
    void controlCharactersRefused_data() {
        QTest::addColumn<QString>("url");     // "@" stands for http://127.0.0.1:PORT
        QTest::addColumn<QString>("cookies"); // "-": the process-wide store
        QTest::addColumn<QString>("headers");
        QTest::newRow("CR LF in the url") << "@/page\r\nX-Injected: yes"
                                          << "-" << QString();
        QTest::newRow("CR LF in the cookies") << "@/page"
                                              << "a=1\r\nX-Injected: yes" << QString();
        QTest::newRow("lone LF in a header line") << "@/page"
                                                  << "-"
                                                  << "X-A: 1\nX-Injected: yes";
        QTest::newRow("NUL in a header line") << "@/page"
                                              << "-" << QString("X-A: 1") + QChar(0) + "x";
    }
    void controlCharactersRefused() {
        QFETCH(QString, url);
        QFETCH(QString, cookies);
        QFETCH(QString, headers);
        // Counting requests before and after proves that nothing reached the server, not only that
        // an error came back.
        const int before = m_server.requestCount();
        CookieRequestArgs args;
        args.headers = headers;
        if (cookies != "-")
            args.cookies = cookies;
        const CookieReply reply = CookieRequestEx(url.replace("@", m_server.baseUrl()), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::UnsafeRequest);
        QCOMPARE(m_server.requestCount(), before);
    }

    // method 1 sends a POST. The body is the UTF-8 encoding of postText, and postBytes is set to
    // the bytes sent. The default Content-Type is not doubled.
    void post() {
        CookieRequestArgs args;
        args.method = 1;
        args.postText = QStringLiteral("name=金");
        CookieRequestEx(m_server.url("/page"), args);
        const tstest::RecordedRequest sent = m_server.lastRequest();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.body, QStringLiteral("name=金").toUtf8());
        QCOMPARE(args.postBytes, sent.body);
        QCOMPARE(sent.headerCount("Content-Type"), 1);
    }

    // newCookies joins the name=value part of each Set-Cookie line with "; ", dropping attributes
    // such as Path and HttpOnly.
    void setCookieScan() {
        m_server.serve("/two-cookies", withCookies({"a=1; Path=/", "b=2; Path=/; HttpOnly"}));
        CookieRequestArgs args;
        CookieRequestEx(m_server.url("/two-cookies"), args);
        QCOMPARE(args.newCookies, QString("a=1; b=2"));
        // No Location line: location holds the raw header text.
        QCOMPARE(args.location, args.rawHeaders);
        QVERIFY(args.rawHeaders.contains("Set-Cookie: a=1; Path=/\r\n"));

        // With the caller's cookies, the reply's items are merged into them.
        CookieRequestArgs own;
        // The fresh a=1 replaces a=0, the new b=2 follows it, and c=3 is kept last.
        own.cookies = QStringLiteral("a=0; c=3");
        CookieRequestEx(m_server.url("/two-cookies"), own);
        QCOMPARE(*own.cookies, QString("a=1; b=2; c=3"));
        QCOMPARE(own.newCookies, QString("a=1;b=2")); // merging strips the spaces
    }

    void cookieWithoutAttributes() {
        m_server.serve("/bare-cookie", withCookies({"solo=7"}));
        CookieRequestArgs args;
        // An empty but set value counts as the caller's own cookies, so it collects solo=7 and the
        // store is bypassed.
        args.cookies = QString();
        CookieRequestEx(m_server.url("/bare-cookie"), args);
        QCOMPARE(args.newCookies, QString("solo=7"));
        QCOMPARE(*args.cookies, QString("solo=7"));
    }

    void processStoreKeepsCookies() {
        m_server.serve("/store-set", withCookies({"storeA=1; Path=/"}));
        // The store keeps storeA from the first request and sends it on the next request to the
        // same server.
        CookieRequest(m_server.url("/store-set"));
        CookieRequest(m_server.url("/page"));
        QVERIFY(m_server.lastRequest().header("Cookie").contains("storeA=1"));
        // A caller that keeps its own cookies leaves the store out of it.
        CookieRequestArgs args;
        args.cookies = QString("mine=2");
        // Only the caller's cookie goes out; storeA from the store is not added.
        CookieRequestEx(m_server.url("/page"), args);
        QCOMPARE(m_server.lastRequest().header("Cookie"), QByteArray("mine=2"));
    }

    void storeSharedAcrossThreads() {
        m_server.serve("/thread-set", withCookies({"threadB=9; Path=/"}));
        // Joining before the second thread starts makes the cookie's arrival in the store certain
        // before it is read in another thread.
        std::thread setter([&] { CookieRequest(m_server.url("/thread-set")); });
        setter.join();
        QByteArray seen;
        std::thread reader([&] { CookieRequest(m_server.url("/thread-check")); });
        reader.join();
        seen = m_server.lastRequest().header("Cookie");
        QVERIFY2(seen.contains("threadB=9"), seen.constData());

        // Many threads at once on the same store.
        m_server.serve("/busy", withCookies({"busy=1; Path=/"}));
        std::vector<std::thread> workers;
        // Four threads each make five requests, so all 20 must succeed while they share the store;
        // the counter is atomic because the threads increment it at once.
        std::atomic_int ok{0};
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&, i] {
                for (int n = 0; n < 5; ++n) {
                    CookieRequestArgs args;
                    if (CookieRequestEx(m_server.url(QString("/busy?t=%1").arg(i)), args)
                            .outcome.ok())
                        ++ok;
                }
            });
        for (std::thread& w : workers)
            w.join();
        QCOMPARE(ok.load(), 20);
    }

    void redirects_data() {
        QTest::addColumn<bool>("noRedirect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("location");
        // When the redirect is followed, the final reply has no Location line, so location falls
        // back to the raw headers, as in setCookieScan.
        QTest::newRow("followed") << false << QStringLiteral("<p>金币</p>") << "{raw}";
        // When it is not followed, the redirect's own body and target come back, and the server
        // never sees /page.
        QTest::newRow("not followed") << true << "moved"
                                      << "/page";
    }
    void redirects() {
        QFETCH(bool, noRedirect);
        QFETCH(QString, text);
        QFETCH(QString, location);
        m_server.redirect("/moved", "/page");
        CookieRequestArgs args;
        args.noRedirect = noRedirect;
        const CookieReply reply = CookieRequestEx(m_server.url("/moved"), args);
        QCOMPARE(reply.text, text);
        QCOMPARE(args.location, location == "{raw}" ? args.rawHeaders : location);
        QCOMPARE(m_server.lastRequest().path,
                 noRedirect ? QByteArray("/moved") : QByteArray("/page"));
    }

    // Every row must decode to text ending in 金币. This shows that a body not found to be UTF-8 is
    // read as GBK.
    void utf8Detection_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("utf8");
        const QByteArray utf8 = QStringLiteral("金币").toUtf8();
        const QByteArray gbk = QStringEncoder("GBK").encode(QStringLiteral("金币"));
        QTest::newRow("declared in body only")
            << "<meta charset=utf-8>" + utf8 << QByteArray("text/html") << true;
        QTest::newRow("declared in headers only")
            << utf8 << QByteArray("text/html; charset=UTF-8") << true;
        // The body search is case-sensitive, while the header row shows that charset=UTF-8 in
        // Content-Type counts.
        QTest::newRow("upper case in body is not it")
            << "<meta charset=UTF-8>" + gbk << QByteArray("text/html") << false;
        // The body search has a limit: a "utf-8" starting at byte offset 498 is found, while one
        // starting at 499 is not.
        QTest::newRow("too far into the body")
            << QByteArray(499, ' ') + "utf-8" + gbk << QByteArray("text/html") << false;
        QTest::newRow("just inside")
            << QByteArray(498, ' ') + "utf-8" + utf8 << QByteArray("text/html") << true;
        QTest::newRow("nothing said: gbk") << gbk << QByteArray("text/html") << false;
    }
    void utf8Detection() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, utf8);
        FixtureReply r;
        r.body = body;
        r.contentType = contentType;
        m_server.serve("/charset", r);
        CookieRequestArgs args;
        const CookieReply reply = CookieRequestEx(m_server.url("/charset"), args);
        QCOMPARE(reply.utf8, utf8);
        QVERIFY2(reply.text.endsWith(QStringLiteral("金币")), qPrintable(reply.text));
    }

    // Pieces of the body keep arriving every 200 ms, sooner than timeoutMs of 1000, so only
    // totalTimeoutMs of 1500 can end the request. The outcome records that limit, and the text is
    // cut short.
    void overallLimitEndsATrickle() {
        FixtureReply drip;
        drip.body = QByteArray(100, 'd');
        drip.dripEveryMs = 200;
        m_server.serve("/drip", drip);
        CookieRequestArgs args;
        args.timeoutMs = 1000;
        args.totalTimeoutMs = 1500;
        const CookieReply reply = CookieRequestEx(m_server.url("/drip"), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::TimedOut);
        QCOMPARE(reply.outcome.overallLimitMs, 1500);
        QVERIFY(reply.text.size() < 100);
    }

    // A 500 reply is reported as HttpError with its status, yet the body is still returned as
    // text.
    void serverErrorReported() {
        FixtureReply error;
        error.status = 500;
        error.body = "oops";
        m_server.serve("/error", error);
        CookieRequestArgs args;
        const CookieReply reply = CookieRequestEx(m_server.url("/error"), args);
        QCOMPARE(reply.outcome.kind, RequestOutcome::HttpError);
        QCOMPARE(reply.outcome.httpStatus, 500);
        QCOMPARE(reply.text, QString("oops"));
    }
};

QTEST_GUILESS_MAIN(TstCookieRequest)
#include "tst_cookierequest.moc"
