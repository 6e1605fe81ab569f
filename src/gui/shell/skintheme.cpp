/*
 * Reads theme descriptions into a SkinTheme and does the colour maths of tinting. ParseSkinTheme
 * checks the size and the header, then reads key=#rrggbb lines, maps each key through kKeys and
 * requires every role once. TintTheme tints every colour with TintColour, then walks
 * SkinContrastPairs and moves foregrounds with WithContrast until every pair reaches
 * kMinSkinContrast or three passes have run. SkinPalette turns the result into a QPalette. Colours
 * leaving TintColour, WithContrast and mixed are rounded to opaque 8-bit RGB, so contrast is
 * measured on the colour that is drawn.
 */
#include "gui/shell/skintheme.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace ts {

namespace {

constexpr const char* kHeader = "TSSKIN 1";

// How far a tint raises saturation (HSL): a skin at its most colourful stays calm.
constexpr double kCalmSaturation = 0.5;

// Indexed by SkinRole's numeric value, so this order must match the enum; roleOfKey and
// SkinRoleKey both rely on it.
constexpr std::array<const char*, kSkinRoleCount> kKeys = {
    "window",           "window_text",  "base",        "alternate_base", "text",
    "placeholder_text", "button",       "button_text", "highlight",      "highlighted_text",
    "tooltip_base",     "tooltip_text", "link",        "link_visited"};

// A piece of an unreadable line as it appears in a message: short, and readable even when
// the bytes are not text.
QString shown(const QByteArray& bytes) {
    constexpr qsizetype kShown = 24;
    QString text = QString::fromUtf8(bytes.left(kShown));
    for (QChar& c : text)
        if (!c.isPrint())
            c = QChar(u'?');
    return bytes.size() > kShown ? text + QStringLiteral("…") : text;
}

std::optional<QColor> readColour(const QByteArray& value) {
    if (value.size() != 7 || value[0] != '#')
        return std::nullopt;
    bool ok = false;
    // Example: "#1F2933" sets ok and gives 0x1F2933. The QRgb built from it has no alpha bits,
    // which QColor's QRgb constructor ignores, so the colour is opaque.
    const uint rgb = value.mid(1).toUInt(&ok, 16);
    // toUInt accepts a leading sign or "0x"; six plain hex digits only.
    const bool hexOnly = std::all_of(value.begin() + 1, value.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (!ok || !hexOnly)
        return std::nullopt;
    return QColor(QRgb(rgb));
}

int roleOfKey(const QByteArray& key) {
    for (int i = 0; i < kSkinRoleCount; ++i)
        if (key == kKeys[static_cast<size_t>(i)])
            return i;
    return -1;
}

double linearChannel(double c) {
    // Converts sRGB to linear light as WCAG 2 defines it: a straight scale below the threshold and
    // a 2.4 power curve above it. Input and output both run from 0 to 1.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// 8 bits a channel: what a 24-bit screen shows, so every check sees the drawn colour.
QColor opaque8(int r, int g, int b) {
    return QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

QColor mixed(const QColor& from, const QColor& to, int step, int steps) {
    const auto channel = [&](int a, int b) {
        // Each channel moves step/steps of the way and is rounded half away from zero; for
        // example, 0 to 255 at step 1 of 2 gives 127.5, which becomes 128.
        return static_cast<int>(std::lround(a + (b - a) * static_cast<double>(step) / steps));
    };
    return opaque8(channel(from.red(), to.red()), channel(from.green(), to.green()),
                   channel(from.blue(), to.blue()));
}

} // namespace

QString SkinRoleKey(SkinRole role) {
    return QString::fromLatin1(kKeys[static_cast<size_t>(role)]);
}

const std::array<SkinContrastPair, 8>& SkinContrastPairs() {
    // Only these foreground roles are ever moved by TintTheme. Text is the foreground in two
    // pairs, which is why a single pass over the list may not be enough.
    static const std::array<SkinContrastPair, 8> pairs = {{
        {SkinRole::WindowText, SkinRole::Window},
        {SkinRole::Text, SkinRole::Base},
        {SkinRole::Text, SkinRole::AlternateBase},
        {SkinRole::ButtonText, SkinRole::Button},
        {SkinRole::HighlightedText, SkinRole::Highlight},
        {SkinRole::ToolTipText, SkinRole::ToolTipBase},
        {SkinRole::Link, SkinRole::Base},
        {SkinRole::PlaceholderText, SkinRole::Base},
    }};
    return pairs;
}

std::optional<SkinTheme> ParseSkinTheme(const QByteArray& data, QString* error) {
    const auto fail = [error](const QString& text) -> std::optional<SkinTheme> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (data.isEmpty())
        return fail(QStringLiteral("皮肤数据为空"));
    if (data.size() > kMaxSkinBytes)
        return fail(QStringLiteral("皮肤数据过大（%1 字节）").arg(data.size()));

    // Splitting on LF and then chopping one CR accepts both kinds of line end. A final newline
    // leaves an empty last line, which the loop skips. The list is never empty, because data is
    // not.
    QList<QByteArray> lines = data.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (lines.first() != kHeader)
        return fail(QStringLiteral("不是皮肤数据（开头不是 %1）").arg(QLatin1String(kHeader)));

    SkinTheme theme;
    std::array<bool, kSkinRoleCount> seen{};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int lineNumber = static_cast<int>(i + 1);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            return fail(QStringLiteral("第 %1 行无法识别：%2").arg(lineNumber).arg(shown(line)));
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        const int role = roleOfKey(key);
        if (role < 0)
            return fail(QStringLiteral("第 %1 行颜色名未知：%2").arg(lineNumber).arg(shown(key)));
        if (seen[static_cast<size_t>(role)])
            return fail(QStringLiteral("第 %1 行颜色重复：%2").arg(lineNumber).arg(shown(key)));
        const std::optional<QColor> colour = readColour(value);
        if (!colour)
            return fail(QStringLiteral("第 %1 行颜色无效：%2").arg(lineNumber).arg(shown(value)));
        seen[static_cast<size_t>(role)] = true;
        theme.colours[static_cast<size_t>(role)] = *colour;
    }
    for (int role = 0; role < kSkinRoleCount; ++role)
        if (!seen[static_cast<size_t>(role)])
            return fail(QStringLiteral("皮肤数据不完整：缺少 %1")
                            .arg(SkinRoleKey(static_cast<SkinRole>(role))));
    return theme;
}

// Example: (250, -150) gives (180, -100); values inside the limits pass unchanged.
SkinTint ClampSkinTint(int hue, int saturation) {
    if (saturation > 100)
        saturation = 100;
    if (hue > 180)
        hue = 180;
    if (hue < -180)
        hue = -180;
    if (saturation < -100)
        saturation = -100;
    return {hue, saturation};
}

SkinTint DrawStartupTint(QRandomGenerator& random) {
    // bounded(181) yields 0 to 180 inclusive. A saturation above 100 is clamped later by
    // ClampSkinTint or TintColour.
    const int hue = static_cast<int>(random.bounded(181));
    const int saturation = static_cast<int>(random.bounded(181));
    return {hue, saturation};
}

QColor TintColour(const QColor& colour, int hue, int saturation) {
    const QColor hsl = colour.toHsl();
    // A grey has no hue, so neither turning nor saturation can change it; it is only rounded to 8
    // bits.
    const float h = hsl.hslHueF(); // -1 for grey
    if (h < 0)
        return opaque8(colour.red(), colour.green(), colour.blue());
    const double percent = std::clamp(saturation, -100, 100) / 100.0;
    double s = hsl.hslSaturationF();
    // Example: s = 0.2 with saturation 50 gives 0.2 + 0.3 × 0.5 = 0.35, and with -50 it gives 0.1.
    // When raising, an s already at or above 0.5 is kept.
    if (percent < 0)
        s *= 1.0 + percent;
    else if (s < kCalmSaturation)
        s += (kCalmSaturation - s) * percent;
    // hue % 360 drops whole turns before the addition. fmod keeps the sign, so a negative sum is
    // lifted by 360; for example, 18° turned by -30 gives -12, which becomes 348.
    double turned = std::fmod(h * 360.0 + hue % 360, 360.0);
    if (turned < 0)
        turned += 360.0;
    const QColor out = QColor::fromHslF(static_cast<float>(turned / 360.0), static_cast<float>(s),
                                        hsl.lightnessF());
    return opaque8(out.red(), out.green(), out.blue());
}

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF()) +
           0.0722 * linearChannel(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // Adding 0.05 on both sides keeps the ratio finite for black: black on white gives 1.05 / 0.05
    // = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WithContrast(const QColor& foreground, const QColor& background, double minimum) {
    const QColor fg = opaque8(foreground.red(), foreground.green(), foreground.blue());
    if (ContrastRatio(fg, background) >= minimum)
        return fg;
    const double lb = RelativeLuminance(background);
    // Compares the contrast with black, (lb + 0.05) / 0.05, against the contrast with white, 1.05
    // / (lb + 0.05). A white background (lb = 1) gives 21 against 1, so black is chosen; a tie
    // also goes to black.
    const bool towardsBlack = (lb + 0.05) / 0.05 >= 1.05 / (lb + 0.05);
    const QColor target = towardsBlack ? QColor(0, 0, 0) : QColor(255, 255, 255);
    // Moving towards the far end first loses contrast (while the foreground crosses the
    // background's luminance), then gains it: the steps that reach `minimum` are one run up
    // to the end, so the first of them is found by halving.
    constexpr int kSteps = 255;
    // Step 0 is the foreground itself, already known to fall short, and step 255 is the pure end
    // colour. For the 4.5 minimum that TintTheme uses, the header's 4.58 bound means step 255
    // always passes.
    int low = 1;
    int high = kSteps;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (ContrastRatio(mixed(fg, target, middle, kSteps), background) >= minimum)
            high = middle;
        else
            low = middle + 1;
    }
    // If no step reaches minimum, high stays at 255 and the pure end colour is returned.
    return mixed(fg, target, high, kSteps);
}

SkinTheme TintTheme(const SkinTheme& theme, int hue, int saturation) {
    SkinTheme tinted;
    for (int i = 0; i < kSkinRoleCount; ++i)
        tinted.colours[static_cast<size_t>(i)] =
            TintColour(theme.colours[static_cast<size_t>(i)], hue, saturation);
    // A foreground shared by two backgrounds (text on base and on alternate base) may need a
    // second look after the other pair moved it.
    for (int round = 0; round < 3; ++round) {
        // A pass that moves nothing ends the loop early; otherwise, after three passes the theme
        // is returned as it stands.
        bool moved = false;
        for (const SkinContrastPair& pair : SkinContrastPairs()) {
            const QColor fg = tinted.colour(pair.foreground);
            const QColor readable =
                WithContrast(fg, tinted.colour(pair.background), kMinSkinContrast);
            if (readable != fg) {
                tinted.setColour(pair.foreground, readable);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    return tinted;
}

QPalette SkinPalette(const SkinTheme& theme) {
    const auto c = [&theme](SkinRole role) { return theme.colour(role); };
    // This constructor derives the bevel shades from the button colour. It also fills the other
    // roles, which the loop below overwrites in every colour group.
    QPalette palette(c(SkinRole::Button), c(SkinRole::Window));
    const std::pair<QPalette::ColorRole, SkinRole> roles[] = {
        {QPalette::Window, SkinRole::Window},
        {QPalette::WindowText, SkinRole::WindowText},
        {QPalette::Base, SkinRole::Base},
        {QPalette::AlternateBase, SkinRole::AlternateBase},
        {QPalette::Text, SkinRole::Text},
        {QPalette::PlaceholderText, SkinRole::PlaceholderText},
        {QPalette::Button, SkinRole::Button},
        {QPalette::ButtonText, SkinRole::ButtonText},
        {QPalette::Highlight, SkinRole::Highlight},
        {QPalette::HighlightedText, SkinRole::HighlightedText},
        {QPalette::ToolTipBase, SkinRole::ToolTipBase},
        {QPalette::ToolTipText, SkinRole::ToolTipText},
        {QPalette::Link, SkinRole::Link},
        {QPalette::LinkVisited, SkinRole::LinkVisited},
    };
    for (const auto& [qtRole, role] : roles)
        palette.setColor(qtRole, c(role));
    palette.setColor(QPalette::BrightText, QColor(255, 255, 255));
    const auto half = [](const QColor& a, const QColor& b) { return mixed(a, b, 1, 2); };
    // Only the Disabled group gets the faded text. For example, black text on a white base gives
    // grey 128, 128, 128.
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     half(c(SkinRole::WindowText), c(SkinRole::Window)));
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     half(c(SkinRole::Text), c(SkinRole::Base)));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                     half(c(SkinRole::ButtonText), c(SkinRole::Button)));
    return palette;
}

} // namespace ts
