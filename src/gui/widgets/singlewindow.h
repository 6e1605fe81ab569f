#pragma once
// One window of a kind: the first call makes it (deleted when closed), every call shows it and
// brings it to the front. Windows whose work is process-wide (a scan, a look-up) must not exist
// twice.

#include <QPointer>
#include <QWidget>

namespace ts::gui {

template <typename Window, typename Make>
Window* ShowSingleWindow(QPointer<Window>& slot, Make make) {
    if (!slot) {
        slot = make();
        slot->setAttribute(Qt::WA_DeleteOnClose);
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot;
}

} // namespace ts::gui
