/*
 * Gathers the program icon from three embedded images, 48, 128 and 256 pixels square.
 */
#include "gui/shell/programicon.h"

namespace ts::gui {

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/tallyscope/icons/tallyscope-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

} // namespace ts::gui
