#pragma once
// The browser engine's start-up environment, prepared before QApplication exists: the engine
// refuses to start as root with its sandbox on, needs no GPU where there is no real display,
// and should not call out to the network on its own.

#include <QByteArray>

namespace ts::gui {

// What the environment looks like when the program starts.
struct WebEngineHost {
    bool root = false;             // effective user id 0
    QByteArray platform;           // the Qt platform: -platform argument, else QT_QPA_PLATFORM
    QByteArray display;            // DISPLAY
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY
    bool sandboxSetByUser = false; // QTWEBENGINE_DISABLE_SANDBOX is set (to anything)
    QByteArray userFlags;          // QTWEBENGINE_CHROMIUM_FLAGS as the user set it
};

// What to set: QTWEBENGINE_DISABLE_SANDBOX (empty: leave it) and QTWEBENGINE_CHROMIUM_FLAGS
// (the user's own flags first, then ours that the user did not give).
struct WebEngineEnvironment {
    QByteArray disableSandbox;
    QByteArray chromiumFlags;
    bool gpuOff = false;
};

// True when windows reach no real screen (offscreen or minimal platform, or no display).
bool IsHeadless(const WebEngineHost& host);
WebEngineEnvironment PlanWebEngineEnvironment(const WebEngineHost& host);
// The host as this process sees it.
WebEngineHost CurrentWebEngineHost(int argc, char** argv);

// Sets the environment planned for this process and Qt::AA_ShareOpenGLContexts. Call before
// QApplication is constructed.
WebEngineEnvironment PrepareWebEngine(int argc, char** argv);

} // namespace ts::gui
