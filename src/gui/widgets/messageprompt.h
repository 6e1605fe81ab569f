#pragma once
// Message boxes of the trade pages, behind a replaceable function so that widget tests can
// answer them without a modal loop.

#include <QString>
#include <functional>

class QWidget;

namespace ts::gui {

// Ok, YesNo, OkCancel: no icon. Information: an information icon and OK.
enum class PromptButtons { Ok, YesNo, OkCancel, Information };

// Shows `text` under `title` with the given buttons; true for OK or Yes.
using PromptFn = std::function<bool(QWidget* parent, const QString& title, const QString& text,
                                    PromptButtons buttons)>;

// The default: a real, modal QMessageBox.
bool ShowMessageBox(QWidget* parent, const QString& title, const QString& text,
                    PromptButtons buttons);

} // namespace ts::gui
