// The table of cell marks: COLORREF colours, one mark per cell, the same-colour rule, and the
// colours the list's model answers with and without marks.

#include "gui/trade/cellmarkmodel.h"
#include "tables/reportmodel.h"
#include "tables/sortreportlist.h"

#include <QTest>

using namespace ts;

namespace {
// These are COLORREF values, so the low byte is red and the high byte is blue, as the colorRef
// rows show. kBlack and kWhite also stand in for the list's own text and background colours in
// setRules.
constexpr quint32 kBlack = 0x000000, kWhite = 0xffffff, kBlue = 0xff0000;
} // namespace

class TstCellMarks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is checked in both directions, so the two conversions must agree. For example,
    // 65535 is 0x00FFFF: the red and green bytes are full and blue is zero, which gives yellow.
    void colorRef_data() {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("255 red") << 255u << QColor(255, 0, 0);
        QTest::newRow("65535 yellow") << 65535u << QColor(255, 255, 0);
        QTest::newRow("0xBBGGRR") << 0x00332211u << QColor(0x11, 0x22, 0x33);
    }
    void colorRef() {
        QFETCH(quint32, value);
        QFETCH(QColor, colour);
        QCOMPARE(ColourFromColorRef(value), colour);
        QCOMPARE(ColorRefFromColour(colour), value);
    }

    // Each row marks (1, 2) with the given colours after a red-on-yellow mark there.
    void setRules_data() {
        QTest::addColumn<bool>("markFirst");
        QTest::addColumn<quint32>("text");
        QTest::addColumn<quint32>("background");
        QTest::addColumn<bool>("useBackground");
        // With expected empty, the cell must end with no mark, and the mark count drops to the
        // single untouched one.
        QTest::addColumn<QList<quint32>>("expected"); // text, background; empty: no mark
        QTest::newRow("new mark") << false << 255u << 65535u << true
                                  << QList<quint32>{255u, 65535u};
        QTest::newRow("replaced") << true << kBlue << 65535u << true
                                  << QList<quint32>{kBlue, 65535u};
        // Asking for exactly the list's colours (black on white here) removes an existing mark
        // instead of storing one.
        QTest::newRow("list colours remove it")
            << true << kBlack << kWhite << true << QList<quint32>{};
        // With useBackground false, the stored background is the list background given as the last
        // argument to set, so the expected value is kWhite.
        QTest::newRow("without background: the list's")
            << false << 255u << 65535u << false << QList<quint32>{255u, kWhite};
        QTest::newRow("list colours add nothing")
            << false << kBlack << kWhite << true << QList<quint32>{};
        // Black text on the list's background equals the list colours, so no mark is created even
        // though a yellow background was passed.
        QTest::newRow("list text without background adds nothing")
            << false << kBlack << 65535u << false << QList<quint32>{};
    }
    void setRules() {
        QFETCH(bool, markFirst);
        QFETCH(quint32, text);
        QFETCH(quint32, background);
        QFETCH(bool, useBackground);
        QFETCH(QList<quint32>, expected);
        CellMarks marks;
        // The (0, 0) mark makes the expected count 2 when (1, 2) holds a mark and 1 when it does
        // not.
        marks.set(0, 0, 255, 65535, true, kBlack, kWhite); // another cell, never touched
        if (markFirst)
            marks.set(1, 2, 255, 65535, true, kBlack, kWhite);
        marks.set(1, 2, text, background, useBackground, kBlack, kWhite);
        const CellMark* m = marks.find(1, 2);
        if (expected.isEmpty()) {
            QVERIFY(!m);
        } else {
            QVERIFY(m);
            QCOMPARE((QList<quint32>{m->text, m->background}), expected);
        }
        QVERIFY(marks.find(0, 0));
        QCOMPARE(marks.marks().size(), expected.isEmpty() ? 1 : 2);
    }

    // Marked cell in its colours, every other cell black on the list's background while a
    // mark exists, nothing after clearing; the mark keeps its place through a re-sort and a
    // refill of the list.
    void modelColours() {
        ReportModel list({{"序号", 40}, {"价格", 60}});
        CellMarkModel marks;
        marks.setSourceModel(&list);
        // These are the colours that every unmarked cell reports once any mark exists.
        marks.setListColours(Qt::black, QColor(250, 250, 250));
        list.appendRow({"1", "5.00元"});
        list.appendRow({"2", "3.00元"});
        auto fg = [&](int r, int c) { return marks.data(marks.index(r, c), Qt::ForegroundRole); };
        auto bg = [&](int r, int c) { return marks.data(marks.index(r, c), Qt::BackgroundRole); };
        // With no marks, both roles are invalid variants, so the view keeps its own colours.
        QVERIFY(!fg(0, 1).isValid() && !bg(0, 1).isValid());

        // The alarm colours come back as red text on yellow.
        marks.setCellColour(0, 1, kAlarmTextColour, kAlarmBackgroundColour, true);
        QCOMPARE(fg(0, 1).value<QColor>(), QColor(Qt::red));
        QCOMPARE(bg(0, 1).value<QColor>(), QColor(Qt::yellow));
        for (const auto& [r, c] : QList<QPair<int, int>>{{0, 0}, {1, 0}, {1, 1}}) {
            QCOMPARE(fg(r, c).value<QColor>(), QColor(Qt::black));
            QCOMPARE(bg(r, c).value<QColor>(), QColor(250, 250, 250));
        }

        // After sorting by number, row 0 holds 3.00元 and is still yellow. The mark is tied to the
        // position (0, 1), not to the row's content, and the refill below keeps it there too.
        SortReportList(list, 1, SortNumber);
        QCOMPARE(list.text(0, 1), QStringLiteral("3.00元"));
        QCOMPARE(bg(0, 1).value<QColor>(), QColor(Qt::yellow));
        list.clear();
        list.appendRow({"1", "9.00元"});
        QCOMPARE(bg(0, 1).value<QColor>(), QColor(Qt::yellow));

        // After clearing, even an unmarked cell such as (0, 0), which was black a moment ago, goes
        // back to invalid.
        marks.clearCellColours();
        QVERIFY(!fg(0, 1).isValid() && !bg(0, 1).isValid());
        QVERIFY(!fg(0, 0).isValid());
    }
};

QTEST_MAIN(TstCellMarks)
#include "tst_cellmarks.moc"
