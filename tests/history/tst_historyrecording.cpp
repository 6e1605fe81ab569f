// Recording from the window: the open-order and completed-trade panels hand over the queries
// that succeeded (and only those), the recorder writes them on a worker and reports a write
// that failed; the open-order query on either engine of the store.

#include "fixtureserver.h"
#include "historyfixture.h"
#include "orderpages.h"
#include "tradefixtures.h"
#include "waitfor.h"

#include "gui/trade/completedtradepanel.h"
#include "gui/trade/openorderpanel.h"
#include "history/historyrecording.h"
#include "history/historystore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ts;
using namespace tradetest;

namespace {

const QByteArray kOrdersPath = "/list/g1-r1-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html";

} // namespace

class TstHistoryRecording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openOrderQuery_data() {
        tstest::AddEngineColumn();
        QTest::addColumn<int>("status");
        for (const char* engine : tstest::kEngines) {
            tstest::EngineRow(engine, "succeeded: recorded") << 200;
            tstest::EngineRow(engine, "failed: nothing recorded") << 500;
        }
    }
    void openOrderQuery() {
        QFETCH(int, status);
        TS_HISTORY_FIXTURE(f);
        tstest::FixtureServer server;
        QVERIFY(server.start());
        const Sites sites = orderSites(server.baseUrl());
        server.serve(kOrdersPath, reply(status, openOrderPage(sites, {{"30.00", "0.0600"},
                                                                      {"96.00", "0.0480"}})));
        const QString path = f.location();
        QueryBusy busy;
        CatalogueChoice choice = tradetest::CurrencyEntryChoice();
        auto window = std::make_unique<QWidget>();
        auto* panel = new OpenOrderPanel(
            sites, busy, [&choice] { return choice; }, window.get());
        panel->setPrompt(
            [](QWidget*, const QString&, const QString&, gui::PromptButtons) { return true; });
        HistoryRecorder recorder(path);
        QObject::connect(panel, &OpenOrderPanel::querySucceeded, &recorder,
                         [&recorder](const HistorySnapshot& s) { recorder.record(s); });
        QSignalSpy recorded(&recorder, &HistoryRecorder::recorded);
        QSignalSpy done(panel, &OpenOrderPanel::queryFinished);
        panel->startQuery();
        // The entry is the one the query was started for, whatever is chosen meanwhile.
        choice.serverName = "白虎";
        choice.serverId = "s2";
        QVERIFY(done.wait(10000));
        QVERIFY(tstest::waitFor([&] { return recorder.pending() == 0; }));
        QCOMPARE(recorded.size(), status == 200 ? 1 : 0);
        HistoryStore store(path);
        QVERIFY(store.open());
        const QVector<HistorySnapshot> s = store.snapshots({"g1|r1|s1|yxb1", {}, {}, {}}, true);
        QCOMPARE(store.snapshotCount(), status == 200 ? 1 : 0);
        if (status == 200) {
            QCOMPARE(s.size(), 1);
            QCOMPARE(s[0].kind, SnapshotKind::Orders);
            QCOMPARE(s[0].entry.serverName, QStringLiteral("青龙"));
            QCOMPARE(s[0].rows.size(), panel->orders()->rowCount());
            QCOMPARE(s[0].unitPrices, panel->hiddenUnitPrices());
            QCOMPARE(s[0].summary.value("min_unit_price"), QStringLiteral("0.0480"));
        }
        window.reset();
    }

    // The file cannot be written: the failure comes back as the status text; nothing throws.
    void writeFailureReported() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("plain"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HistoryRecorder recorder(dir.filePath("plain/history.sqlite"));
        QSignalSpy failed(&recorder, &HistoryRecorder::failed);
        HistorySnapshot s;
        s.entry = HistoryEntryOf(tradetest::CurrencyEntryChoice());
        recorder.record(s);
        QVERIFY(failed.wait(10000));
        QVERIFY(failed[0][0].toString().startsWith(QStringLiteral("历史记录未能保存")));
    }

    void offRecordsNothing() {
        HistoryRecorder recorder{QString()};
        QVERIFY(!recorder.enabled());
        recorder.record(HistorySnapshot{});
        QCOMPARE(recorder.pending(), 0);
    }
};

QTEST_MAIN(TstHistoryRecording)
#include "tst_historyrecording.moc"
