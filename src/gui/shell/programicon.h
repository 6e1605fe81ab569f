#pragma once
// The program's own icon (a coin before rising bars), at the sizes the title bars and task
// switchers ask for. The same picture is installed for the menu entry.

#include <QIcon>

namespace ts::gui {

QIcon ProgramIcon();

} // namespace ts::gui
