// The updater the program carries: run offscreen beside a settings file, it shows the installed
// version it read and the maker's software page it would open (its self-test report). And the
// whole road of an accepted update with the real program start: the updater written over one
// that is still running, started, and finding the settings file the window wrote.

#include "fixtureserver.h"
#include "waitfor.h"

#include "gui/shell/mainwindow.h"
#include "gui/shell/panestatusbar.h"
#include "gui/shell/updatechecker.h"
#include "shell/makerpages.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstUpdater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shows_data() {
        QTest::addColumn<QByteArray>("settings"); // 配置.ini beside it; empty: no file
        QTest::addColumn<QString>("site");        // the maker's site handed over; "-": none
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("page");
        const QString softwarePage =
            QStringLiteral("http://127.0.0.1:8080/index.php/archives/category/orvensoft");
        QTest::newRow("as the program leaves it")
            << QByteArray("[基本配置]\n版本号=1.000\n") << "http://127.0.0.1:8080"
            << "已安装的版本：1.000" << softwarePage;
        QTest::newRow("other sections, CR LF")
            << QByteArray("[窗口]\r\n宽=800\r\n[基本配置]\r\n用户=张三\r\n版本号=0.900\r\n")
            << "http://127.0.0.1:8080"
            << "已安装的版本：0.900" << softwarePage;
        QTest::newRow("no settings file") << QByteArray() << "http://127.0.0.1:8080"
                                          << "未能读取已安装的版本（配置.ini）。" << softwarePage;
        QTest::newRow("no site handed over") << QByteArray("[基本配置]\n版本号=1.000\n") << "-"
                                             << "已安装的版本：1.000"
                                             << "";
        QTest::newRow("not a web address")
            << QByteArray("[基本配置]\n版本号=1.000\n") << "javascript:alert(1)"
            << "已安装的版本：1.000"
            << "";
        QTest::newRow("a site with a path")
            << QByteArray("[基本配置]\n版本号=1.000\n") << "http://127.0.0.1:8080/x?y"
            << "已安装的版本：1.000"
            << "";
    }
    void shows() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, site);
        QFETCH(QString, versionLine);
        QFETCH(QString, page);
        // The updater exactly as carried, in a directory of its own beside the settings file.
        QTemporaryDir dir;
        const QString program = dir.filePath(ts::UpdaterFileName());
        QVERIFY(QFile::copy(QStringLiteral(TS_CARRIED_UPDATER), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        if (!settings.isEmpty()) {
            QFile f(dir.filePath("配置.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settings);
        }
        const QString report = dir.filePath("report.txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TSC_UPDATER_SELFTEST", report);
        env.remove(ts::MakerSiteVariable());
        if (site != "-")
            env.insert(ts::MakerSiteVariable(), site);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QDir::tempPath()); // the settings file is found beside it, not here
        p.start(program, QStringList());
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(readAll(report)).split('\n');
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
        QCOMPARE(lines[0], QStringLiteral("Tallyscope 有新的版本程序已发布。"));
        QCOMPARE(lines[1], versionLine);
        QCOMPARE(lines[3], "page=" + page);
    }

    void acceptedUpdateStartsTheWrittenUpdater() {
        tstest::FixtureServer site;
        site.serveText(ts::VersionPagePath().toUtf8(), QStringLiteral("1.001"));
        QVERIFY(site.start());
        QTemporaryDir runDir;
        const QString updater = runDir.filePath(ts::UpdaterFileName());
        // The updater of an earlier update is still open: it is replaced, not written into.
        QVERIFY(QFile::copy(QStringLiteral(TS_CARRIED_UPDATER), updater));
        QProcess earlier;
        QProcessEnvironment earlierEnv = QProcessEnvironment::systemEnvironment();
        earlierEnv.insert("QT_QPA_PLATFORM", "offscreen");
        earlierEnv.remove("TSC_UPDATER_SELFTEST");
        earlier.setProcessEnvironment(earlierEnv);
        earlier.start(updater, QStringList());
        QVERIFY(earlier.waitForStarted(30000));

        // The real start: what the started updater reports shows what it was given.
        const QString report = runDir.filePath("report.txt");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("TSC_UPDATER_SELFTEST", QFile::encodeName(report));
        ts::Sites sites;
        sites.maker = site.baseUrl();
        MainWindow w(sites, runDir.path());
        w.updateChecker()->setPrompt(
            [](QWidget*, const QString&, const QString&, ts::gui::PromptButtons) { return true; });
        QSignalSpy finished(w.updateChecker(), &UpdateChecker::checkFinished);
        w.findChild<QTimer*>(QStringLiteral("时钟1"))->setInterval(10);
        QVERIFY(tstest::waitFor([&] { return finished.count() == 1; }));
        const QString status = w.paneStatusBar()->currentMessage();
        QVERIFY2(status.startsWith("已启动更新程序"), qPrintable(status));
        QVERIFY(tstest::waitFor([&] { return QFile::exists(report); }, 30000));
        qunsetenv("TSC_UPDATER_SELFTEST");

        const QStringList lines = QString::fromUtf8(readAll(report)).split('\n');
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
        QCOMPARE(lines[1], QStringLiteral("已安装的版本：1.000"));
        QCOMPARE(lines[3], "page=" + site.baseUrl() + "/index.php/archives/category/orvensoft");
        earlier.kill();
        QVERIFY(earlier.waitForFinished(30000));
    }
};

QTEST_MAIN(TstUpdater)
#include "tst_updater.moc"
