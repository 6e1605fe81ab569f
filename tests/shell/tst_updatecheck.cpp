// The update check of the sixth page against a fixture maker's site: what the start-up check
// (时钟1) and 自动更新 tell, writing and starting the carried updater, and 手动更新.

#include "fixtureserver.h"
#include "gate.h"
#include "waitfor.h"

#include "gui/shell/mainwindow.h"
#include "gui/shell/panestatusbar.h"
#include "gui/shell/updatechecker.h"
#include "shell/makerpages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tstest;
using ts::gui::PromptButtons;

namespace {

// Prompt texts are matched from their start; kCouldNotCheck is only a prefix, because the checker
// appends the reason after it.
const QString kQuestion = QStringLiteral("系统检测有新的版本程序已发布,是否更新？");
const QString kUpToDate = QStringLiteral("当前版本已是最新版本");
const QString kCouldNotCheck = QStringLiteral("无法连接更新网站，未能检查更新：");

// One recorded call of the prompt hook, kept in order in place of a real message box.
struct Prompt {
    QString title, text;
    PromptButtons buttons;
};

// One recorded call of the starter hook, kept in place of launching a process.
struct Start {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// Fixture points the maker's site at the local server, Refusing at refusingAddress() for the
// no-connection rows, and Unset leaves the maker's site empty.
enum class Site { Fixture, Refusing, Unset };

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstUpdateCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<FixtureServer> m_server;
    // Made fresh in init for each test, so files written by one test are never seen by the next.
    std::unique_ptr<QTemporaryDir> m_runDir;
    QList<Prompt> m_prompts;
    QList<Start> m_starts;
    QList<QUrl> m_opened;
    bool m_answer = false; // what the recorded message box answers
    bool m_startOk = true; // what the recorded starter answers
    // m_version and m_status are read on the server thread, so change them only through setReply,
    // which takes m_mutex.
    QByteArray m_version = "1.000";
    int m_status = 200;
    std::shared_ptr<Gate> m_firstHeld; // when set, the first version request waits for it

    QString versionPath() const { return ts::VersionPagePath(); }
    QString updaterPath() const { return m_runDir->filePath(ts::UpdaterFileName()); }

    // Builds a window and swaps the checker's three outward hooks (message box, process start, URL
    // opening) for recorders. As a result, no dialog blocks the test and nothing is launched or
    // browsed.
    std::unique_ptr<MainWindow> makeWindow(Site site = Site::Fixture) {
        ts::Sites sites; // only the maker's site: no catalogue requests
        if (site == Site::Fixture)
            sites.maker = m_server->baseUrl();
        else if (site == Site::Refusing)
            sites.maker = refusingAddress();
        auto w = std::make_unique<MainWindow>(sites, m_runDir->path());
        UpdateChecker* c = w->updateChecker();
        c->setPrompt(
            [this](QWidget*, const QString& title, const QString& text, PromptButtons buttons) {
                m_prompts.append({title, text, buttons});
                return m_answer;
            });
        c->setStarter([this](const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment, QString* error) {
            m_starts.append({program, arguments, environment});
            // The error text is filled only on failure, so the checker has a reason to put in its
            // report.
            if (!m_startOk)
                *error = QStringLiteral("模拟的启动失败");
            return m_startOk;
        });
        c->setUrlOpener([this](const QUrl& url) { m_opened.append(url); });
        return w;
    }

    // Looked up by object name; findChild gives null when no child has that name, which
    // startUpCheckRunsOnce checks.
    static QTimer* clock(MainWindow& w) { return w.findChild<QTimer*>(QStringLiteral("时钟1")); }
    static QPushButton* button(MainWindow& w, const char* name) {
        return w.findChild<QPushButton*>(QString::fromUtf8(name));
    }

    // Runs one check, from the start-up clock (made quick) or from 自动更新, until answered.
    bool runCheck(MainWindow& w, bool manual) {
        // The spy is made before the check is triggered, so the finished signal cannot be missed.
        QSignalSpy finished(w.updateChecker(), &UpdateChecker::checkFinished);
        if (manual) {
            // With the start-up clock stopped, only the button's check runs, so exactly one
            // checkFinished is expected.
            clock(w)->stop();
            button(w, "按钮_检查更新")->click();
        } else {
            // Shortens the start-up clock from its 2000 ms to 10 ms, so the start-up check fires
            // almost at once.
            clock(w)->setInterval(10);
        }
        return waitFor([&] { return finished.count() == 1; });
    }

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<FixtureServer>();
        // Runs on the server's thread for each version request. It waits on a held gate outside
        // the lock, so the test thread can still call setReply meanwhile, and only then reads
        // status and body under the lock.
        m_server->handle(ts::VersionPagePath().toUtf8(), [this](const RecordedRequest&) {
            std::shared_ptr<Gate> held;
            {
                // The first request takes the gate; later ones are answered at once.
                std::lock_guard lock(m_mutex);
                // exchange leaves the slot empty, so only the first request after holdFirstReply
                // is held.
                held = std::exchange(m_firstHeld, nullptr);
            }
            if (held)
                held->wait();
            std::lock_guard lock(m_mutex);
            FixtureReply reply;
            reply.status = m_status;
            reply.body = m_version;
            reply.contentType = "text/plain";
            return reply;
        });
        QVERIFY(m_server->start());
        m_runDir = std::make_unique<QTemporaryDir>();
        m_prompts.clear();
        m_starts.clear();
        m_opened.clear();
        m_answer = false;
        m_startOk = true;
        // Every test starts from a 200 reply of 1.000, which the answers rows treat as the current
        // version.
        setReply(200, "1.000");
    }
    // Windows are local to each test and already gone here, so only the server needs stopping.
    void cleanup() { m_server.reset(); }

    // Each row gives the site, the server's status and body, and whether the check is started by
    // hand. It also gives the one prompt expected: a title (empty for none), a text prefix and the
    // buttons. For example, " 1.000 \n" still counts as the same version, while "0.900" prompts
    // the update question even though it is lower. A 500 reply whose body starts with 1.001 is
    // treated as a failed check, and a body of only "\r\n" is too.
    void answers_data() {
        QTest::addColumn<int>("site");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("title"); // of the one message expected; empty: none
        QTest::addColumn<QString>("text");  // the message, or how it starts
        QTest::addColumn<int>("buttons");

        const int fixture = int(Site::Fixture);
        const int ok = int(PromptButtons::Ok), okCancel = int(PromptButtons::OkCancel),
                  info = int(PromptButtons::Information);
        const QString hint = QStringLiteral("友情提示"), warning = QStringLiteral("警告");
        QTest::newRow("same version, start-up: silent")
            << fixture << 200 << QByteArray("1.000") << false << QString() << QString() << 0;
        QTest::newRow("same version, 自动更新: up to date")
            << fixture << 200 << QByteArray("1.000") << true << hint << kUpToDate << info;
        QTest::newRow("same with a line break, start-up: silent")
            << fixture << 200 << QByteArray("1.000\r\n") << false << QString() << QString() << 0;
        QTest::newRow("same with blanks and line breaks, 自动更新: up to date")
            << fixture << 200 << QByteArray(" 1.000 \n") << true << hint << kUpToDate << info;
        QTest::newRow("1.001, start-up: question")
            << fixture << 200 << QByteArray("1.001") << false << hint << kQuestion << okCancel;
        QTest::newRow("1.001, 自动更新: question")
            << fixture << 200 << QByteArray("1.001\n") << true << hint << kQuestion << okCancel;
        QTest::newRow("any other version text is news")
            << fixture << 200 << QByteArray("0.900") << true << hint << kQuestion << okCancel;
        QTest::newRow("error page, start-up: silent")
            << fixture << 500 << QByteArray("1.001 Internal Server Error") << false << QString()
            << QString() << 0;
        QTest::newRow("error page, 自动更新: could not check")
            << fixture << 500 << QByteArray("1.001 Internal Server Error") << true << warning
            << kCouldNotCheck << ok;
        QTest::newRow("not found, 自动更新: could not check")
            << fixture << 404 << QByteArray("not here") << true << warning << kCouldNotCheck << ok;
        QTest::newRow("empty page, 自动更新: could not check")
            << fixture << 200 << QByteArray("\r\n") << true << warning << kCouldNotCheck << ok;
        QTest::newRow("no connection, start-up: silent")
            << int(Site::Refusing) << 0 << QByteArray() << false << QString() << QString() << 0;
        QTest::newRow("no connection, 自动更新: could not check")
            << int(Site::Refusing) << 0 << QByteArray() << true << warning << kCouldNotCheck << ok;
        QTest::newRow("no maker's site, start-up: silent")
            << int(Site::Unset) << 0 << QByteArray() << false << QString() << QString() << 0;
        QTest::newRow("no maker's site, 自动更新: says so")
            << int(Site::Unset) << 0 << QByteArray() << true << hint
            << QStringLiteral("没有设置软件作者网站地址，无法检查更新") << info;
    }
    // Whatever the answer, the prompt hook returns false here, so a question counts as cancelled.
    void answers() {
        QFETCH(int, site);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, manual);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, buttons);
        setReply(status, body);
        auto w = makeWindow(Site(site));
        QVERIFY(runCheck(*w, manual));

        if (title.isEmpty()) {
            QCOMPARE(m_prompts.size(), 0);
        } else {
            QCOMPARE(m_prompts.size(), 1);
            QCOMPARE(m_prompts[0].title, title);
            QVERIFY2(m_prompts[0].text.startsWith(text), qPrintable(m_prompts[0].text));
            QCOMPARE(int(m_prompts[0].buttons), buttons);
            if (text == kCouldNotCheck) // with the reason
                QVERIFY(m_prompts[0].text.size() > kCouldNotCheck.size());
        }
        // Only the fixture site reaches the local server; a refused address or an unset site sends
        // nothing to it.
        const int expectedRequests = Site(site) == Site::Fixture ? 1 : 0;
        QCOMPARE(m_server->requestCount(versionPath().toUtf8()), expectedRequests);
        // The question was answered with Cancel, or never asked: nothing is written or started.
        QVERIFY(!QFileInfo::exists(updaterPath()));
        QCOMPARE(m_starts.size(), 0);
    }

    // The checker must overwrite a stale updater with the carried one, make it executable, and
    // start it with no arguments. It must also pass the maker's site URL in the environment and
    // say so in the status bar.
    void acceptedUpdateWritesAndStartsTheUpdater() {
        QFile resource(UpdateChecker::UpdaterResourcePath());
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray carried = resource.readAll();
        // The carried resource starts with the ELF signature, so the comparison below checks real
        // program bytes.
        QVERIFY(carried.startsWith("\x7F"
                                   "ELF"));
        // An updater of an earlier update is replaced.
        QFile old(updaterPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the updater of last time");
        old.close();
        // The old file is left without execute permission, so the later isExecutable check proves
        // the checker set that permission itself.
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        setReply(200, "1.001");
        m_answer = true;
        auto w = makeWindow();
        QVERIFY(runCheck(*w, true));
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts[0].text, kQuestion);

        QCOMPARE(readAll(updaterPath()), carried);
        QVERIFY(QFileInfo(updaterPath()).isExecutable());
        QCOMPARE(m_starts.size(), 1);
        QCOMPARE(m_starts[0].program, updaterPath());
        QCOMPARE(m_starts[0].arguments, QStringList());
        QCOMPARE(m_starts[0].environment.value(ts::MakerSiteVariable()), m_server->baseUrl());
        QVERIFY2(w->paneStatusBar()->currentMessage().startsWith("已启动更新程序"),
                 qPrintable(w->paneStatusBar()->currentMessage()));
        // No temporary file is left beside it.
        QStringList files = QDir(m_runDir->path()).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        QStringList expected{ts::UpdaterFileName(), "alarm.mp3", "配置.ini"};
        expected.sort();
        QCOMPARE(files, expected);
    }

    // A directory with the updater's name makes the write fail before any start (0 starts); a
    // failing starter is called once and then reported.
    void failedWriteOrStartIsReported_data() {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("startOk");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("starts");
        QTest::newRow("a directory where the updater goes")
            << false << true << QStringLiteral("更新失败：无法写入更新程序") << 0;
        QTest::newRow("the updater does not start")
            << true << false << QStringLiteral("更新失败：无法启动更新程序") << 1;
    }
    void failedWriteOrStartIsReported() {
        QFETCH(bool, writable);
        QFETCH(bool, startOk);
        QFETCH(QString, message);
        QFETCH(int, starts);
        if (!writable)
            QVERIFY(QDir(m_runDir->path()).mkdir(ts::UpdaterFileName()));
        m_startOk = startOk;
        setReply(200, "1.001");
        m_answer = true;
        auto w = makeWindow();
        QVERIFY(runCheck(*w, true));
        QCOMPARE(m_starts.size(), starts);
        const QString shown = w->paneStatusBar()->currentMessage();
        QVERIFY2(shown.startsWith(message), qPrintable(shown));
        // The message must carry the updater's path with native separators.
        QVERIFY(shown.contains(QDir::toNativeSeparators(updaterPath())));
    }

    // Time 1 starts active at 2000 ms. After its one check, a further 500 ms passes without a
    // second request, and the clock is then inactive. Because the reply matches the current
    // version and the check is not started by hand, no prompt appears.
    void startUpCheckRunsOnce() {
        auto w = makeWindow();
        QTimer* t = clock(*w);
        QVERIFY(t);
        QCOMPARE(t->interval(), 2000);
        QVERIFY(t->isActive());
        QSignalSpy finished(w->updateChecker(), &UpdateChecker::checkFinished);
        t->setInterval(10);
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        // Many more periods pass: no second request, the clock stays stopped.
        QVERIFY(!waitFor([&] { return m_server->requestCount(versionPath().toUtf8()) > 1; }, 500));
        QCOMPARE(m_server->requestCount(versionPath().toUtf8()), 1);
        QVERIFY(!t->isActive());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_prompts.size(), 0);
    }

    // The held reply keeps the check open after the click has returned. A zero-delay timer on the
    // window still firing proves the event loop runs during the check. The check finishes only
    // once the gate opens, and then shows "up to date" because the reply is 1.000.
    void checkDoesNotBlockTheWindow() {
        const auto gate = holdFirstReply();
        auto w = makeWindow();
        QSignalSpy finished(w->updateChecker(), &UpdateChecker::checkFinished);
        button(*w, "按钮_检查更新")->click();
        QVERIFY(waitFor([&] { return m_server->requestCount(versionPath().toUtf8()) == 1; }));
        // The reply is held: the click has returned and the window's events still run.
        QVERIFY(w->updateChecker()->isChecking());
        bool ran = false;
        QTimer::singleShot(0, w.get(), [&] { ran = true; });
        QVERIFY(waitFor([&] { return ran; }));
        QCOMPARE(finished.count(), 0);
        gate->open();
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts[0].text, kUpToDate);
    }

    // The first click's request is held, and the second click's request is answered at once with
    // 1.001, giving one finish and the question. The first reply, let through afterwards, must
    // produce neither a second finish nor a second prompt.
    void secondPressSupersedesTheFirst() {
        const auto gate = holdFirstReply();
        setReply(200, "1.001");
        auto w = makeWindow();
        QSignalSpy finished(w->updateChecker(), &UpdateChecker::checkFinished);
        button(*w, "按钮_检查更新")->click();
        QVERIFY(waitFor([&] { return m_server->requestCount(versionPath().toUtf8()) == 1; }));
        button(*w, "按钮_检查更新")->click(); // answered at once
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        gate->open(); // the first run's reply now arrives: dropped
        QVERIFY(!waitFor([&] { return finished.count() > 1; }, 500));
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts[0].text, kQuestion);
        QVERIFY(!w->updateChecker()->isChecking());
    }

    void softwarePage_data() {
        QTest::addColumn<int>("site");
        QTest::newRow("maker's site set") << int(Site::Fixture);
        QTest::newRow("no maker's site") << int(Site::Unset);
    }
    // 手动更新 only hands the software page URL to the opener, or prompts when no site is set. The
    // program itself never fetches anything.
    void softwarePage() {
        QFETCH(int, site);
        auto w = makeWindow(Site(site));
        // The start-up check is stopped so that it adds no request or prompt to this test.
        clock(*w)->stop();
        button(*w, "按钮_手动更新")->click();
        if (Site(site) == Site::Fixture) {
            QCOMPARE(m_opened, QList<QUrl>{QUrl(m_server->baseUrl() +
                                                "/index.php/archives/category/orvensoft")});
            QCOMPARE(m_prompts.size(), 0);
        } else {
            QCOMPARE(m_opened.size(), 0);
            QCOMPARE(m_prompts.size(), 1);
            QCOMPARE(m_prompts[0].text,
                     QStringLiteral("没有设置软件作者网站地址，无法打开软件页面"));
        }
        QCOMPARE(m_server->requestCount(), 0); // the browser goes there, not the program
    }

private:
    // Stored under the lock because the handler reads m_firstHeld on the server thread. The shared
    // pointer keeps the gate alive while the handler waits on it, and the test keeps it to call
    // open.
    std::shared_ptr<Gate> holdFirstReply() {
        auto gate = std::make_shared<Gate>();
        std::lock_guard lock(m_mutex);
        m_firstHeld = gate;
        return gate;
    }
    // Takes the lock for the same reason as holdFirstReply; the next reply the server sends uses
    // these values.
    void setReply(int status, const QByteArray& body) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_version = body;
    }
    std::mutex m_mutex; // the reply is read on the server's thread
};

QTEST_MAIN(TstUpdateCheck)
#include "tst_updatecheck.moc"
