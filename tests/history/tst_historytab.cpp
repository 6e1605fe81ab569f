// The seventh tab on a store holding three days of snapshots of one entry: the series the
// chart holds, its axes over short and long spans, the range picker and the snapshot table; and the
// replay and cost-to-buy box under the open-order list.

#include "fixtureserver.h"
#include "orderpages.h"
#include "tradefixtures.h"
#include "waitfor.h"

#include "gui/history/historypanel.h"
#include "gui/trade/openorderpanel.h"
#include "gui/trade/replaybuybox.h"
#include "history/historylistener.h"
#include "history/historysetting.h"
#include "history/historystore.h"
#include "historyfixture.h"

#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cmath>

using namespace ts;
using namespace tradetest;

namespace {

HistoryEntry entry() {
    return {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
}

CatalogueChoice choiceOf(const HistoryEntry& e) {
    CatalogueChoice c;
    c.gameName = e.gameName;
    c.regionName = e.regionName;
    c.serverName = e.serverName;
    c.typeName = e.typeName;
    c.gameChosen = c.regionChosen = c.serverChosen = c.typeChosen = true;
    c.gameId = e.gameId;
    c.regionId = e.regionId;
    c.serverId = e.serverId;
    c.typeId = e.typeId;
    return c;
}

HistorySnapshot snapshot(SnapshotKind kind, const QDateTime& t, const QStringList& units) {
    HistorySnapshot s;
    s.entry = entry();
    s.kind = kind;
    s.time = t;
    for (int i = 0; i < units.size(); ++i) {
        s.rows << QStringList{QString::number(i + 1)};
        s.prices << QStringLiteral("%1.00").arg(10 * (i + 1));
    }
    s.unitPrices = units;
    return s;
}

// Three days, one query of each kind every 12 hours, the last 1 hour ago. Query i of the
// completed trades has i + 3 trades at unit prices 0.010, 0.011, ... so that its lowest is
// 0.010, its median 0.010 + (i + 2) / 2 * 0.001; the open orders' lowest is 0.009 - i/1000.
struct ThreeDays {
    QTemporaryDir dir;
    QString path = dir.filePath("history.sqlite");
    QDateTime last = QDateTime::currentDateTimeUtc().addSecs(-3600);
    static constexpr int kQueries = 6;
    ThreeDays() {
        HistoryStore store(path);
        store.open();
        for (int i = 0; i < kQueries; ++i) {
            const QDateTime t = last.addSecs(-12 * 3600 * (kQueries - 1 - i));
            QStringList units;
            for (int k = 0; k < i + 3; ++k)
                units << QString::asprintf("%.3f", 0.010 + 0.001 * k);
            HistorySnapshot trades = snapshot(SnapshotKind::Trades, t, units);
            HistorySnapshot orders = snapshot(SnapshotKind::Orders, t.addSecs(60),
                                              {QString::asprintf("%.3f", 0.009 - 0.001 * i)});
            store.record(trades);
            store.record(orders);
        }
    }
};

QLineSeries* series(QChart* chart, const QString& name) {
    for (QAbstractSeries* s : chart->series())
        if (s->name() == name)
            return qobject_cast<QLineSeries*>(s);
    return nullptr;
}

} // namespace

class TstHistoryTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A shared history on a server: another connection (another machine) records a snapshot of
    // the shown entry, and the chart and the table follow without a click. A file history
    // listens to nothing.
    void liveRefresh_data() {
        tstest::AddEngineColumn();
        for (const char* engine : tstest::kEngines)
            tstest::EngineRow(engine);
    }
    void liveRefresh() {
        TS_HISTORY_FIXTURE(f);
        const QDateTime t = QDateTime::currentDateTimeUtc().addSecs(-600);
        {
            HistoryStore store(f.location());
            QVERIFY(store.open());
            HistorySnapshot first = snapshot(SnapshotKind::Trades, t, {"0.010", "0.012"});
            QVERIFY(store.record(first));
        }
        HistoryPanel panel([] { return CatalogueChoice(); });
        QSignalSpy loaded(&panel, &HistoryPanel::loaded);
        QSignalSpy ready(panel.listener(), &HistoryListener::ready);
        panel.setHistoryPath(f.location());
        QVERIFY(tstest::waitFor([&] { return !loaded.isEmpty() && !panel.loading(); }));
        QCOMPARE(panel.snapshots()->rowCount(), 1);
        QCOMPARE(panel.listener()->listening(), f.isPostgres());
        if (!f.isPostgres())
            return;
        QVERIFY(tstest::waitFor([&] { return !ready.isEmpty(); }));

        loaded.clear();
        HistoryStore elsewhere(f.location());
        QVERIFY(elsewhere.open());
        HistorySnapshot second = snapshot(SnapshotKind::Trades, t.addSecs(60), {"0.009"});
        QVERIFY(elsewhere.record(second));
        QVERIFY(tstest::waitFor(
            [&] { return !loaded.isEmpty() && panel.snapshots()->rowCount() == 2; }, 10000));
        QCOMPARE(series(panel.chart(), HistoryPanel::tradeLowestName())->count(), 2);
    }

    // 历史数据库: a typed location is checked, kept in the settings and handed to the window;
    // an address holding a password is refused and nothing is kept; empty goes back to the file.
    void locationField() {
        QTemporaryDir config;
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        ThreeDays days;
        HistoryPanel panel([] { return CatalogueChoice(); });
        QSignalSpy chosen(&panel, &HistoryPanel::historyLocationChosen);
        panel.setHistoryPath(days.path);
        QCOMPARE(panel.locationEdit()->text(), days.path);

        panel.locationEdit()->setText("postgresql://trader:geheim@db.example/tallyscope");
        panel.locationButton()->click();
        QVERIFY(panel.stateLabel()->text().contains(QStringLiteral("密码")));
        QVERIFY(!panel.stateLabel()->text().contains("geheim"));
        QCOMPARE(chosen.size(), 0);
        QVERIFY(!QFileInfo::exists(HistorySettingPath()));

        const QString other = days.dir.filePath("team.sqlite");
        panel.locationEdit()->setText(other);
        panel.locationButton()->click();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), other);
        QCOMPARE(ReadHistorySetting(), other);

        panel.locationEdit()->clear();
        panel.locationButton()->click();
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen.at(1).at(0).toString(), DefaultHistoryPath());
        QCOMPARE(ReadHistorySetting(), QString());
        qputenv("XDG_CONFIG_HOME", before);
    }

    void chartSeries() {
        ThreeDays days;
        HistoryPanel panel([] { return CatalogueChoice(); });
        QSignalSpy loaded(&panel, &HistoryPanel::loaded);
        panel.setHistoryPath(days.path);
        QVERIFY(tstest::waitFor([&] { return !loaded.isEmpty() && !panel.loading(); }));
        QCOMPARE(panel.entryBox()->currentText(),
                 QStringLiteral("幻想大陆 / 电信一区 / 青龙 / 游戏币"));
        QCOMPARE(panel.rangeBox()->currentText(), QStringLiteral("7 天"));

        QChart* chart = panel.chart();
        QLineSeries* lowest = series(chart, HistoryPanel::tradeLowestName());
        QLineSeries* median = series(chart, HistoryPanel::tradeMedianName());
        QLineSeries* average = series(chart, HistoryPanel::tradeAverageName());
        QLineSeries* orders = series(chart, HistoryPanel::orderLowestName());
        QLineSeries* counts = series(chart, HistoryPanel::tradeCountName());
        QVERIFY(lowest && median && average && orders && counts);
        QCOMPARE(lowest->count(), ThreeDays::kQueries);
        QCOMPARE(orders->count(), ThreeDays::kQueries);
        for (int i = 0; i < ThreeDays::kQueries; ++i) {
            const QDateTime t = days.last.addSecs(-12 * 3600 * (ThreeDays::kQueries - 1 - i));
            QCOMPARE(qint64(lowest->at(i).x()), t.toMSecsSinceEpoch());
            QCOMPARE(lowest->at(i).y(), 0.010);
            QCOMPARE(median->at(i).y(), 0.010 + 0.001 * (i + 2) / 2.0);
            QCOMPARE(average->at(i).y(), 0.010 + 0.001 * (i + 2) / 2.0);
            QCOMPARE(orders->at(i).y(), 0.009 - 0.001 * i);
            // The bar of query i: up to its number of trades and down again.
            QCOMPARE(counts->at(3 * i + 1), QPointF(qreal(t.toMSecsSinceEpoch()), i + 3));
        }
        QCOMPARE(panel.snapshots()->rowCount(), 2 * ThreeDays::kQueries);
        QCOMPARE(panel.snapshots()->text(0, 1), QStringLiteral("成交"));
        QCOMPARE(panel.snapshots()->text(1, 3), QStringLiteral("0.009"));

        // 24 hours: the last two queries of each kind.
        loaded.clear();
        panel.rangeBox()->setCurrentIndex(0);
        Q_EMIT panel.rangeBox()->activated(0);
        QVERIFY(tstest::waitFor([&] { return !loaded.isEmpty() && !panel.loading(); }));
        QCOMPARE(series(panel.chart(), HistoryPanel::tradeLowestName())->count(), 2);
        QCOMPARE(panel.snapshots()->rowCount(), 4);
    }

    // The axes read well whatever the span: no two time ticks carry the same label, and the
    // price ticks fall on round steps written with the decimals the step needs.
    void chartAxes_data() {
        QTest::addColumn<int>("secondsApart");
        QTest::newRow("seconds apart") << 10;
        QTest::newRow("minutes apart") << 150;
        QTest::newRow("hours apart") << 5 * 3600;
        QTest::newRow("days apart") << 2 * 86400;
    }
    void chartAxes() {
        QFETCH(int, secondsApart);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        {
            HistoryStore store(path);
            QVERIFY(store.open());
            const QDateTime last = QDateTime::currentDateTimeUtc().addSecs(-60);
            const QStringList units[] = {{"0.0111", "0.0125"}, {"0.0131"}, {"0.0118", "0.012"}};
            for (int i = 0; i < 3; ++i) {
                HistorySnapshot s = snapshot(
                    SnapshotKind::Trades, last.addSecs(-qint64(secondsApart) * (2 - i)), units[i]);
                QVERIFY(store.record(s));
            }
        }
        HistoryPanel panel([] { return CatalogueChoice(); });
        QSignalSpy loaded(&panel, &HistoryPanel::loaded);
        panel.setHistoryPath(path);
        QVERIFY(tstest::waitFor([&] { return !loaded.isEmpty() && !panel.loading(); }));
        panel.rangeBox()->setCurrentIndex(3); // everything
        loaded.clear();
        Q_EMIT panel.rangeBox()->activated(3);
        QVERIFY(tstest::waitFor([&] { return !loaded.isEmpty() && !panel.loading(); }));

        const auto* time = qobject_cast<QDateTimeAxis*>(panel.chart()->axes(Qt::Horizontal)[0]);
        QVERIFY(time);
        QStringList labels;
        const qint64 span = time->min().msecsTo(time->max());
        for (int i = 0; i < time->tickCount(); ++i)
            labels << time->min()
                          .addMSecs(span * i / (time->tickCount() - 1))
                          .toString(time->format());
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());

        QValueAxis* price = nullptr;
        for (QAbstractAxis* a : panel.chart()->axes(Qt::Vertical))
            if (a->titleText() == QStringLiteral("单价"))
                price = qobject_cast<QValueAxis*>(a);
        QVERIFY(price);
        QVERIFY(price->min() <= 0.0111 && price->max() >= 0.0131);
        const double step = (price->max() - price->min()) / (price->tickCount() - 1);
        const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double factor = step / power;
        QVERIFY2(qAbs(factor - 1) < 1e-6 || qAbs(factor - 2) < 1e-6 || qAbs(factor - 5) < 1e-6,
                 qPrintable(QString::number(step)));
        const double ticksBelow = price->min() / step;
        QVERIFY(qAbs(ticksBelow - std::round(ticksBelow)) < 1e-6);
        const int decimals = qMax(0, -int(std::floor(std::log10(step) + 1e-9)));
        QCOMPARE(price->labelFormat(), QStringLiteral("%.%1f").arg(decimals));
        QVERIFY(price->tickCount() >= 3);
    }

    void noHistory() {
        HistoryPanel panel([] { return CatalogueChoice(); });
        panel.setHistoryPath(QString());
        QCOMPARE(panel.entryBox()->count(), 0);
        QVERIFY(panel.stateLabel()->text().contains("--no-history"));
    }

    // The replay runs the bands in the monitor's boxes over the stored open orders; the cost
    // follows the list on screen.
    void replayAndCost() {
        ThreeDays days;
        tstest::FixtureServer server;
        QVERIFY(server.start());
        const Sites sites = orderSites(server.baseUrl());
        server.serve("/list/g1-r1-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html",
                     reply(200, openOrderPage(sites, {{"30.00", "0.0600"}, {"96.00", "0.0480"}})));
        QueryBusy busy;
        QWidget window;
        auto* panel = new OpenOrderPanel(
            sites, busy, [] { return choiceOf(entry()); }, &window);
        auto* box = new ReplayBuyBox(
            panel, [] { return choiceOf(entry()); }, &window);
        box->setHistoryPath(days.path);

        // Lowest open-order unit prices stored: 0.009, 0.008, ..., 0.004.
        panel->findChild<QLineEdit*>("编辑框_单价小于")->setText("0.0065");
        QSignalSpy replayed(box, &ReplayBuyBox::replayFinished);
        box->replayButton()->click();
        QVERIFY(replayed.wait(10000));
        const QStringList lines = box->replayLabel()->text().split('\n');
        QCOMPARE(lines.value(0), QStringLiteral("回测：6 次记录中 3 次会报警"));
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[1].contains(QStringLiteral("最低单价 0.006")));

        QSignalSpy done(panel, &OpenOrderPanel::queryFinished);
        box->buyEdit()->setText("2000");
        panel->startQuery();
        QVERIFY(done.wait(10000));
        // Cheapest first: one lot of 96.00 元 at 0.0480 gives 2,000 units.
        QCOMPARE(box->buyLabel()->text(),
                 QStringLiteral("买入 2000：1 笔（1 位卖家），共 96 元，得 2000，平均单价 0.048"));
        box->buyEdit()->setText("1000000");
        QVERIFY(box->buyLabel()->text().startsWith(QStringLiteral("在售数量不足 1000000")));

        // The monitor's light polls leave numbers only: no figure, the need of a full list.
        panel->clearLists();
        panel->orders()->appendRow({"1"});
        panel->orders()->appendRow({"2"});
        box->buyEdit()->setText("50000");
        QCOMPARE(box->buyLabel()->text(),
                 QStringLiteral("列表只有监控的序号，没有价格：买入花费需要完整的未交易订单列表"));
    }
};

QTEST_MAIN(TstHistoryTab)
#include "tst_historytab.moc"
