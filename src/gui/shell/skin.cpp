/*
 * Keeps one process-wide skin engine that puts a parsed theme on the whole application. Both
 * public calls first run setUp, which needs a QApplication and the Fusion style and marks the
 * engine ready only when both exist, so a failed setup is tried again by the next call. ApplySkin
 * stores the parsed, untinted theme and then tints it. Every tint starts again from that stored
 * theme, builds a palette from it and sets that palette on the application and on tool tips, while
 * the stats count each step.
 */
#include "gui/shell/skin.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QToolTip>
#include <optional>

namespace ts::gui {

namespace {

struct SkinEngine {
    bool ready = false;
    QPointer<QStyle> style; // the application owns it once installed
    std::optional<SkinTheme> attached;
    SkinStats stats;
};

SkinEngine& engine() {
    static SkinEngine e;
    return e;
}

QStyle* makeStyle() {
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    // Parented to the application object, so it is deleted with it; the QPointer in SkinEngine
    // then reads null.
    if (style)
        style->setParent(qApp);
    return style;
}

// Sets the engine up once. Empty text on success.
QString setUp() {
    Q_ASSERT(!qApp || QThread::currentThread() == qApp->thread());
    SkinEngine& e = engine();
    if (e.ready)
        return QString();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QStringLiteral("皮肤无法使用：没有图形界面");
    e.style = makeStyle();
    if (!e.style)
        return QStringLiteral("皮肤无法使用：缺少 Fusion 样式");
    e.ready = true;
    ++e.stats.setups;
    return QString();
}

void tintAttached(int hue, int saturation) {
    SkinEngine& e = engine();
    ++e.stats.tints;
    e.stats.lastTint = {hue, saturation};
    // The tint is counted and remembered even when no skin is attached yet; the look then stays as
    // it is.
    if (!e.attached)
        return;
    const QPalette palette = SkinPalette(TintTheme(*e.attached, hue, saturation));
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
}

} // namespace

QString CarriedSkinPath() {
    return QStringLiteral(":/tallyscope/skin/calm.tsskin");
}

QByteArray CarriedSkinData() {
    QFile file(CarriedSkinPath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Reading one byte past the limit lets ParseSkinTheme refuse an oversized resource instead of
    // being handed a cut-off copy.
    return file.read(kMaxSkinBytes + 1); // more than that is refused when read
}

QString ApplySkin(const QByteArray& skinData, int hue, int saturation) {
    const QString problem = setUp();
    if (!problem.isEmpty())
        return problem;
    SkinEngine& e = engine();
    QString error;
    std::optional<SkinTheme> theme = ParseSkinTheme(skinData, &error);
    if (!theme)
        return QStringLiteral("皮肤数据无法读取（%1），保持原有外观").arg(error);
    if (!e.style)
        e.style = makeStyle(); // someone replaced and deleted ours
    if (e.style && QApplication::style() != e.style)
        QApplication::setStyle(e.style);
    // Replaced only after a successful parse, so unreadable data keeps the skin attached earlier.
    e.attached = std::move(theme);
    ++e.stats.attaches;
    const SkinTint tint = ClampSkinTint(hue, saturation);
    return TintSkin(tint.hue, tint.saturation);
}

QString TintSkin(int hue, int saturation) {
    const QString problem = setUp();
    if (!problem.isEmpty())
        return problem;
    tintAttached(hue, saturation);
    return QString();
}

SkinStats CurrentSkinStats() {
    return engine().stats;
}

} // namespace ts::gui
