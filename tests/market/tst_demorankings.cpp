// The sample market's rankings read back through the reader, its charts decoded, and the GIF
// writer behind its animated charts.

#include "demo/charts/demorankingchart.h"
#include "demo/charts/gifwriter.h"
#include "demo/demomarket.h"
#include "market/rankingfetch.h"
#include "market/rankings.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>

using namespace ts;

namespace {

// The format name the reader detected, and each frame converted to RGB32 so it compares pixel by
// pixel with the RGB32 images the tests build.
struct Decoded {
    QByteArray format;
    QList<QImage> frames;
};

// Reads frames from an in-memory buffer until read() gives a null image. Bytes no reader
// understands leave frames empty.
Decoded decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Decoded out;
    out.format = reader.format();
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        out.frames << frame.convertToFormat(QImage::Format_RGB32);
    return out;
}

} // namespace

class TstDemoRankings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // UseDemoCharts is called before the market starts.
        UseDemoCharts();
        QVERIFY(m_market.start());
    }

    // The week is an index for DemoRankingAddress, with 0 being the latest week. Each row gives
    // whether that address counts as the refused 2013 week and which image format its chart must
    // decode as.
    void weeks_data() {
        QTest::addColumn<int>("week");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArray>("chartFormat");
        QTest::newRow("latest week") << 0 << false << QByteArray("jpeg");
        QTest::newRow("refused 2013 week") << 1 << true << QByteArray("gif");
        QTest::newRow("the readable 2013 week") << 2 << false << QByteArray("gif");
        QTest::newRow("2012 week") << 3 << false << QByteArray("gif");
    }
    void weeks() {
        QFETCH(int, week);
        QFETCH(bool, refused);
        QFETCH(QByteArray, chartFormat);
        const Sites sites = m_market.sites();
        const QString address = DemoRankingAddress(m_market.baseUrl(), week);
        QCOMPARE(IsRefused2013Week(address, sites), refused);

        const RankingReply reply = FetchRankingPage(address, 5000);
        QVERIFY2(reply.ok, qPrintable(reply.failure));
        // Week 0 is read with the latest-week chart form and every other week with the history
        // form.
        const RankingPage page = ReadRankingPage(
            reply.text, week == 0 ? ChartBlockForm::LatestWeek : ChartBlockForm::HistoryWeek);
        QVERIFY(!page.week.isEmpty());
        // Each of the three lists must have exactly kRankingRows rows, numbered from 0 in order.
        // No cell may be empty or contain '<', so markup left over from the page fails here.
        for (const auto* list : {&page.total, &page.currency, &page.equipment}) {
            QCOMPARE(list->size(), kRankingRows);
            for (int r = 0; r < kRankingRows; ++r) {
                QCOMPARE(list->at(r).row, r);
                for (const QString& cell : list->at(r).cells)
                    QVERIFY2(!cell.isEmpty() && !cell.contains(u'<'), qPrintable(cell));
            }
        }
        for (const RankingRowWrite& w : page.equipment)
            QVERIFY(!w.cells[1].contains(u' '));
        // The history: five weeks, one refused 2013 week and the readable one.
        QCOMPARE(page.history.size(), 5);
        // Across the five history weeks, exactly one address counts as refused, and the second
        // entry must be the readable 2013 path under the rankings site.
        int refusedWeeks = 0;
        for (const RankingWeek& w : page.history)
            refusedWeeks += IsRefused2013Week(w.address, sites) ? 1 : 0;
        QCOMPARE(refusedWeeks, 1);
        QCOMPARE(page.history[1].address, sites.rankings + kReadable2013RankingPath);
        QVERIFY(page.chartTitle.endsWith(u' '));
        // The latest page's chart block has only the latest form; history pages only theirs.
        QCOMPARE(RankingChartAddress(reply.text, week == 0 ? ChartBlockForm::HistoryWeek
                                                           : ChartBlockForm::LatestWeek)
                     .isEmpty(),
                 week != 0);

        // Only the latest week's chart address goes to the picture box.
        QCOMPARE(ChartGoesToPictureBox(page.chartAddress), week == 0);
        const RankingReply chart = FetchRankingChart(page.chartAddress, 5000);
        QVERIFY2(chart.ok, qPrintable(chart.failure));
        const Decoded d = decode(chart.bytes);
        QCOMPARE(d.format, chartFormat);
        QVERIFY(!d.frames.isEmpty());
        // A JPEG chart is a single still frame; a GIF chart must be animated, so it needs more
        // than one frame.
        QVERIFY(chartFormat == "jpeg" ? d.frames.size() == 1 : d.frames.size() > 1);
    }

    // Every pixel of every frame comes back as written, also past the points where a reader
    // would widen its codes.
    void gifRoundTrip_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("noise");
        QTest::newRow("one pixel") << 1 << 1 << 1 << false;
        QTest::newRow("odd size, three frames") << 37 << 23 << 3 << false;
        // 300 x 40 is 12000 pixels, enough for the coded data to run past one 255-byte GIF data
        // sub-block.
        QTest::newRow("more than 255 bytes of codes") << 300 << 40 << 2 << false;
        // Random pixels fill the code table (4096 codes) several times over.
        QTest::newRow("noise") << 211 << 157 << 2 << true;
    }
    void gifRoundTrip() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, frames);
        QFETCH(bool, noise);
        // Sixteen distinct colours, the most the writer accepts; gifRefusesWhatItCannotWrite shows
        // that 17 are refused.
        const QVector<QRgb> palette = {
            qRgb(255, 255, 255), qRgb(0, 0, 0),       qRgb(255, 0, 0),    qRgb(0, 255, 0),
            qRgb(0, 0, 255),     qRgb(9, 99, 199),    qRgb(200, 100, 50), qRgb(16, 16, 16),
            qRgb(1, 2, 3),       qRgb(250, 240, 230), qRgb(128, 0, 128),  qRgb(0, 128, 128),
            qRgb(64, 64, 0),     qRgb(0, 64, 64),     qRgb(77, 88, 99),   qRgb(170, 170, 170)};
        QList<QImage> images;
        // A fixed seed makes the noise images the same on every run. Each pixel advances a 32-bit
        // linear congruential step, whose wrap-around comes from quint32.
        quint32 seed = 12345;
        for (int f = 0; f < frames; ++f) {
            QImage img(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    // Noise takes the top 4 bits of the seed, giving an index from 0 to 15.
                    // Otherwise the index is (7x + 3y + 5f) % 16; for example, x=1, y=2, f=1 gives
                    // 18 % 16 = 2.
                    const int i = noise ? int(seed >> 28) : (x * 7 + y * 3 + f * 5) % 16;
                    img.setPixel(x, y, palette[i]);
                }
            images << img;
        }
        // All frames are written with one shared palette and then decoded again.
        const Decoded d = decode(WriteAnimatedGif(images, palette, 10));
        QCOMPARE(d.format, QByteArray("gif"));
        QCOMPARE(d.frames.size(), frames);
        // The decoded frame count must match, and each decoded frame must equal its source image
        // exactly.
        for (int f = 0; f < frames; ++f)
            QCOMPARE(d.frames[f], images[f]);
    }

    // Pictures of every length up to 400 pixels, so that the last code falls on each point
    // where the codes widen: one colour (runs grow by one pixel per code) and random pixels.
    void gifEveryLength() {
        // Four colours; noise takes the seed's top 2 bits (seed >> 30) to index them, and the
        // plain picture is all index 1.
        const QVector<QRgb> palette = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0),
                                       qRgb(0, 0, 255)};
        quint32 seed = 99;
        // Each length from 1 to 400 pixels is encoded as a one-row image in both variants, which
        // makes 800 encodes.
        for (int n = 1; n <= 400; ++n)
            for (bool noise : {false, true}) {
                QImage img(n, 1, QImage::Format_RGB32);
                for (int x = 0; x < n; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    img.setPixel(x, 0, palette[noise ? int(seed >> 30) : 1]);
                }
                const Decoded d = decode(WriteAnimatedGif({img}, palette, 10));
                // The failure message names the length and the variant, so a single failing case
                // can be found among the 800.
                QVERIFY2(
                    d.frames.size() == 1 && d.frames.first() == img,
                    qPrintable(QStringLiteral("%1 pixels%2").arg(n).arg(noise ? " noise" : "")));
            }
    }

    void gifRefusesWhatItCannotWrite() {
        const QImage img(4, 4, QImage::Format_RGB32);
        // No frames, an empty palette and a 17-colour palette each give an empty byte array.
        QVERIFY(WriteAnimatedGif({}, {qRgb(0, 0, 0)}, 10).isEmpty());
        QVERIFY(WriteAnimatedGif({img}, {}, 10).isEmpty());
        QVERIFY(WriteAnimatedGif({img}, QVector<QRgb>(17, qRgb(0, 0, 0)), 10).isEmpty());
    }

private:
    // The market lives as long as the test object, so every slot after initTestCase uses the same
    // one.
    DemoMarket m_market;
};

QTEST_GUILESS_MAIN(TstDemoRankings)
#include "tst_demorankings.moc"
