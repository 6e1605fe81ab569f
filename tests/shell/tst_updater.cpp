// The updater the program carries: run offscreen beside a settings file, it shows the installed
// version it read and the maker's software page it would open (its self-test output).

#include "shell/makerpages.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TSC_UPDATER_SELFTEST", "1");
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
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
        QCOMPARE(lines[0], QStringLiteral("Tallyscope 有新的版本程序已发布。"));
        QCOMPARE(lines[1], versionLine);
        QCOMPARE(lines[3], "page=" + page);
    }
};

QTEST_GUILESS_MAIN(TstUpdater)
#include "tst_updater.moc"
