#include "gui/shell/webenginesetup.h"

#include <QCoreApplication>
#include <QList>
#include <cstring>
#include <unistd.h>

namespace ts::gui {

namespace {

// Chromium's own calls home: background requests, component and field-trial downloads,
// reliability reports, hyperlink pings, DNS prefetching.
const char* const kQuietFlags[] = {"--disable-background-networking", "--disable-component-update",
                                   "--disable-domain-reliability", "--no-pings",
                                   "--dns-prefetch-disable"};

// The flag's name: "--a=b" -> "--a".
QByteArray flagName(const QByteArray& flag) {
    const int eq = flag.indexOf('=');
    return eq < 0 ? flag : flag.left(eq);
}

} // namespace

bool IsHeadless(const WebEngineHost& host) {
    // "offscreen:fontengine=freetype" and the like: the name before the first colon.
    const QByteArray platform = host.platform.split(':').first().trimmed();
    if (platform == "offscreen" || platform == "minimal")
        return true;
    if (platform.startsWith("wayland"))
        return host.waylandDisplay.isEmpty();
    if (platform == "xcb")
        return host.display.isEmpty();
    if (!platform.isEmpty())
        return false; // eglfs, vnc, ...: the platform plugin knows its own screen
    return host.display.isEmpty() && host.waylandDisplay.isEmpty();
}

WebEngineEnvironment PlanWebEngineEnvironment(const WebEngineHost& host) {
    WebEngineEnvironment env;
    if (host.root && !host.sandboxSetByUser)
        env.disableSandbox = "1";

    QList<QByteArray> ours;
    if (IsHeadless(host)) {
        env.gpuOff = true;
        ours << "--disable-gpu";
    }
    for (const char* flag : kQuietFlags)
        ours << flag;

    QList<QByteArray> given;
    for (const QByteArray& f : host.userFlags.simplified().split(' '))
        if (!f.isEmpty())
            given << flagName(f);
    env.chromiumFlags = host.userFlags.simplified(); // the engine splits them at blanks too
    for (const QByteArray& flag : ours) {
        if (given.contains(flagName(flag)))
            continue;
        if (!env.chromiumFlags.isEmpty())
            env.chromiumFlags += ' ';
        env.chromiumFlags += flag;
    }
    return env;
}

WebEngineHost CurrentWebEngineHost(int argc, char** argv) {
    WebEngineHost host;
    host.root = geteuid() == 0;
    host.platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if ((!std::strcmp(a, "-platform") || !std::strcmp(a, "--platform")) && i + 1 < argc)
            host.platform = argv[i + 1];
        else if (!std::strncmp(a, "-platform=", 10))
            host.platform = a + 10;
        else if (!std::strncmp(a, "--platform=", 11))
            host.platform = a + 11;
    }
    host.display = qgetenv("DISPLAY");
    host.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    host.sandboxSetByUser = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    host.userFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    return host;
}

WebEngineEnvironment PrepareWebEngine(int argc, char** argv) {
    const WebEngineEnvironment env = PlanWebEngineEnvironment(CurrentWebEngineHost(argc, argv));
    if (!env.disableSandbox.isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", env.disableSandbox);
    if (!env.chromiumFlags.isEmpty())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", env.chromiumFlags);
    // The engine shares its OpenGL context with the widgets' one; it must be asked for before
    // the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return env;
}

} // namespace ts::gui
