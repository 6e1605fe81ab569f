// Where the program writes its own files: beside itself when it may write there, else the
// per-user data directory.

#include "shell/datadir.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// ProgramDataDir(runDir) is expected to return the directory cleaned and absolute when it is a
// writable directory outside the system install tree. Otherwise it returns the per-user directory
// under XDG_DATA_HOME, which it must create. Each case runs with root's permission override
// dropped, so the read-only case sees its permission bits.
class TstDataDir : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home; // stands in for XDG_DATA_HOME
    QTemporaryDir m_work; // the program directories of the cases
    QString m_perUser;    // <XDG_DATA_HOME>/<application name>
    // The environment and the working directory are process-wide. They are saved here and put back
    // in cleanupTestCase.
    QByteArray m_oldDataHome;
    QString m_oldCwd;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid() && m_work.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        m_oldCwd = QDir::currentPath();
        const QString dataHome = m_home.filePath(QStringLiteral("data"));
        // XDG_DATA_HOME is pointed into m_home before any call to ProgramDataDir, so the per-user
        // fallback lands inside the temporary directory.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        m_perUser = dataHome + QLatin1Char('/') + QCoreApplication::applicationName();

        // The cases need these entries: portable/bin (writable), readonly (r-x for everyone),
        // usrbin (a symlink to /usr/bin), portable-link (a symlink to the writable directory) and
        // plain-file (a regular file).
        QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("portable/bin")));
        QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("readonly")));
        QVERIFY(QFile::setPermissions(m_work.filePath(QStringLiteral("readonly")),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin"), m_work.filePath(QStringLiteral("usrbin"))));
        QVERIFY(QFile::link(m_work.filePath(QStringLiteral("portable/bin")),
                            m_work.filePath(QStringLiteral("portable-link"))));
        // Opening WriteOnly creates an empty file; it closes when `file` goes out of scope at the
        // end of this function.
        QFile file(m_work.filePath(QStringLiteral("plain-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The work directory becomes the current directory, so the relative row "portable/bin"
        // resolves against it.
        QVERIFY(QDir::setCurrent(m_work.path()));
    }

    void cleanupTestCase() {
        QDir::setCurrent(m_oldCwd);
        // The owner's write bit is given back so the QTemporaryDir destructor can remove the
        // directory.
        QFile::setPermissions(m_work.filePath(QStringLiteral("readonly")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // The per-user directory is removed before each case. The isDir check in chosenDirectory then
    // proves that this case's call created it, not an earlier one.
    void init() { QDir(m_home.filePath(QStringLiteral("data"))).removeRecursively(); }

    // runDir is relative to the test's work directory (the current directory) unless it starts
    // with "/"; "@" in expected stands for the per-user data directory.
    void chosenDirectory_data() {
        QTest::addColumn<QString>("runDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("writable directory: itself") << "@work/portable/bin"
                                                    << "@work/portable/bin";
        QTest::newRow("relative name: made absolute") << "portable/bin"
                                                      << "@work/portable/bin";
        QTest::newRow("dots and a trailing slash: cleaned") << "@work/portable/./bin/../bin/"
                                                            << "@work/portable/bin";
        QTest::newRow("symlink to a writable directory: kept as named") << "@work/portable-link"
                                                                        << "@work/portable-link";
        QTest::newRow("read-only directory: per-user") << "@work/readonly"
                                                       << "@";
        QTest::newRow("installed under /usr: per-user") << "/usr/bin"
                                                        << "@";
        QTest::newRow("the system's install tree itself: per-user") << "/usr"
                                                                    << "@";
        QTest::newRow("symlink into /usr: per-user") << "@work/usrbin"
                                                     << "@";
        QTest::newRow("missing directory: per-user") << "@work/gone/bin"
                                                     << "@";
        QTest::newRow("a file, not a directory: per-user") << "@work/plain-file"
                                                           << "@";
        // An empty runDir is not taken as the current directory; it falls back to the per-user
        // directory.
        QTest::newRow("empty name: per-user") << ""
                                              << "@";
    }

    void chosenDirectory() {
        QFETCH(QString, runDir);
        QFETCH(QString, expected);
        // "@work/readonly" becomes "<m_work path>/readonly", and a bare "@" becomes m_perUser.
        // Absolute paths such as "/usr/bin" pass through unchanged.
        const auto expand = [this](QString s) {
            s.replace(QStringLiteral("@work"), m_work.path());
            return s == QStringLiteral("@") ? m_perUser : s;
        };
        runDir = expand(runDir);
        expected = expand(expected);

        QString chosen;
        // Root writes anywhere; the read-only case must see the permission bits.
        if (!tstest::withoutRootPrivileges([&] { chosen = ts::ProgramDataDir(runDir); }))
            QSKIP("could not drop root's file-permission override");
        QCOMPARE(chosen, expected);
        // isDir holds for both outcomes: the writable directory already exists, and the per-user
        // one must have been made by the call.
        QVERIFY2(QFileInfo(chosen).isDir(), qPrintable(chosen)); // the per-user one is created
    }

    // What the check leaves in a writable program directory: nothing.
    void writableDirectoryKeepsNoProbe() {
        // Whatever ProgramDataDir writes to test writability must be gone afterwards. The listing
        // includes hidden entries, so a dot-file left behind fails too.
        const QString dir = m_work.filePath(QStringLiteral("portable/bin"));
        QCOMPARE(ts::ProgramDataDir(dir), dir);
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TstDataDir)
#include "tst_datadir.moc"
