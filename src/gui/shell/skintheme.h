#pragma once
// The theme model behind the program's skin: reading a theme description, the tint limits,
// the colour maths of a tint, and the palette the widgets are drawn with. No widgets here;
// src/gui/skin.h puts the result on the application.
//
// A theme description is UTF-8 text of at most kMaxSkinBytes bytes:
//
//   TSSKIN 1
//   # a comment
//   window=#edf0f4
//   window_text=#1f2933
//   ...
//
// The first line is exactly "TSSKIN 1". Every further line is blank, a comment starting with
// '#', or "key=#rrggbb" (blanks around key and value allowed; LF or CR LF line ends). Every
// key of SkinRole is required once; an unknown key, a repeated key or any other line makes
// the whole description unreadable.

#include <QColor>
#include <QPalette>
#include <QString>
#include <array>
#include <optional>

class QByteArray;
class QRandomGenerator;

namespace ts {

inline constexpr qsizetype kMaxSkinBytes = 16 * 1024;

// The text/background pairs that must stay readable: contrast ratio at least this.
inline constexpr double kMinSkinContrast = 4.5;

enum class SkinRole {
    Window,
    WindowText,
    Base,
    AlternateBase,
    Text,
    PlaceholderText,
    Button,
    ButtonText,
    Highlight,
    HighlightedText,
    ToolTipBase,
    ToolTipText,
    Link,
    LinkVisited,
};
inline constexpr int kSkinRoleCount = static_cast<int>(SkinRole::LinkVisited) + 1;

// The key of a role in a theme description ("window_text", ...).
QString SkinRoleKey(SkinRole role);

struct SkinTheme {
    std::array<QColor, kSkinRoleCount> colours;

    QColor colour(SkinRole role) const { return colours[static_cast<size_t>(role)]; }
    void setColour(SkinRole role, const QColor& c) { colours[static_cast<size_t>(role)] = c; }
    bool operator==(const SkinTheme&) const = default;
};

// A foreground role drawn on a background role.
struct SkinContrastPair {
    SkinRole foreground;
    SkinRole background;
};
// Every pair the tint keeps readable (window text on window, text on base and on alternate
// base, button text on button, highlighted text on highlight, tool tips, links, placeholders).
const std::array<SkinContrastPair, 8>& SkinContrastPairs();

// Reads a theme description. On failure gives nothing and, when error is given, a short
// text saying what is wrong.
std::optional<SkinTheme> ParseSkinTheme(const QByteArray& data, QString* error = nullptr);

struct SkinTint {
    int hue = 0;        // degrees
    int saturation = 0; // percent
    bool operator==(const SkinTint&) const = default;
};

// The limits an applied skin is tinted with: saturation at most 100 and hue at most 180,
// then hue at least -180 and saturation at least -100.
SkinTint ClampSkinTint(int hue, int saturation);

// The random tint of a start: a hue and then a saturation, each a whole number 0 to 180.
SkinTint DrawStartupTint(QRandomGenerator& random);

// One colour tinted: its hue turned by `hue` degrees (any value; whole turns drop out) and
// its HSL saturation changed by `saturation` percent (taken within -100..100): below 0 it is
// scaled down (-100 greys the colour), above 0 it is raised that far towards 0.5 (a colour
// already as saturated keeps its saturation). Lightness is kept. Grey stays grey.
QColor TintColour(const QColor& colour, int hue, int saturation);

// WCAG 2 relative luminance and contrast ratio (1 to 21).
double RelativeLuminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);

// The foreground moved towards black or white (whichever the background allows more
// contrast with) just as far as needed for `minimum` against the background; unchanged when
// it already has it. Every opaque background allows at least 4.58 with black or white.
QColor WithContrast(const QColor& foreground, const QColor& background, double minimum);

// Every colour of the theme tinted, then every pair of SkinContrastPairs() brought back to
// kMinSkinContrast by moving its foreground.
SkinTheme TintTheme(const SkinTheme& theme, int hue, int saturation);

// The palette widgets are drawn with: the theme's roles in every colour group, the bevel
// shades derived from the button colour, and disabled text halfway to its background.
QPalette SkinPalette(const SkinTheme& theme);

} // namespace ts
