// The weekly rankings of the fourth tab against the fixture server: the latest week, a history
// week in its order of effects, the 2013 refusal, a newer fetch winning over a slow older one,
// failed requests, and RankingWindow.

#include "fixtureserver.h"
#include "gate.h"
#include "rankingfixtures.h"
#include "waitfor.h"

#include "gui/market/rankingpanel.h"
#include "gui/market/rankingwindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace ts;
using namespace rankingtest;

namespace {

constexpr RankingList kLists[3] = {RankingList::Total, RankingList::Currency,
                                   RankingList::Equipment};

tstest::FixtureReply picture(bool jpeg) {
    tstest::FixtureReply r;
    r.body = chartPicture(jpeg);
    r.contentType = jpeg ? "image/jpeg" : "image/gif";
    return r;
}

// Column texts of rows 0-9 of a list, column 0 included.
QVector<QStringList> texts(const ReportModel* m) {
    QVector<QStringList> rows;
    for (int r = 0; r < m->rowCount(); ++r)
        rows << m->rowTexts(r);
    return rows;
}

// The rows a fixture week writes, over the rows that were there before.
QVector<QStringList> expectedRows(const QString& tag, int entries, RankingList list,
                                  const QVector<QStringList>& before) {
    QVector<QStringList> rows = before;
    for (int r = 0; r < entries && r < kRankingRows; ++r)
        rows[r] = QStringList{QString()} + fixtureCells(tag, list, r);
    return rows;
}

QVector<QStringList> emptyRows(RankingList list) {
    return QVector<QStringList>(kRankingRows,
                                QStringList(RankingListColumns(list).size(), QString()));
}

QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Everything the tab shows, to compare before and after.
struct Snapshot {
    QVector<QStringList> lists[3];
    QString week, history, chartTitle, state, pageText, chartAddress;
    QStringList shown, hidden;
    bool pictureBox = false;
    bool operator==(const Snapshot& o) const {
        return std::equal(std::begin(lists), std::end(lists), std::begin(o.lists)) &&
               week == o.week && history == o.history && chartTitle == o.chartTitle &&
               state == o.state && pageText == o.pageText && chartAddress == o.chartAddress &&
               shown == o.shown && hidden == o.hidden && pictureBox == o.pictureBox;
    }
};

} // namespace

class TstRankingPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<tstest::Gate> m_gate;
    // Serves the fixture pages and pictures and records each request; the tests count these
    // requests to prove what the panel fetched or left alone.
    std::unique_ptr<tstest::FixtureServer> m_server;
    // Owns the panel, because RankingPanel is created with this widget as its parent; resetting it
    // destroys the panel together with any fetch it holds.
    std::unique_ptr<QWidget> m_window;
    // Not owning; it points into m_window and goes stale as soon as m_window is reset or replaced.
    RankingPanel* m_panel = nullptr;
    QStringList m_prompts; // "title|text"
    // The four history weeks that the latest-week page lists. Index 0 has an address the panel
    // refuses, index 1 is kReadable2013RankingPath, and indexes 2 and 3 are the A and B pages that
    // init() registers.
    QList<RankingWeek> m_history;

    QString url(const QString& path) const { return m_server->url(path); }
    // findChild searches recursively, so widgets nested inside the panel's layouts are found by
    // object name too; the names are UTF-8 literals, hence fromUtf8.
    template <typename T> T* child(const char* name) const {
        return m_panel->findChild<T*>(QString::fromUtf8(name));
    }
    QLabel* label(const char* name) const { return child<QLabel>(name); }
    // The shown list holds week titles and the hidden list holds their addresses at the same rows;
    // historyWeekOrder checks that the hidden current row follows the shown one.
    QListWidget* shownHistory() const { return child<QListWidget>("列表框_历史排行_显"); }
    QListWidget* hiddenHistory() const { return child<QListWidget>("列表框_历史排行_隐"); }
    // There are two chart boxes, a picture box for still images and an animation box that holds a
    // QMovie; latestWeek checks that exactly one of them is visible for each chart kind.
    QLabel* pictureBox() const { return child<QLabel>("图片框_变化图缩"); }
    QLabel* animationBox() const { return child<QLabel>("动画框1"); }

    // Latest-week fixture with 10 entries tagged L, the full m_history as its history list, and
    // the chart at the given path; the chart title's trailing space is expected verbatim by the
    // label checks.
    FixtureWeek latestWeek(const QString& chart) const {
        return {"2013年01月14日-01月20日", "L", 10, m_history, "本周 ", url(chart), true};
    }
    // A history page lists only the first two history weeks, so the shown list shrinks to two
    // items once it loads; its week and chart titles are built from the tag, so tag A gives 第A周
    // and A图 .
    FixtureWeek historyWeek(const QString& tag, int entries, const QString& chart) const {
        return {"第" + tag + "周", tag,        entries, m_history.mid(0, 2),
                tag + "图 ",       url(chart), false};
    }

    // Replaces any earlier window and panel; unreachableSite relies on this to rebuild the panel
    // against another site, and the old panel goes down with its window.
    void makePanel(const QString& site) {
        m_window = std::make_unique<QWidget>();
        Sites sites;
        sites.rankings = site;
        m_panel = new RankingPanel(sites, m_window.get());
        m_panel->setRequestTimeoutMs(5000);
        // The hook records each prompt as title|text and returns true at once, so no modal dialog
        // can block a test.
        m_panel->setPrompt(
            [this](QWidget*, const QString& title, const QString& text, gui::PromptButtons) {
                m_prompts << title + "|" + text;
                return true;
            });
    }

    // Starts a fetch and waits until it has shown its last effect.
    bool finish(const std::function<void()>& start, bool* ok = nullptr) {
        // The spy exists before start() runs, so a fetchFinished emitted synchronously inside
        // start() is still counted.
        QSignalSpy done(m_panel, &RankingPanel::fetchFinished);
        start();
        // False means waitFor gave up before any fetchFinished arrived; callers wrap this in
        // QVERIFY.
        if (!tstest::waitFor([&] { return done.count() > 0; }))
            return false;
        if (ok)
            *ok = done.first().first().toBool();
        return true;
    }
    bool fetchLatest(bool* ok = nullptr) {
        return finish([this] { child<QPushButton>("超级按钮2")->click(); }, ok);
    }
    // Changing the current row of the shown history list is what starts a history fetch.
    bool chooseHistory(int index, bool* ok = nullptr) {
        return finish([this, index] { shownHistory()->setCurrentRow(index); }, ok);
    }

    // Gathers the lists, labels, panel accessors and both history lists. For the picture box it
    // keeps only whether the box is visible, not its pixmap.
    Snapshot snapshot() const {
        Snapshot s;
        for (RankingList l : kLists)
            s.lists[int(l)] = texts(m_panel->list(l));
        s.week = label("标签_本周排行")->text();
        s.history = label("标签_历史排行")->text();
        s.chartTitle = label("标签_变化图标")->text();
        s.state = m_panel->stateLine();
        s.pageText = m_panel->pageText();
        s.chartAddress = m_panel->chartAddress();
        s.shown = items(shownHistory());
        s.hidden = items(hiddenHistory());
        s.pictureBox = !pictureBox()->isHidden();
        return s;
    }

    void checkLists(const QString& tag, int entries, const QVector<QStringList> before[3]) {
        for (RankingList l : kLists)
            QCOMPARE(texts(m_panel->list(l)), expectedRows(tag, entries, l, before[int(l)]));
    }

private Q_SLOTS:
    // Runs before every test slot. It creates a fresh gate and a started server with every fixture
    // path registered, and creates the panel last, once all paths exist.
    void init() {
        m_prompts.clear();
        m_gate = std::make_unique<tstest::Gate>();
        m_server = std::make_unique<tstest::FixtureServer>();
        QVERIFY(m_server->start());
        m_history = {{"2013第2周", url("/ntgame/5173/2013rich/0107-0113.htm")},
                     {"跨年周", url(kReadable2013RankingPath)},
                     {"A周", url("/w/a.htm")},
                     {"B周", url("/w/b.htm")}};
        // By default the latest page uses the jpeg chart; latestWeek and rankingWindowFetchesAgain
        // serve this path again when a row needs the gif chart.
        m_server->serveText(kLatestRankingPath.toUtf8(), rankingPage(latestWeek("/img/chart.jpg")));
        m_server->serve("/img/chart.jpg", picture(true));
        m_server->serve("/img/chart.gif", picture(false));
        m_server->serveText("/w/a.htm", rankingPage(historyWeek("A", 4, "/img/a.gif")));
        m_server->serve("/img/a.gif", picture(false));
        m_server->serveText("/w/b.htm", rankingPage(historyWeek("B", 10, "/img/b.jpg")));
        m_server->serve("/img/b.jpg", picture(true));
        // The readable page carries week X with week A's gif chart, so its load is recognised by
        // the 第X周 week text.
        m_server->serveText(kReadable2013RankingPath.toUtf8(),
                            rankingPage(historyWeek("X", 10, "/img/a.gif")));
        makePanel(m_server->baseUrl());
    }
    // Runs after every test slot, including failed ones, so a handler still blocked on the gate is
    // always released.
    void cleanup() {
        m_gate->open();   // a held reply goes before the server stops
        m_window.reset(); // cancels and waits for a running fetch
        m_server.reset();
    }

    // Building the panel issues no request. Each list starts as kRankingRows empty rows, its
    // headers and section widths follow RankingListColumns, and column 0 of each row carries a
    // 19x19 badge.
    void createdWithTenRowsAndBadges() {
        for (RankingList l : kLists) {
            const QTreeView* view = m_panel->listView(l);
            QCOMPARE(view->objectName(), RankingListName(l));
            QCOMPARE(texts(m_panel->list(l)), emptyRows(l));
            const QVector<RankingListColumn> columns = RankingListColumns(l);
            for (int c = 0; c < columns.size(); ++c) {
                QCOMPARE(view->model()->headerData(c, Qt::Horizontal).toString(), columns[c].title);
                QCOMPARE(view->header()->sectionSize(c), columns[c].width);
            }
            for (int r = 0; r < kRankingRows; ++r) {
                const QPixmap badge =
                    view->model()->index(r, 0).data(Qt::DecorationRole).value<QPixmap>();
                QCOMPARE(badge.size(), QSize(19, 19));
                // 1-3 on an orange-red ground, 4-10 on grey.
                const QColor ground = badge.toImage().pixelColor(1, 1);
                QCOMPARE(ground, r < 3 ? QColor(255, 69, 0) : QColor(150, 150, 150));
                // Row 0 is compared with RankBadge(2) and row r with RankBadge(r); for a 1-based
                // rank of r+1, that is the badge of a different number, so the row's badge must
                // not equal it.
                QVERIFY(badge.toImage() != RankBadge(r == 0 ? 2 : r).toImage()); // its number
            }
        }
        QCOMPARE(child<QPushButton>("超级按钮2")->text(), QStringLiteral("获取最近一周排行榜信息"));
        // The caption is split by \n, so each character sits on its own line.
        QCOMPARE(child<QPushButton>("超级按钮_点击查看大图")->text(),
                 QStringLiteral("点\n击\n查\n看\n大\n图"));
        // The address list exists only to pair addresses with titles and is never shown.
        QVERIFY(hiddenHistory()->isHidden());
        // Texts cut from a page are shown as they stand, never read as markup.
        for (const char* name :
             {"标签_本周排行", "标签_历史排行", "标签_变化图标", "标签_排行状态"})
            QCOMPARE(label(name)->textFormat(), Qt::PlainText);
        QCOMPARE(pictureBox()->size(), QSize(380, 160));
        QCOMPARE(animationBox()->size(), QSize(380, 160));
        // requestCount() without a path counts every request, so zero proves that construction
        // fetched nothing.
        QCOMPARE(m_server->requestCount(), 0);
    }

    void latestWeek_data() {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<bool>("pictureBoxShown");
        QTest::newRow("jpg chart: picture box") << "/img/chart.jpg" << true;
        QTest::newRow(".gif chart: animation box") << "/img/chart.gif" << false;
    }
    void latestWeek() {
        QFETCH(QString, chart);
        QFETCH(bool, pictureBoxShown);
        // Serves the latest page again with this row's chart path, replacing the jpeg page that
        // init() registered.
        m_server->serveText(kLatestRankingPath.toUtf8(), rankingPage(latestWeek(chart)));
        bool ok = false;
        QVERIFY(fetchLatest(&ok));
        QVERIFY(ok);
        // Nothing has loaded before this fetch, so all ten rows come from week L over empty rows.
        QVector<QStringList> before[3];
        for (RankingList l : kLists)
            before[int(l)] = emptyRows(l);
        checkLists("L", 10, before);
        QCOMPARE(label("标签_本周排行")->text(), QStringLiteral("2013年01月14日-01月20日"));
        QCOMPARE(label("标签_变化图标")->text(), QStringLiteral("本周 "));
        // The history label stays empty because no history week has been chosen.
        QCOMPARE(label("标签_历史排行")->text(), QString());
        QStringList titles, addresses;
        for (const RankingWeek& w : m_history) {
            titles << w.title;
            addresses << w.address;
        }
        QCOMPARE(items(shownHistory()), titles);
        QCOMPARE(items(hiddenHistory()), addresses);
        QCOMPARE(m_panel->chartAddress(), url(chart));
        QCOMPARE(m_panel->stateLine(), QStringLiteral("排行榜载入完成！"));

        QCOMPARE(!pictureBox()->isHidden(), pictureBoxShown);
        QCOMPARE(animationBox()->isHidden(), pictureBoxShown);
        if (pictureBoxShown) {
            // The pixmap keeps the picture's own 76x32 size, the same size the gif frames have,
            // rather than the box's 380x160.
            QCOMPARE(pictureBox()->pixmap().size(), QSize(76, 32));
        } else {
            QMovie* movie = animationBox()->movie();
            QVERIFY(movie && movie->isValid());
            QCOMPARE(movie->frameCount(), 3);
        }
        // Exactly one request each for the page and the chart, so the fetch neither repeats nor
        // retries them.
        QCOMPARE(m_server->requestCount(kLatestRankingPath.toUtf8()), 1);
        QCOMPARE(m_server->requestCount(chart.toUtf8()), 1);
    }

    // The latest week shows everything else before its chart is fetched.
    void latestWeekChartComesLast() {
        // The chart handler blocks on the gate inside the server until m_gate->open(), which
        // freezes the fetch after its page has been applied.
        m_server->handle("/img/chart.jpg", [this](const tstest::RecordedRequest&) {
            m_gate->wait();
            return picture(true);
        });
        QSignalSpy done(m_panel, &RankingPanel::fetchFinished);
        child<QPushButton>("超级按钮2")->click();
        // Waits until the chart has been requested and the picture box has already been chosen and
        // shown.
        QVERIFY(tstest::waitFor([&] {
            return m_server->requestCount("/img/chart.jpg") == 1 && !pictureBox()->isHidden();
        }));
        QVector<QStringList> before[3];
        for (RankingList l : kLists)
            before[int(l)] = emptyRows(l);
        checkLists("L", 10, before);
        QCOMPARE(shownHistory()->count(), m_history.size());
        QCOMPARE(label("标签_变化图标")->text(), QStringLiteral("本周 "));
        // The box is visible but still empty, and fetchFinished has not been emitted while the
        // chart is held.
        QVERIFY(pictureBox()->pixmap().isNull());
        QCOMPARE(done.count(), 0);
        m_gate->open();
        QVERIFY(tstest::waitFor([&] { return done.count() == 1; }));
        QVERIFY(!pictureBox()->pixmap().isNull());
    }

    // A history week: the chart first, then the titles, then the lists, then the history.
    void historyWeekOrder() {
        QVERIFY(fetchLatest());
        const Snapshot latest = snapshot();
        // Holds week A's gif chart so the test can inspect the panel between reading the page and
        // showing the chart.
        m_server->handle("/img/a.gif", [this](const tstest::RecordedRequest&) {
            m_gate->wait();
            return picture(false);
        });
        QSignalSpy done(m_panel, &RankingPanel::fetchFinished);
        shownHistory()->setCurrentRow(2); // "A周": four entries, a .gif chart
        // At once, on the window's thread:
        QCOMPARE(label("标签_历史排行")->text(), QStringLiteral("A周"));
        // The hidden list's current row follows the shown one, so the address at index 2 is the
        // one fetched.
        QCOMPARE(hiddenHistory()->currentRow(), 2);

        QVERIFY(tstest::waitFor([&] {
            return m_server->requestCount("/img/a.gif") == 1 && !animationBox()->isHidden();
        }));
        // The chart box is chosen and the page read; nothing else has changed yet.
        QCOMPARE(m_panel->chartAddress(), url("/img/a.gif"));
        QVERIFY(pictureBox()->isHidden());
        QCOMPARE(animationBox()->movie(), nullptr);
        // Copies the fields that may already have changed from the latest snapshot, so the
        // comparison proves that the lists, week texts, chart title and both history lists are
        // still the latest week's.
        Snapshot now = snapshot();
        now.pageText = latest.pageText;
        now.chartAddress = latest.chartAddress;
        now.pictureBox = latest.pictureBox;
        now.history = latest.history;
        now.state = latest.state;
        QCOMPARE(now, latest);
        QCOMPARE(done.count(), 0);

        m_gate->open();
        QVERIFY(tstest::waitFor([&] { return done.count() == 1; }));
        QVERIFY(done.first().first().toBool());
        QVERIFY(animationBox()->movie() && animationBox()->movie()->isValid());
        QCOMPARE(label("标签_变化图标")->text(), QStringLiteral("A图 "));
        QCOMPARE(label("标签_本周排行")->text(), QStringLiteral("第A周"));
        QCOMPARE(label("标签_历史排行")->text(), QStringLiteral("A周"));
        // Four entries: rows 4-9 keep the latest week's cells.
        checkLists("A", 4, latest.lists);
        // The history lists are replaced by the two weeks the history page carries; this comes
        // after the lists, per the effect order under test.
        QCOMPARE(items(shownHistory()), (QStringList{"2013第2周", "跨年周"}));
        QCOMPARE(items(hiddenHistory()), (QStringList{m_history[0].address, m_history[1].address}));
        // Week A's page was fetched exactly once.
        QCOMPARE(m_server->requestCount("/w/a.htm"), 1);
    }

    // Choosing the refused week raises one prompt through the makePanel hook and starts no fetch;
    // only the history label takes the chosen title.
    void refused2013Week() {
        QVERIFY(fetchLatest());
        const int requests = m_server->requestCount();
        Snapshot before = snapshot();
        shownHistory()->setCurrentRow(0); // "2013第2周", a 2013rich address
        QCOMPARE(m_prompts, (QStringList{"Tallyscope 提醒您！|抱歉，2013年数据无法查询！"}));
        QCOMPARE(label("标签_历史排行")->text(), QStringLiteral("2013第2周"));
        QVERIFY(!m_panel->fetchRunning());
        // Lets queued events run, so a fetch started late would already have reached the server
        // before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(m_server->requestCount(), requests);
        before.history = QStringLiteral("2013第2周");
        QCOMPARE(snapshot(), before);

        // The one readable 2013 page is fetched.
        bool ok = false;
        // Index 1 is kReadable2013RankingPath, which loads normally without a second prompt.
        QVERIFY(chooseHistory(1, &ok));
        QVERIFY(ok);
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_server->requestCount(kReadable2013RankingPath.toUtf8()), 1);
        QCOMPARE(label("标签_本周排行")->text(), QStringLiteral("第X周"));
    }

    // Week A's page is held back; week B is chosen meanwhile and wins.
    void newerFetchWins() {
        QVERIFY(fetchLatest());
        // The page is made here: the held-back handler may run on after the test has ended
        // and its server is being destroyed, so it must not reach back into the test.
        const QByteArray weekA = rankingPage(historyWeek("A", 10, "/img/a.gif")).toUtf8();
        tstest::Gate* gate = m_gate.get(); // outlives the server (cleanup())
        // The handler captures only the gate and the prepared bytes, so it touches no test member
        // if it finishes after the test has ended.
        m_server->handle("/w/a.htm", [gate, weekA](const tstest::RecordedRequest&) {
            gate->wait();
            tstest::FixtureReply r;
            r.body = weekA;
            return r;
        });
        // Starts week A's fetch, which now blocks in the handler above.
        shownHistory()->setCurrentRow(2);
        // Waits until the server holds A's request, so B really starts while A is still pending.
        QVERIFY(tstest::waitFor([&] { return m_server->requestCount("/w/a.htm") == 1; }));
        QVERIFY(chooseHistory(3)); // B周
        // Releases A's page only after B has fully shown, so a late reply from A must not
        // overwrite B.
        m_gate->open();
        QVERIFY(tstest::waitFor([&] { return !m_panel->fetchRunning(); }));
        QCoreApplication::processEvents();
        // B has ten entries, so every row becomes B's whatever was there before; empty rows serve
        // as the base.
        QVector<QStringList> none[3];
        for (RankingList l : kLists)
            none[int(l)] = emptyRows(l);
        checkLists("B", 10, none);
        QCOMPARE(label("标签_本周排行")->text(), QStringLiteral("第B周"));
        QCOMPARE(label("标签_变化图标")->text(), QStringLiteral("B图 "));
        QCOMPARE(m_panel->chartAddress(), url("/img/b.jpg"));
        QVERIFY(!pictureBox()->isHidden());
        // A's chart was never requested, so the outdated fetch stopped after its page arrived.
        QCOMPARE(m_server->requestCount("/img/a.gif"), 0);
    }

    // A failed request leaves what an empty reply would, and the state line says what failed.
    void failures_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("pageFails");
        QTest::addColumn<QString>("state");
        // pageFails marks the rows where the page itself fails; the other rows lose only the
        // chart.
        QTest::newRow("page 404") << "page404" << true << "排行榜载入失败：127.0.0.1 返回 HTTP 404";
        QTest::newRow("page without lists") << "nolists" << true << "页面中没有排行榜";
        QTest::newRow("chart 404")
            << "chart404" << false << "排行图表载入失败：127.0.0.1 返回 HTTP 404";
        QTest::newRow("chart address not http")
            << "chartfile" << false
            << "排行图表地址不是 http/https 地址，未载入：file:///etc/x.jpg";
        QTest::newRow("no chart on the page") << "nochart" << false << "页面中没有排行图表";
    }
    void failures() {
        QFETCH(QString, what);
        QFETCH(bool, pageFails);
        QFETCH(QString, state);
        QVERIFY(fetchLatest());
        const Snapshot before = snapshot();
        // The first load left the picture box shown, so the later hidden-box checks prove the
        // failure reset it.
        QVERIFY(before.pictureBox);

        FixtureWeek next = latestWeek("/img/chart.jpg");
        // Tag N makes the rows of this second load distinguishable from week L.
        next.tag = "N";
        if (what == "page404") {
            tstest::FixtureReply r;
            r.status = 404;
            r.body = rankingPage(next).toUtf8(); // an error page is not read
            m_server->serve(kLatestRankingPath.toUtf8(), r);
        } else if (what == "nolists") {
            m_server->serveText(kLatestRankingPath.toUtf8(), "<html>维护中</html>");
        } else {
            // The nochart case uses an empty address, and the empty img tag this produces is then
            // removed, so the page carries no chart element at all.
            next.chartAddress = what == "chart404"    ? url("/img/gone.jpg")
                                : what == "chartfile" ? QStringLiteral("file:///etc/x.jpg")
                                                      : QString();
            QString page = rankingPage(next);
            if (what == "nochart")
                page.remove(QStringLiteral("<img src=\"\" />"));
            m_server->serveText(kLatestRankingPath.toUtf8(), page);
        }
        bool ok = true;
        QVERIFY(fetchLatest(&ok));
        QVERIFY(!ok);
        // On failure, QVERIFY2 prints the actual state line.
        QVERIFY2(m_panel->stateLine().contains(state), qPrintable(m_panel->stateLine()));
        QVERIFY(!label("标签_排行状态")->isHidden());
        // When the page fails, the labels, history lists, chart address and chart are cleared, yet
        // the three lists keep the earlier week's rows.
        if (pageFails) {
            for (RankingList l : kLists)
                QCOMPARE(texts(m_panel->list(l)), before.lists[int(l)]);
            QCOMPARE(label("标签_本周排行")->text(), QString());
            QCOMPARE(label("标签_变化图标")->text(), QString());
            QCOMPARE(shownHistory()->count(), 0);
            QCOMPARE(hiddenHistory()->count(), 0);
            QCOMPARE(m_panel->chartAddress(), QString());
            QVERIFY(pictureBox()->isHidden());
            QVERIFY(!animationBox()->isHidden());
            QCOMPARE(animationBox()->movie(), nullptr);
        } else {
            // When only the chart fails, the lists, titles and history come from the new page and
            // only the picture is missing.
            QVector<QStringList> none[3];
            for (RankingList l : kLists)
                none[int(l)] = emptyRows(l);
            checkLists("N", 10, none);
            QCOMPARE(shownHistory()->count(), m_history.size());
            // The box the address chose shows no picture.
            QCOMPARE(!pictureBox()->isHidden(), what != "nochart");
            QCOMPARE(animationBox()->isHidden(), what != "nochart");
            if (what == "nochart")
                QCOMPARE(animationBox()->movie(), nullptr);
            else
                QVERIFY(pictureBox()->pixmap().isNull());
        }
        // Nothing but http/https is requested; the file address never reached the server.
        for (const tstest::RecordedRequest& r : m_server->requests())
            QVERIFY(!r.path.contains("etc"));
    }

    // Rebuilds the panel against an address that refuses connections, so the fetch ends
    // unsuccessfully with a connection error on the state line.
    void unreachableSite() {
        makePanel(tstest::refusingAddress());
        bool ok = true;
        QVERIFY(fetchLatest(&ok));
        QVERIFY(!ok);
        QVERIFY2(m_panel->stateLine().startsWith(QStringLiteral("排行榜载入失败：无法连接")),
                 qPrintable(m_panel->stateLine()));
    }

    // The first history week of this latest page has a non-http address. Choosing it fails without
    // any request, and the address appears on the state line.
    void historyAddressNotHttp() {
        m_server->serveText(kLatestRankingPath.toUtf8(),
                            rankingPage({"W",
                                         "L",
                                         10,
                                         {{"坏周", "javascript:alert(1)"}, {"x", "y"}},
                                         "t",
                                         url("/img/chart.jpg"),
                                         true}));
        QVERIFY(fetchLatest());
        const int requests = m_server->requestCount();
        Snapshot before = snapshot();
        bool ok = true;
        QVERIFY(chooseHistory(0, &ok));
        QVERIFY(!ok);
        QCOMPARE(m_server->requestCount(), requests);
        QVERIFY(m_panel->stateLine().contains(QStringLiteral("javascript:alert(1)")));
        before.history = QStringLiteral("坏周");
        before.state = m_panel->stateLine();
        // Apart from the history label and the state line, the tab is exactly as it was after the
        // latest fetch.
        QCOMPARE(snapshot(), before);
    }

    // Opening the window before any fetch shows an empty caption, a visible animation box without
    // a movie, and makes no request.
    void rankingWindowBeforeAnyFetch() {
        RankingWindow* w = m_panel->openRankingWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Tallyscope-各产品名次变化图表"));
        QCOMPARE(w->size(), QSize(900, 500));
        QCOMPARE(w->findChild<QLabel*>("标签2")->text(), QString());
        QCOMPARE(w->findChild<QLabel*>("标签2")->textFormat(), Qt::PlainText);
        QCOMPARE(w->findChild<QLabel*>("标签1")->text(),
                 QStringLiteral("通过图表，我们可以很清楚看到各大热门网游名次变化的曲线!"));
        auto* big = w->findChild<QLabel*>("图片框_大图");
        auto* anim = w->findChild<QLabel*>("动画框大");
        QCOMPARE(big->size(), QSize(900, 450));
        QCOMPARE(anim->size(), QSize(900, 450));
        QVERIFY(big->isHidden());
        QVERIFY(!anim->isHidden());
        QCOMPARE(anim->movie(), nullptr);
        QVERIFY(!w->fetchRunning());
        QCOMPARE(m_server->requestCount(), 0);
        w->close();
    }

    void rankingWindowFetchesAgain_data() {
        QTest::addColumn<QString>("chart");
        QTest::newRow("jpg") << "/img/chart.jpg";
        QTest::newRow("gif") << "/img/chart.gif";
    }
    // The window does not reuse the panel's picture. It fetches the chart a second time, which
    // makes the count 2, and signals success through chartShown.
    void rankingWindowFetchesAgain() {
        QFETCH(QString, chart);
        m_server->serveText(kLatestRankingPath.toUtf8(), rankingPage(latestWeek(chart)));
        QVERIFY(fetchLatest());
        QCOMPARE(m_server->requestCount(chart.toUtf8()), 1);
        auto* button = child<QPushButton>("超级按钮_点击查看大图");
        button->click();
        // The window is found as a child of the panel.
        auto* w = m_panel->findChild<RankingWindow*>();
        QVERIFY(w && w->isVisible());
        QSignalSpy shown(w, &RankingWindow::chartShown);
        QVERIFY(tstest::waitFor([&] { return shown.count() == 1; }));
        QVERIFY(shown.first().first().toBool());
        QCOMPARE(m_server->requestCount(chart.toUtf8()), 2);
        QCOMPARE(w->findChild<QLabel*>("标签2")->text(), QStringLiteral("本周 "));
        auto* big = w->findChild<QLabel*>("图片框_大图");
        auto* anim = w->findChild<QLabel*>("动画框大");
        if (chart.contains("jpg")) {
            QVERIFY(!big->isHidden() && anim->isHidden());
            QCOMPARE(big->pixmap().size(), QSize(76, 32)); // full size, not fitted to the box
        } else {
            QVERIFY(big->isHidden() && !anim->isHidden());
            QVERIFY(anim->movie() && anim->movie()->frameCount() == 3);
            QCOMPARE(anim->movie()->currentPixmap().size(), QSize(76, 32));
        }
        w->close();
    }
};

// Creates the application object and runs each private slot as a test, with init and cleanup
// around each one.
QTEST_MAIN(TstRankingPanel)
#include "tst_rankingpanel.moc"
