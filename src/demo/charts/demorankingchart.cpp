/*
 * Draws and caches the sample market's rank-change charts. ChartFrame paints one frame for a week:
 * a grid, axis labels when a GUI application runs, and one line per game that leads in that week,
 * traced back over the eight weeks ending there and cut off after column upTo. DemoChart turns
 * frames into bytes once per week under one mutex, as a smooth full JPEG for week 0 or as an
 * eight-frame GIF from WriteAnimatedGif for any other week, and keeps the bytes for later calls.
 * UseDemoCharts hands DemoChart to the sample market.
 */
#include "demo/charts/demorankingchart.h"

#include "demo/charts/gifwriter.h"
#include "demo/demomarket.h"
#include "market/rankings.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <mutex>

namespace ts {

namespace {

// The rank-change chart of week w: the ranks of the ten leading games over eight weeks, one
// coloured line each, drawn up to week `upTo` (0 = only the oldest week, 7 = all).
constexpr int kChartWidth = 760, kChartHeight = 320, kChartWeeks = 8;

// Entry 0 is the background, 1 the grid, 2 the axes, and entries from 3 on colour the lines in
// latest-rank order. The same 14 entries are the GIF palette, so any other colour drawn into a GIF
// frame would come out as the background.
const QVector<QRgb> kChartPalette = {qRgb(255, 255, 255), qRgb(220, 220, 220), qRgb(90, 90, 90),
                                     qRgb(230, 60, 30),   qRgb(30, 110, 220),  qRgb(40, 160, 60),
                                     qRgb(240, 160, 20),  qRgb(150, 60, 190),  qRgb(20, 170, 170),
                                     qRgb(200, 40, 120),  qRgb(120, 90, 40),   qRgb(100, 100, 230),
                                     qRgb(160, 190, 30),  qRgb(0, 0, 0)};

QImage ChartFrame(int w, int upTo, bool smooth) {
    QImage img(kChartWidth, kChartHeight, QImage::Format_RGB32);
    img.fill(kChartPalette[0]);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    const int left = 40, right = kChartWidth - 40, top = 24, bottom = kChartHeight - 24;
    // Columns split 680 pixels into seven steps with integer division: column 0 is at 40, column 1
    // at 40 + 680/7 = 137, and column 7 at 720.
    const auto xOf = [&](int col) { return left + col * (right - left) / (kChartWeeks - 1); };
    const auto yOf = [&](int rank) { return top + rank * (bottom - top) / (kRankingRows - 1); };
    p.setPen(QPen(QColor(kChartPalette[1]), 1));
    for (int r = 0; r < kRankingRows; ++r)
        p.drawLine(left, yOf(r), right, yOf(r));
    for (int c = 0; c < kChartWeeks; ++c)
        p.drawLine(xOf(c), top, xOf(c), bottom);
    p.setPen(QPen(QColor(kChartPalette[2]), 2));
    p.drawLine(left, top, left, bottom);
    p.drawLine(left, bottom, right, bottom);
    // Ranks and weeks are written only where fonts exist (a GUI application); the command line
    // and the tests run without one. Text is not smoothed: the GIF has 16 colours.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont font = p.font();
        font.setPixelSize(12);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        for (int r = 0; r < kRankingRows; ++r)
            p.drawText(QRect(0, yOf(r) - 8, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(r + 1));
        for (int c = 0; c < kChartWeeks; ++c)
            p.drawText(QRect(xOf(c) - 40, bottom + 4, 80, 16), Qt::AlignCenter,
                       c == kChartWeeks - 1 ? QStringLiteral("当周")
                                            : QStringLiteral("%1周前").arg(kChartWeeks - 1 - c));
    }

    // Column c shows week w + (kChartWeeks - 1 - c): the oldest on the left.
    QVector<QVector<int>> rankOf(kChartWeeks, QVector<int>(DemoRankingGameCount(), -1));
    // Games outside a week's top rows keep -1 in that column, which later means no point there.
    for (int c = 0; c < kChartWeeks; ++c) {
        const QVector<int> order = DemoGameOrder(w + kChartWeeks - 1 - c);
        for (int r = 0; r < kRankingRows; ++r)
            rankOf[c][order[r]] = r;
    }
    // Lines follow only the games leading in week w, the rightmost column, so a game that led only
    // in older weeks gets no line.
    const QVector<int> latest = DemoGameOrder(w);
    for (int line = 0; line < kRankingRows; ++line) {
        const int g = latest[line];
        const QColor colour(kChartPalette[3 + line]);
        p.setPen(QPen(colour, 3));
        p.setBrush(colour);
        // upTo 0 draws only the oldest column. The second bound keeps an upTo above 7 from reading
        // past the table.
        for (int c = 0; c <= upTo && c < kChartWeeks; ++c) {
            if (rankOf[c][g] < 0)
                continue;
            const QPoint at(xOf(c), yOf(rankOf[c][g]));
            // A segment joins only two neighbouring columns that both have a rank, so a week out
            // of the top rows leaves a gap in the line.
            if (c > 0 && rankOf[c - 1][g] >= 0)
                p.drawLine(QPoint(xOf(c - 1), yOf(rankOf[c - 1][g])), at);
            p.drawEllipse(at, 4, 4);
        }
    }
    return img;
}

} // namespace

QByteArray DemoChart(int w) {
    // The lock is held while drawing, so two callers asking for the same new week draw it only
    // once.
    static std::mutex mutex;
    static QMap<int, QByteArray> charts;
    std::lock_guard lock(mutex);
    auto it = charts.find(w);
    if (it != charts.end())
        return *it;
    QByteArray bytes;
    // The latest week is a single JPEG at quality 90, drawn smooth with every column shown.
    if (w == 0) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ChartFrame(w, kChartWeeks - 1, true).save(&buffer, "JPG", 90);
    } else {
        QList<QImage> frames;
        // Eight frames reveal one more week each, each shown for 50 hundredths of a second. They
        // are drawn unsmoothed so that every pixel keeps a palette colour.
        for (int upTo = 0; upTo < kChartWeeks; ++upTo)
            frames << ChartFrame(w, upTo, false);
        bytes = WriteAnimatedGif(frames, kChartPalette, 50);
    }
    // Entries are never removed, so each week's bytes stay for the rest of the program.
    charts.insert(w, bytes);
    return bytes;
}

void UseDemoCharts() {
    SetDemoChartDrawer(&DemoChart);
}

} // namespace ts
