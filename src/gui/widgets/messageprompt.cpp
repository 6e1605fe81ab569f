/*
 * Shows a modal QMessageBox with the requested buttons and reports whether the user chose OK or
 * Yes.
 */
#include "gui/widgets/messageprompt.h"

#include <QMessageBox>

namespace ts::gui {

bool ShowMessageBox(QWidget* parent, const QString& title, const QString& text,
                    PromptButtons buttons) {
    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    if (buttons == PromptButtons::YesNo)
        shown = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == PromptButtons::OkCancel)
        shown = QMessageBox::Ok | QMessageBox::Cancel;
    // Only Information gets an icon; it keeps the plain OK button set above.
    QMessageBox box(buttons == PromptButtons::Information ? QMessageBox::Information
                                                          : QMessageBox::NoIcon,
                    title, text, shown, parent);
    const int answer = box.exec();
    // No, Cancel or closing the box all return false.
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

} // namespace ts::gui
