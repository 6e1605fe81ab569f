/*
 * Checks how Sites loads site addresses from an INI file and where resolve looks for one. load
 * reads only the [sites] section, keeps values as written and leaves unset keys at their defaults;
 * on failure it returns nothing, with an error that begins with the file path and, for a bad line,
 * its number. resolve takes an explicit file first, then sites.ini beside the program, then the
 * per-user and system-wide configuration directories, and otherwise the compiled-in defaults.
 * Files are written into one temporary directory that lives as long as the test object.
 */
#include "web/sites.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace ts;

class TstSites : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Writes content over any earlier file of the same name, so data rows can reuse one name;
    // returns the path, or an empty string when the file cannot be opened.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(content);
        return path;
    }

private Q_SLOTS:
    void goodFile() {
        // Mixes LF and CRLF endings, a ; comment and a section that is skipped; spaces around =
        // are optional and the host's letter case is kept.
        const QString file = writeFile("good.ini", "; local market\n"
                                                   "[other]\n"
                                                   "anything = goes\n"
                                                   "[sites]\r\n"
                                                   "dd373 = http://127.0.0.1:8080\r\n"
                                                   "maker=https://Example.COM\n"
                                                   "rankings =\n");
        QString error;
        const auto sites = Sites::load(file, &error);
        QVERIFY2(sites, qPrintable(error));
        QCOMPARE(sites->dd373, QString("http://127.0.0.1:8080"));
        QCOMPARE(sites->maker, QString("https://Example.COM"));
        QCOMPARE(sites->rankings, QString()); // an empty value disables the site
        QCOMPARE(sites->trading_5173, Sites::defaults().trading_5173); // not set: default
    }

    void badFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("where"); // ":LINE:" or "" for the whole file
        QTest::addColumn<QString>("what");
        QTest::newRow("unknown key")
            << QByteArray("[sites]\ndd373 = http://a\nfoo = http://b\n") << ":3:"
            << "未知的键“foo”";
        QTest::newRow("path after host") << QByteArray("[sites]\nmaker = http://a.com/x\n") << ":2:"
                                         << "不是 http(s)://主机[:端口] 形式的地址";
        QTest::newRow("trailing slash") << QByteArray("[sites]\n\nmaker = http://a.com/\n") << ":3:"
                                        << "不是 http(s)://主机[:端口] 形式的地址";
        QTest::newRow("other scheme") << QByteArray("[sites]\nmaker = ftp://a.com\n") << ":2:"
                                      << "不是 http(s)://主机[:端口] 形式的地址";
        // 70000 is past the largest port, 65535.
        QTest::newRow("port out of range")
            << QByteArray("[sites]\nmaker = http://a.com:70000\n") << ":2:"
            << "不是 http(s)://主机[:端口] 形式的地址";
        QTest::newRow("line without equals") << QByteArray("[sites]\ndd373 http://a\n") << ":2:"
                                             << "应为“键 = 地址”";
        QTest::newRow("entry before any section")
            << QByteArray("dd373 = http://a\n[sites]\n") << ":1:"
            << "不在 [sites] 节中";
        QTest::newRow("broken section header") << QByteArray("[sites\n") << ":1:"
                                               << "节标题格式不对";
        // A repeated key is reported at its second line, and the message names the first.
        QTest::newRow("key twice")
            << QByteArray("[sites]\ndd373=http://a\ndd373=http://b\n") << ":3:"
            << "出现了两次（第一次在第 2 行）";
        // A file without the section has no line to blame, so the error starts with the bare path.
        QTest::newRow("no sites section") << QByteArray("[other]\nx=1\n") << ""
                                          << "没有 [sites] 节";
    }
    void badFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QString, where);
        QFETCH(QString, what);
        const QString file = writeFile("bad.ini", content);
        QString error;
        QVERIFY(!Sites::load(file, &error));
        // Line errors read as path:LINE: message, so the prefix check pins the reported line.
        QVERIFY2(error.startsWith(file + where), qPrintable(error));
        QVERIFY2(error.contains(what), qPrintable(error));
    }

    void missingFile() {
        const QString file = m_dir.filePath("absent.ini");
        QString error;
        QVERIFY(!Sites::load(file, &error));
        // An unreadable file is reported as the path, a colon and a message, with no line number.
        QVERIFY2(error.startsWith(file + ": 无法读取网站配置文件"), qPrintable(error));
    }

    void resolveOrder() {
        QTemporaryDir appDir;
        QString error;
        // Nothing beside the program: the compiled-in defaults.
        auto sites = Sites::resolve({}, appDir.path(), &error);
        // An empty explicit path means no file is named, and with nothing in the program directory
        // every key keeps its default.
        QVERIFY(sites);
        QCOMPARE(sites->dd373, Sites::defaults().dd373);
        // sites.ini beside the program.
        QFile beside(appDir.filePath("sites.ini"));
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.write("[sites]\ndd373 = http://beside:1\n");
        beside.close();
        sites = Sites::resolve({}, appDir.path(), &error);
        QVERIFY(sites);
        QCOMPARE(sites->dd373, QString("http://beside:1"));
        // An explicit file wins, and its errors are reported.
        const QString explicitFile = writeFile("explicit.ini", "[sites]\ndd373 = http://x:2\n");
        sites = Sites::resolve(explicitFile, appDir.path(), &error);
        QVERIFY(sites);
        QCOMPARE(sites->dd373, QString("http://x:2"));
        // A named file that does not exist makes resolve fail instead of falling back to the other
        // places.
        QVERIFY(!Sites::resolve(m_dir.filePath("absent.ini"), appDir.path(), &error));
    }

    // Where the file comes from when several places hold one: each file names its place in
    // the dd373 address; "-" is the compiled-in default.
    void lookupOrder_data() {
        QTest::addColumn<QStringList>("present"); // explicit, beside, user, system
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none: defaults") << QStringList{} << "-";
        QTest::newRow("system-wide only") << QStringList{"system"} << "system";
        QTest::newRow("per-user before system-wide") << QStringList{"user", "system"} << "user";
        QTest::newRow("beside the program before per-user")
            << QStringList{"beside", "user", "system"} << "beside";
        QTest::newRow("--sites before everything")
            << QStringList{"explicit", "beside", "user", "system"} << "explicit";
    }
    void lookupOrder() {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        QTemporaryDir root;
        // The old values are kept so the environment can be put back after resolve.
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
        // On Unix-like systems Qt takes the per-user and system-wide configuration directories
        // from these variables, so both lookups land under the temporary root.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("user")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath("system")));
        // The per-user and system-wide files sit in a subdirectory named after the program; the
        // beside file sits in the program directory passed to resolve.
        const QHash<QString, QString> files{{"explicit", "explicit/sites.ini"},
                                            {"beside", "app/sites.ini"},
                                            {"user", "user/tallyscope/sites.ini"},
                                            {"system", "system/tallyscope/sites.ini"}};
        QVERIFY(QDir(root.path()).mkpath("app"));
        for (const QString& place : present) {
            const QString path = root.filePath(files[place]);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            // The place name becomes the host, so the chosen address tells which file was read.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[sites]\ndd373 = http://" + place.toLatin1() + "\n");
        }
        QString error;
        const auto sites = Sites::resolve(
            present.contains("explicit") ? root.filePath(files["explicit"]) : QString(),
            root.filePath("app"), &error);
        // Restored before any check, since a failed QVERIFY returns at once and would leave the
        // variables pointing into a deleted directory.
        qputenv("XDG_CONFIG_HOME", oldHome);
        qputenv("XDG_CONFIG_DIRS", oldDirs);
        QVERIFY2(sites, qPrintable(error));
        QCOMPARE(sites->dd373, chosen == "-" ? Sites::defaults().dd373 : "http://" + chosen);
    }

    void siteAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("host") << "http://www.dd373.com" << true;
        QTest::newRow("https with port") << "https://127.0.0.1:8443" << true;
        // A bracketed IPv6 literal with a port is accepted.
        QTest::newRow("ipv6") << "http://[::1]:80" << true;
        QTest::newRow("no scheme") << "www.dd373.com" << false;
        QTest::newRow("query") << "http://a.com?x=1" << false;
        QTest::newRow("user info") << "http://u@a.com" << false;
        // A colon must be followed by a port from 1 upward; empty and 0 are both rejected.
        QTest::newRow("empty port") << "http://a.com:" << false;
        QTest::newRow("port zero") << "http://a.com:0" << false;
        QTest::newRow("double dot") << "http://a..com" << false;
    }
    void siteAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsSiteAddress(address), valid);
    }

    void allAtPointsEverySiteAtOneBase() {
        // allAt gives every key in keys() the same base address.
        const Sites s = Sites::allAt("http://127.0.0.1:9");
        for (const QString& key : Sites::keys())
            QCOMPARE(s.value(key), QString("http://127.0.0.1:9"));
    }
};

QTEST_GUILESS_MAIN(TstSites)
#include "tst_sites.moc"
