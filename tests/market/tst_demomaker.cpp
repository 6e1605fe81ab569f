// The sample market's maker site read back over HTTP: the version page, the market page of
// every game, the board, the statistics, software and home pages.

#include "demo/demomarket.h"
#include "market/marketpages.h"
#include "web/pagerequest.h"

#include <QTest>

using namespace ts;

namespace {

// Sends a request with default PageRequestArgs and hands back the whole reply, so each test checks
// the outcome before the bytes or text.
PageReply fetch(const QString& address) {
    PageRequestArgs args;
    return PageRequestEx(address, args);
}

} // namespace

// Every slot reads the one market started in initTestCase, so rows run against the same live
// server, and a failed start fails the whole run.
class TstDemoMaker : public QObject {
    Q_OBJECT
    DemoMarket m_market;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_market.start()); }

    void versionPageAnswersExactly() {
        const PageReply reply = fetch(m_market.baseUrl() + "/NetWork/orvensoft/DD373/ver.asp");
        QVERIFY(reply.outcome.ok());
        // The raw bytes are compared, not decoded text, so even a trailing newline after the
        // version makes this fail.
        QCOMPARE(reply.bytes, QByteArray("1.000"));
    }

    // Each row is a path and a string the page must contain; the statistics row expects an empty
    // string, which QString::contains matches on any page. Market entries with an empty path get
    // no row; the others are named by their path and must show their caption followed by " 游戏币".
    void pages_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("holds");
        QTest::newRow("board") << "/koushui/index.asp" << QStringLiteral("留言口水");
        QTest::newRow("statistics") << "/NetWork/orvensoft/DD373/tongji.html" << QString();
        QTest::newRow("software") << "/index.php/archives/category/orvensoft"
                                  << QStringLiteral("Tallyscope");
        QTest::newRow("home") << "/" << QStringLiteral("Orvenhal网");
        for (const MarketPageEntry& e : MarketPageEntries())
            if (!e.path.isEmpty())
                QTest::addRow("%s", qPrintable(e.path))
                    << "/NetWork/cxweb/hangqing" + e.path << e.caption + QStringLiteral(" 游戏币");
    }

    void pages() {
        QFETCH(QString, path);
        QFETCH(QString, holds);
        const PageReply reply = fetch(m_market.baseUrl() + path);
        QVERIFY2(reply.outcome.ok(), qPrintable(reply.outcome.describe()));
        // The charset reported with the reply and the meta tag inside the page are checked
        // separately, so both must say utf-8.
        QCOMPARE(reply.charset, QByteArray("utf-8"));
        QVERIFY(reply.text.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        QVERIFY2(reply.text.contains(holds), qPrintable(reply.text));
    }

    void otherMarketPathsAreMissing_data() {
        QTest::addColumn<QString>("path");
        // The market page list is case-sensitive: the listed path begins "/QQhuaxia", so the
        // lower-case spelling must be a 404.
        QTest::newRow("letter case changed") << "/qqhuaxia-youxibi.html";
        QTest::newRow("unknown game") << "/wow.html";
        QTest::newRow("no page") << "/";
    }

    void otherMarketPathsAreMissing() {
        QFETCH(QString, path);
        const PageReply reply = fetch(m_market.baseUrl() + "/NetWork/cxweb/hangqing" + path);
        QCOMPARE(reply.outcome.kind, RequestOutcome::HttpError);
        QCOMPARE(reply.outcome.httpStatus, 404);
    }
};

QTEST_GUILESS_MAIN(TstDemoMaker)
#include "tst_demomaker.moc"
