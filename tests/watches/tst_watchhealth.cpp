// A failing watch: its back-off and the one failing / one recovered notice.

#include "watches/watchhealth.h"

#include <QTest>

using namespace ts;

class TstWatchHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backoff_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("wait");
        // No failures: the next poll comes after the plain interval.
        QTest::newRow("no failure") << 60 << 0 << 60;
        // The wait doubles with each failure: 60 s with one failure gives 120 s.
        QTest::newRow("one") << 60 << 1 << 120;
        // Four failures: 60 × 2⁴ = 960 s.
        QTest::newRow("four") << 60 << 4 << 960;
        // Five failures would give 60 × 2⁵ = 1920 s, so the 1800 s cap applies.
        QTest::newRow("capped at 30 min") << 60 << 5 << 1800;
        // A thousand failures must not overflow the doubling; the result stays at the cap.
        QTest::newRow("many, no overflow") << 60 << 1000 << 1800;
        // An interval already above the cap is never shortened by it: 7200 stays 7200.
        QTest::newRow("interval over the cap keeps the interval") << 7200 << 3 << 7200;
    }
    void backoff() {
        QFETCH(int, interval);
        QFETCH(int, failures);
        QFETCH(int, wait);
        QCOMPARE(WatchNextPollSeconds(interval, failures), wait);
    }

    // "F" a failed poll, "S" a successful one; the notices each one sends.
    void notices_data() {
        QTest::addColumn<QString>("polls");
        QTest::addColumn<QString>("notices"); // "-" none, "f" failing, "r" recovered
        // Four failures in a row send nothing, and the success after them sends nothing either
        // because no failing notice went out.
        QTest::newRow("four failures: no notice") << "FFFFS"
                                                  << "-----";
        // The fifth failure sends the failing notice once; later failures are silent, and only the
        // first success after it sends recovered.
        QTest::newRow("fifth failure: one notice, one recovery") << "FFFFFFFSS"
                                                                 << "----f--r-";
        // A success after four failures resets the count, so five new failures are needed: the
        // notice comes at the tenth poll.
        QTest::newRow("a success in between restarts the count") << "FFFFSFFFFF"
                                                                 << "---------f";
        // After a recovery the count starts from zero again, so the next fifth failure notifies
        // once more.
        QTest::newRow("failing again after recovering") << "FFFFFSFFFFF"
                                                        << "----fr----f";
    }
    void notices() {
        QFETCH(QString, polls);
        QFETCH(QString, notices);
        WatchHealth health;
        QString got;
        for (QChar p : polls) {
            const WatchHealth::Notice n = p == u'F' ? health.failed() : health.succeeded();
            got += n == WatchHealth::Notice::Failing     ? u'f'
                   : n == WatchHealth::Notice::Recovered ? u'r'
                                                         : u'-';
        }
        QCOMPARE(got, notices);
    }

    void texts() {
        Watch w;
        w.name = QStringLiteral("金币");
        w.game = QStringLiteral("问道");
        w.region = QStringLiteral("电信区");
        w.server = QStringLiteral("一区");
        w.type = QStringLiteral("游戏币");
        // The failing text names the watch, its entry joined by slashes, the count of failures in
        // a row and the last error.
        QCOMPARE(WatchFailingText(w, 5, QStringLiteral("查询失败：无法连接 127.0.0.1（超时）")),
                 QStringLiteral(
                     "【Tallyscope】金币：问道/电信区/一区/游戏币，连续 5 次检查失败，仍在重试。"
                     "最后一次：查询失败：无法连接 127.0.0.1（超时）"));
        QCOMPARE(WatchRecoveredText(w),
                 QStringLiteral("【Tallyscope】金币：问道/电信区/一区/游戏币，检查已恢复正常。"));
    }
};

QTEST_GUILESS_MAIN(TstWatchHealth)
#include "tst_watchhealth.moc"
