// The watch dialog's market rules (游戏币 only), the baseline it shows beside them (read from a
// history filled through the store), and 回测: the replay dialog's list, its chart with the
// alerts marked, its sort and its copy.

#include "waitfor.h"

#include "gui/watches/replaydialog.h"
#include "gui/watches/watchdialog.h"
#include "history/historystore.h"
#include "tables/reportmodel.h"
#include "trade/openorders.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace ts;

namespace {

// Every poll recorded below belongs to this one entry, and TypeEntry types its names into the
// dialog so that the dialog's baseline and replay reads find those polls.
const HistoryEntry kEntry{"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "t1"};

// Records one poll `minutesAgo` before now with orders (address, unit price).
void Record(HistoryStore& store, int minutesAgo, const QVector<QPair<QString, QString>>& orders) {
    HistorySnapshot h;
    h.entry = kEntry;
    h.kind = SnapshotKind::Polls;
    // The time is minutesAgo minutes before now in UTC, so 420 gives seven hours ago and 0 gives
    // now.
    h.time = QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo);
    for (const auto& [address, unit] : orders) {
        QStringList cells(OrderColumnCount, QString());
        // The prefix with the order's name gives each order its own address; the other cells stay
        // empty.
        cells[OrderAddress] = QStringLiteral("http://127.0.0.1/") + address;
        h.rows << cells;
        h.unitPrices << unit;
        // The stored price is the unit price times 100, so an order at 0.008 is priced 0.8.
        h.prices << QString::number(unit.toDouble() * 100);
    }
    QString error;
    if (!store.record(h, &error))
        qFatal("record: %s", qPrintable(error));
}

void TypeEntry(WatchDialog& d, const QString& type, const QString& server = "青龙") {
    // Levels 0 to 3 take game, product type, region and server; a server other than 青龙 matches
    // none of the recorded polls.
    const QString names[4] = {kEntry.gameName, type, kEntry.regionName, server};
    for (int level = 0; level < 4; ++level)
        d.entryBox(level)->setEditText(names[level]);
}

} // namespace

class TstWatchReplayDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The history file sits in m_dir, so every test reads the seven polls that initTestCase
    // records.
    QString m_history;
    // Nothing listens there: the catalogue load fails at once, the dialog stays usable.
    const Sites m_sites = Sites::allAt(QStringLiteral("http://127.0.0.1:9"));

private slots:
    void initTestCase() {
        // The polls are 420, 360, 300, 240 and 180 minutes old at 0.010, then 60 minutes at 0.0081
        // and now at 0.008. Their lowest unit prices sort to 0.008, 0.0081 and five times 0.010,
        // so the median is 0.01 and the lowest is 0.008.
        m_history = m_dir.filePath(QStringLiteral("history.sqlite"));
        HistoryStore store(m_history);
        QVERIFY(store.open());
        // Five polls at 0.010 an hour apart, then 0.0081 and 0.008 with a dearer one beside it.
        for (int i = 0; i < 5; ++i)
            Record(store, 60 * (7 - i), {{QStringLiteral("m%1").arg(i), "0.010"}});
        Record(store, 60, {{"x", "0.0081"}});
        Record(store, 0, {{"y", "0.008"}, {"z", "0.0085"}});
    }

    void rulesOnlyForCurrency_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("游戏币") << "游戏币" << true;
        QTest::newRow("装备") << "装备" << false;
    }
    // For 游戏币 the rule widgets stay enabled and watch() carries their values; for 装备 they are
    // disabled and come back empty or false, while baselineDays is 3 in both cases.
    void rulesOnlyForCurrency() {
        QFETCH(QString, type);
        QFETCH(bool, enabled);
        WatchDialog d(m_sites, {}, nullptr);
        TypeEntry(d, type);
        d.belowMedianEdit()->setText("15");
        d.baselineDaysBox()->setValue(3);
        d.newLowBox()->setChecked(true);
        d.lowestAboveEdit()->setText("0.012");
        d.salesAboveBox()->setValue(20);
        for (QWidget* w : std::initializer_list<QWidget*>{d.belowMedianEdit(), d.baselineDaysBox(),
                                                          d.newLowBox(), d.lowestAboveEdit(),
                                                          d.salesAboveBox(), d.replayButton()})
            QCOMPARE(w->isEnabled(), enabled);
        const Watch w = d.watch();
        QCOMPARE(w.belowMedian, enabled ? std::optional<double>(15) : std::nullopt);
        QCOMPARE(w.newLow, enabled);
        QCOMPARE(w.lowestAbove, enabled ? std::optional<double>(0.012) : std::nullopt);
        QCOMPARE(w.salesAbove, enabled ? std::optional<int>(20) : std::nullopt);
        QCOMPARE(w.baselineDays, 3);
    }

    // A rule that is no number, or out of range, is refused by name; 不提醒 is no rule.
    void rulesRefused_data() {
        QTest::addColumn<QString>("belowMedian");
        QTest::addColumn<QString>("lowestAbove");
        QTest::addColumn<QString>("refusalHas");
        QTest::newRow("not a number") << "十五"
                                      << ""
                                      << "低于中位";
        QTest::newRow("100 %") << "100"
                               << ""
                               << "100";
        QTest::newRow("lowest not a number") << ""
                                             << "x"
                                             << "最低单价升至";
    }
    void rulesRefused() {
        QFETCH(QString, belowMedian);
        QFETCH(QString, lowestAbove);
        QFETCH(QString, refusalHas);
        WatchDialog d(m_sites, {}, nullptr);
        d.nameEdit()->setText("金币");
        TypeEntry(d, "游戏币");
        d.belowMedianEdit()->setText(belowMedian);
        d.lowestAboveEdit()->setText(lowestAbove);
        // With no value set, the sales box shows its 不提醒 text, so it adds no rule to the refusal.
        QCOMPARE(d.salesAboveBox()->text(), QStringLiteral("不提醒"));
        // A refused accept leaves the dialog open: the result stays Rejected and the refusal label
        // names the rule that failed.
        d.accept();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY2(d.refusalLabel()->text().contains(refusalHas),
                 qPrintable(d.refusalLabel()->text()));
    }

    void baselineShown_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("seven polls")
            << "青龙" << 7 << "现在的基准：7 日中位 0.01，最低 0.008（7 次挂单记录）";
        QTest::newRow("an entry the history never saw")
            << "白虎" << 7 << "现在的基准：历史记录里还没有这个条目的记录";
    }
    void baselineShown() {
        QFETCH(QString, server);
        QFETCH(int, days);
        QFETCH(QString, text);
        WatchDialog d(m_sites, {}, nullptr);
        TypeEntry(d, "游戏币", server);
        d.baselineDaysBox()->setValue(days);
        d.setHistoryPath(m_history);
        // The first wait lets the read finish and the second lets the label pick up its text,
        // which may come later.
        QVERIFY(tstest::waitFor([&] { return !d.readingBaseline(); }));
        QVERIFY(tstest::waitFor([&] { return d.baselineLabel()->text() == text; }));
    }

    // Going while a read is under way: the read is dropped, nothing is delivered.
    void closedWhileReading() {
        // No check follows: the test passes as long as deleting the dialog just after its read
        // starts does not crash.
        auto* d = new WatchDialog(m_sites, {}, nullptr);
        TypeEntry(*d, "游戏币");
        d->setHistoryPath(m_history);
        delete d;
    }

    void replay() {
        WatchDialog d(m_sites, {}, nullptr);
        d.nameEdit()->setText("金币");
        TypeEntry(d, "游戏币");
        // A 20 % drop below the 0.01 median puts the line at 0.008. The 0.0081 poll stays above
        // it, so only the newest poll alerts.
        d.belowMedianEdit()->setText("20");
        d.setHistoryPath(m_history);
        QTest::mouseClick(d.replayButton(), Qt::LeftButton);
        ReplayDialog* r = d.replayDialog();
        QVERIFY(r);
        QVERIFY(tstest::waitFor([&] { return !r->replaying(); }));
        QVERIFY(tstest::waitFor([&] {
            return r->stateLabel()->text() == QStringLiteral("回测：7 次记录中 1 次会报警");
        }));
        QCOMPARE(r->alerts()->rowCount(), 1);
        // mid(1) drops the time column. The 1 is the orders in the row; the dearer 0.0085 order
        // beside the 0.008 one is not counted.
        QCOMPARE(r->alerts()->rowTexts(0).mid(1), (QStringList{"低于中位", "1", "0.008", "0.01"}));

        // The chart: every snapshot's lowest unit price, the alert marked on it.
        QLineSeries* line = nullptr;
        QScatterSeries* marks = nullptr;
        for (QAbstractSeries* s : r->chart()->series()) {
            if (auto* m = qobject_cast<QScatterSeries*>(s))
                marks = m;
            else if (auto* l = qobject_cast<QLineSeries*>(s))
                line = l;
        }
        QVERIFY(line && marks);
        QCOMPARE(line->count(), 7);
        QCOMPARE(marks->count(), 1);
        QCOMPARE(marks->at(0).y(), 0.008);
        // The mark lies on the line's seventh and last point, the newest poll.
        QCOMPARE(marks->at(0), line->at(6));

        // A band alone alerts on every new order; the list sorts by a title's click and copies with
        // titles.
        r->close();
        // The replay pointer clears only after the close, so openReplay then builds a new dialog
        // with the edited rules.
        QVERIFY(tstest::waitFor([&] { return !d.replayDialog(); }));
        d.belowMedianEdit()->clear();
        // Each poll's lowest unit price is under 0.0105, so each of the seven polls gives a row.
        d.bandEdit(0)->setText("0.0105");
        r = d.openReplay();
        QVERIFY(tstest::waitFor([&] { return !r->replaying() && r->alerts()->rowCount() == 7; }));
        // Emitting the header signal directly stands for a click on the 最低单价 title. It sorts
        // rising, from 0.008 to 0.010.
        r->alertView()->header()->sectionClicked(3);
        QCOMPARE(r->alerts()->text(0, 3), QStringLiteral("0.008"));
        QCOMPARE(r->alerts()->text(6, 3), QStringLiteral("0.010"));
        const QStringList lines = r->copyText().split(u'\n', Qt::SkipEmptyParts);
        // The title line plus seven rows.
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[0], QStringLiteral("时间\t原因\t区间内订单\t最低单价\t基准"));
        // The 0.008 poll has two orders under the band, 0.008 and 0.0085. The baseline column is
        // empty because no median rule is set.
        QVERIFY2(lines[1].endsWith(QStringLiteral("\t区间\t2\t0.008\t")), qPrintable(lines[1]));
    }
};

// QTEST_MAIN creates a full application object, which the dialogs and charts need.
QTEST_MAIN(TstWatchReplayDialog)
#include "tst_watchreplaydialog.moc"
