// The browser engine's start-up environment: sandbox off as root, GPU off without a real
// display, the quiet flags appended after the user's own ones and never twice.

#include "gui/shell/webenginesetup.h"

#include <QTest>

using ts::gui::WebEngineHost;

// Each row gives one host: whether it runs as root, its Qt platform, display and Wayland display
// values, whether the user set the sandbox choice, and the user's own flags. The row then states
// what the plan must produce.
class TstWebEngineSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plan_data() {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<bool>("sandboxSetByUser");
        QTest::addColumn<QByteArray>("userFlags");
        QTest::addColumn<QByteArray>("disableSandbox");
        QTest::addColumn<bool>("gpuOff");
        // Only a prefix is checked, so the order of the flags after it stays free.
        QTest::addColumn<QByteArray>("flagsStart"); // what the flags begin with

        // An empty value means unset.
        const QByteArray none;
        QTest::newRow("root offscreen")
            << true << QByteArray("offscreen") << none << none << false << none << QByteArray("1")
            << true << QByteArray("--disable-gpu --disable-background");
        // A sandbox choice made by the user leaves disableSandbox empty even as root; xcb with a
        // display keeps the GPU on, so the quiet flags come first.
        QTest::newRow("root, user chose the sandbox")
            << true << QByteArray("xcb") << QByteArray(":0") << none << true << none << none
            << false << QByteArray("--disable-background-networking");
        QTest::newRow("user on X11")
            << false << none << QByteArray(":1") << none << false << none << none << false
            << QByteArray("--disable-background-networking");
        QTest::newRow("user on Wayland")
            << false << QByteArray("wayland") << none << QByteArray("wayland-0") << false << none
            << none << false << QByteArray("--disable-background");
        // The trailing space in the prefix proves that another flag follows --disable-gpu.
        QTest::newRow("no display at all") << false << none << none << none << false << none << none
                                           << true << QByteArray("--disable-gpu ");
        QTest::newRow("xcb without DISPLAY") << false << QByteArray("xcb") << none << none << false
                                             << none << none << true << QByteArray("--disable-gpu");
        // A platform name followed by options after a colon still counts as offscreen and turns
        // the GPU off despite the display.
        QTest::newRow("offscreen with options")
            << false << QByteArray("offscreen:fontengine=freetype") << QByteArray(":0") << none
            << false << none << none << true << QByteArray("--disable-gpu");
        QTest::newRow("minimal") << false << QByteArray("minimal") << QByteArray(":0") << none
                                 << false << none << none << true << QByteArray("--disable-gpu");
        // Stray spaces in the user's flags are collapsed to single spaces, and the user's flags
        // stay ahead of the added ones.
        QTest::newRow("user flags kept first")
            << false << QByteArray("offscreen") << none << none << false
            << QByteArray("  --lang=zh-CN   --foo ") << none << true
            << QByteArray("--lang=zh-CN --foo --disable-gpu --disable-background");
        // The user already gave --disable-gpu, so it appears once, and the first added flag
        // follows the user's own.
        QTest::newRow("user's own flag not doubled")
            << true << QByteArray("offscreen") << none << none << false
            << QByteArray("--disable-gpu --no-pings=1") << QByteArray("1") << true
            << QByteArray("--disable-gpu --no-pings=1 --disable-background-networking");
    }

    void plan() {
        QFETCH(bool, root);
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(bool, sandboxSetByUser);
        QFETCH(QByteArray, userFlags);
        QFETCH(QByteArray, disableSandbox);
        QFETCH(bool, gpuOff);
        QFETCH(QByteArray, flagsStart);
        WebEngineHost host;
        host.root = root;
        host.platform = platform;
        host.display = display;
        host.waylandDisplay = wayland;
        host.sandboxSetByUser = sandboxSetByUser;
        host.userFlags = userFlags;
        const ts::gui::WebEngineEnvironment env = ts::gui::PlanWebEngineEnvironment(host);
        QCOMPARE(env.disableSandbox, disableSandbox);
        QCOMPARE(env.gpuOff, gpuOff);
        QVERIFY2(env.chromiumFlags.startsWith(flagsStart), env.chromiumFlags.constData());
        // Splitting on single spaces yields an empty element for any doubled, leading or trailing
        // space, which the loop below rejects.
        const QList<QByteArray> flags = env.chromiumFlags.split(' ');
        QCOMPARE(flags.contains("--disable-gpu"), gpuOff);
        for (const char* quiet : {"--disable-background-networking", "--disable-component-update"})
            QCOMPARE(flags.count(quiet), 1);
        // Each flag's name once: nothing the user gave is doubled or overridden.
        QStringList names;
        for (const QByteArray& f : flags) {
            QVERIFY2(!f.isEmpty(), env.chromiumFlags.constData());
            // A flag's name is the part before '=', so "--no-pings=1" names "--no-pings".
            // removeDuplicates returns how many it removed, so 0 means every name is distinct.
            names << QString::fromLatin1(f.split('=').first());
        }
        QCOMPARE(names.removeDuplicates(), 0);
    }

    void platformArgumentWinsOverTheVariable() {
        qputenv("QT_QPA_PLATFORM", "xcb");
        const char* args[] = {"prog", "-platform", "offscreen"};
        // With all three arguments, "-platform offscreen" overrides the xcb set in the variable.
        // With argc 1 only the program name is read, so the variable's xcb is used.
        QCOMPARE(ts::gui::CurrentWebEngineHost(3, const_cast<char**>(args)).platform,
                 QByteArray("offscreen"));
        QCOMPARE(ts::gui::CurrentWebEngineHost(1, const_cast<char**>(args)).platform,
                 QByteArray("xcb"));
    }
};

// Runs under a QCoreApplication, without a GUI application object.
QTEST_GUILESS_MAIN(TstWebEngineSetup)
#include "tst_webenginesetup.moc"
