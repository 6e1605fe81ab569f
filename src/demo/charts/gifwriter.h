#pragma once
// A small writer of animated GIF pictures for the sample market's rank-change charts (Qt reads
// GIF but does not write it). Frames share one palette of at most 16 colours.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QVector>

namespace ts {

// frames: pictures of one size whose pixels all use colours of `palette` (any other colour is
// written as palette entry 0). delayCs: the time each frame shows, in hundredths of a second.
// The animation loops forever. Empty bytes when there is no frame or the palette is empty or
// holds more than 16 colours.
QByteArray WriteAnimatedGif(const QList<QImage>& frames, const QVector<QRgb>& palette, int delayCs);

} // namespace ts
