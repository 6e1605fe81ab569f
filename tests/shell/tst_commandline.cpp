// tallyscope's --help and --version answer without a display (a child process with no
// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

// Starts the GUI binary at TS_GUI_PATH as a child process with the display variables removed. Only
// the paths that print text and need no platform plugin can then pass.
class TstCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textWithoutDisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutPattern"); // whole output
        QTest::addColumn<QString>("stderrPattern");
        // (?s) lets .* run across line breaks. The pattern fixes the first lines of the help
        // exactly, then requires the named options in this order somewhere after them.
        const QString usage =
            QStringLiteral("(?s)^Usage: \\S*tallyscope \\[options\\]\nTallyscope\n\nOptions:\n.*"
                           "--demo .*--sites <FILE> .*--history <FILE> .*--no-history .*"
                           "--watches <FILE> .*");
        // TS_VERSION is joined into the literal by string concatenation. ^…\n$ allows a single
        // line and nothing else.
        const QString version = QStringLiteral("^tallyscope " TS_VERSION "\n$");
        // "^$" as the stderr pattern means stderr must be completely empty.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "^$";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "^$";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "^$";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "^$";
        // --version is still honoured when it follows other options that would otherwise start the
        // window.
        QTest::newRow("after other options")
            << QStringList{"--demo", "--no-history", "--version"} << 0 << version << "^$";
        // The unknown option is reported before --help takes effect: exit code 1, an empty stdout,
        // and a single error line on stderr.
        QTest::newRow("unknown option: an error, still no display needed")
            << QStringList{"--bogus", "--help"} << 1 << "^$"
            << "^tallyscope: Unknown option 'bogus'.\n$";
    }

    void textWithoutDisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutPattern);
        QFETCH(QString, stderrPattern);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing these three variables leaves Qt with no display to connect to. Any row that
        // tried to build a window would fail or hang instead of exiting normally.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TS_GUI_PATH), args);
        // A 30-second limit turns a child that waits forever into a failure instead of a stuck
        // test.
        QVERIFY(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // On a wrong exit code the child's stderr is printed, since it usually says why.
        QVERIFY2(program.exitCode() == exitCode, qPrintable(err));
        QVERIFY2(QRegularExpression(stdoutPattern).match(out).hasMatch(), qPrintable(out));
        QVERIFY2(QRegularExpression(stderrPattern).match(err).hasMatch(), qPrintable(err));
        // Checked on every row: a help text that listed the hidden --screenshot option would fail
        // even when it matches the usage pattern.
        QVERIFY2(!out.contains(QStringLiteral("--screenshot")), qPrintable(out)); // hidden
    }
};

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
