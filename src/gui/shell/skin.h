#pragma once
// The program's skin: a theme description (gui/shell/skintheme.h) put on the whole application as
// a palette in the Fusion style, so every window, also one opened later, is drawn with it.
//
// ApplySkin attaches the given skin and then tints it; TintSkin tints the attached skin again
// from its own colours (tints do not add up). The theme engine (the style the skin is drawn
// in) is set up on the first call of either and kept for the life of the process; a setup
// that fails is tried again by the next call. Only the GUI thread calls these.

#include "gui/shell/skintheme.h"

#include <QByteArray>
#include <QString>

namespace ts::gui {

// The calm light theme the program carries.
QString CarriedSkinPath();
QByteArray CarriedSkinData();

// Attaches the skin, then tints it with ClampSkinTint(hue, saturation). Returns the empty text,
// or a message saying why the skin could not be used: then the look stays as it was and
// nothing is tinted.
QString ApplySkin(const QByteArray& skinData, int hue, int saturation);

// Tints the attached skin with hue and saturation as given (TintColour takes any value).
// Without an attached skin the look does not change. Returns the empty text, or why the theme
// engine could not be set up.
QString TintSkin(int hue, int saturation);

// What the skin layer has done in this process.
struct SkinStats {
    int setups = 0;    // theme engine set up
    int attaches = 0;  // skins attached
    int tints = 0;     // tints run
    SkinTint lastTint; // what the last tint was given
};
SkinStats CurrentSkinStats();

} // namespace ts::gui
