// The skin: applying and tinting the theme, the tint limits and the sliders, unreadable skin
// data, readable text at every tint, the random start-up tint and the sixth tab's texts.

#include "gui/shell/mainwindow.h"
#include "gui/shell/panestatusbar.h"
#include "gui/shell/skin.h"
#include "gui/shell/skintheme.h"
#include "waitfor.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <climits>
#include <memory>

using namespace ts;
using ts::gui::ApplySkin;
using ts::gui::CarriedSkinData;
using ts::gui::CurrentSkinStats;

namespace {

// A theme whose text nearly vanishes into its backgrounds, light and dark ones.
const QByteArray kHarshSkin = "TSSKIN 1\r\n"
                              "window=#7f8a99\r\nwindow_text=#7f8a99\r\n"
                              "base=#ffffff\r\nalternate_base=#f0e0d0\r\ntext=#f0f0f0\r\n"
                              "placeholder_text=#ffffff\r\n"
                              "button=#3050a0\r\nbutton_text=#203070\r\n"
                              "highlight=#ffd000\r\nhighlighted_text=#ffffff\r\n"
                              "tooltip_base=#202020\r\ntooltip_text=#303030\r\n"
                              "link=#e0e0ff\r\nlink_visited=#101010\r\n";

// Parses the theme data shipped with the program. On failure it falls back to a
// default-constructed theme, although initTestCase already requires the data to parse.
SkinTheme carriedTheme() {
    const auto theme = ParseSkinTheme(CarriedSkinData());
    return theme ? *theme : SkinTheme{};
}

// Builds the palette a tint should give, from the carried theme. Tests compare the application
// palette with it colour by colour.
QPalette expectedPalette(int hue, int saturation) {
    return SkinPalette(TintTheme(carriedTheme(), hue, saturation));
}

// Checks every role in every colour group, so a difference in any single group and role makes the
// palettes unequal.
bool samePalette(const QPalette& a, const QPalette& b) {
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = static_cast<QPalette::ColorGroup>(group);
            const auto r = static_cast<QPalette::ColorRole>(role);
            if (a.color(g, r) != b.color(g, r))
                return false;
        }
    return true;
}

// Returns null when the window has no slider with that object name.
QSlider* slider(MainWindow& w, const char* name) {
    return w.findChild<QSlider*>(QString::fromUtf8(name));
}

// Unreadable skin data: the bytes and a piece of the message that names the fault.
void addUnreadableRows() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("fault");
    // The rows below are made by text replacement in the carried data. They depend on it
    // containing the lines base=#fbfcfd, button= and link_visited=: replacing an absent string
    // leaves the data unchanged, and that row would then parse.
    const QByteArray good = CarriedSkinData();
    QTest::newRow("empty") << QByteArray() << QStringLiteral("为空");
    QTest::newRow("wrong header") << QByteArray(good).replace("TSSKIN 1", "TSSKIN 2")
                                  << QStringLiteral("开头不是 TSSKIN 1");
    QTest::newRow("another program's bytes")
        << QByteArray(".SHE\x00\x01\x02\xff\xfe", 9) << QStringLiteral("开头不是");
    QTest::newRow("bad colour") << QByteArray(good).replace("base=#fbfcfd", "base=#fbfcfz")
                                << QStringLiteral("颜色无效：#fbfcfz");
    QTest::newRow("signed hex") << QByteArray(good).replace("base=#fbfcfd", "base=#+fbfcf")
                                << QStringLiteral("颜色无效");
    // The cut falls 10 bytes past the start of "button=", which is the 7-byte key plus 3 bytes.
    // Going by the expected message, those 3 bytes are "#e1", so the line ends inside its colour.
    QTest::newRow("truncated in a line")
        << good.left(good.indexOf("button=") + 10) << QStringLiteral("颜色无效：#e1");
    // The cut falls right before the button line, so the data ends cleanly and only the missing
    // key can be reported.
    QTest::newRow("truncated at a line end")
        << good.left(good.indexOf("button=")) << QStringLiteral("缺少 button");
    QTest::newRow("unknown colour name")
        << QByteArray(good).replace("link_visited=", "link_visitd=")
        << QStringLiteral("颜色名未知：link_visitd");
    QTest::newRow("repeated colour") << good + "text=#000000\n" << QStringLiteral("颜色重复：text");
    QTest::newRow("line without a value") << good + "\x01\x02 nothing here\n"
                                          << QStringLiteral("无法识别：?? nothing here");
    // The carried data plus kMaxSkinBytes more bytes is over the limit by the carried data's size.
    QTest::newRow("huge") << good + QByteArray(kMaxSkinBytes, '#') << QStringLiteral("过大");
}

} // namespace

class TstSkin : public QObject {
    Q_OBJECT

    QPalette m_systemPalette;
    // Style name taken before any skin is applied. A failed apply must leave the style as it was.
    QString m_systemStyle;
    QTemporaryDir m_runDir;

    std::unique_ptr<MainWindow> makeWindow() {
        return std::make_unique<MainWindow>(ts::Sites{}, m_runDir.path());
    }

private Q_SLOTS:
    // Records the look before any test applies a skin. It relies on the slots running in
    // declaration order, so the first test below still sees the system palette and style.
    void initTestCase() {
        QVERIFY(m_runDir.isValid());
        m_systemPalette = QApplication::palette();
        m_systemStyle = QApplication::style()->name();
        QVERIFY(ParseSkinTheme(CarriedSkinData()).has_value());
    }

    // Runs first: nothing has given the application a skin yet.
    void unreadableSkinKeepsSystemLook_data() { addUnreadableRows(); }
    void unreadableSkinKeepsSystemLook() {
        QFETCH(QByteArray, data);
        QFETCH(QString, fault);
        const gui::SkinStats before = CurrentSkinStats();
        // 40 and 30 are in-range tint values, so only the data can cause the failure. The problem
        // comes back as a returned message.
        const QString problem = ApplySkin(data, 40, 30);
        QVERIFY2(problem.startsWith(QStringLiteral("皮肤数据无法读取")), qPrintable(problem));
        QVERIFY2(problem.contains(fault), qPrintable(problem));
        QVERIFY(problem.size() < 120); // fits the status bar, also for huge or binary data
        QVERIFY(samePalette(QApplication::palette(), m_systemPalette));
        QCOMPARE(QApplication::style()->name(), m_systemStyle);
        // Attaches and tints stay unchanged: the data is rejected before the skin is attached or
        // tinted.
        QCOMPARE(CurrentSkinStats().attaches, before.attaches);
        QCOMPARE(CurrentSkinStats().tints, before.tints);
    }

    void unreadableSkinReportedOnceInStatusBar_data() { addUnreadableRows(); }
    void unreadableSkinReportedOnceInStatusBar() {
        QFETCH(QByteArray, data);
        QFETCH(QString, fault);
        auto w = makeWindow();
        // The window applies the carried skin while it is built, and a readable skin leaves pane 0
        // empty.
        QCOMPARE(w->paneStatusBar()->paneText(0), QString()); // the carried skin is fine
        const QPalette look = QApplication::palette();
        w->setSkinData(data);
        // Each slider move tries the unreadable data again, yet the report must appear once in
        // pane 0 and not be added again on each move.
        slider(*w, "滑块条1")->setValue(10);
        slider(*w, "滑块条2")->setValue(20);
        const QString text = w->paneStatusBar()->paneText(0);
        QCOMPARE(text.count(QStringLiteral("皮肤数据无法读取")), 1);
        QVERIFY2(text.contains(fault), qPrintable(text));
        QVERIFY(samePalette(QApplication::palette(), look));

        // The next move tries again: with readable data the tint is there and the report goes.
        w->setSkinData(CarriedSkinData());
        // Slider 2 maps position p to hue -2p, so 30 gives -60 with saturation 0. Slider 1 was
        // moved to 10 earlier, but the expected tint shows that the latest move alone sets the
        // hue.
        slider(*w, "滑块条2")->setValue(30);
        QVERIFY(samePalette(QApplication::palette(), expectedPalette(-60, 0)));
        QCOMPARE(w->paneStatusBar()->paneText(0), QString());
    }

    // Where each caller's hue and saturation end up: what the tint was given and the
    // application's palette.
    void tintLimits_data() {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<int>("a"); // hue, or the slider's position
        QTest::addColumn<int>("b"); // saturation
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        // ApplySkin clamps hue to -180..180 and saturation to -100..100. TintSkin passes both on
        // unchanged. Slider 1 gives hue 2p and slider 2 gives -2p, for example 45 gives 90 or -90.
        QTest::newRow("apply: in range") << "apply" << 45 << -30 << 45 << -30;
        QTest::newRow("apply: hue 200") << "apply" << 200 << 0 << 180 << 0;
        QTest::newRow("apply: hue -200") << "apply" << -200 << 0 << -180 << 0;
        QTest::newRow("apply: start-up saturation 150") << "apply" << 90 << 150 << 90 << 100;
        QTest::newRow("apply: saturation -150") << "apply" << 0 << -150 << 0 << -100;
        // Even the int limits must land exactly on the clamp bounds.
        QTest::newRow("apply: int limits high") << "apply" << INT_MAX << INT_MAX << 180 << 100;
        QTest::newRow("apply: int limits low") << "apply" << INT_MIN << INT_MIN << -180 << -100;
        QTest::newRow("tint: passed on as given") << "tint" << 200 << 150 << 200 << 150;
        QTest::newRow("tint: below the limits") << "tint" << -700 << -300 << -700 << -300;
        QTest::newRow("slider1 at 45") << "slider1" << 45 << 0 << 90 << 0;
        QTest::newRow("slider1 at its end") << "slider1" << 90 << 0 << 180 << 0;
        // setValue(500) is held at the slider's maximum of 90, which gives hue 180.
        QTest::newRow("slider1 past its end") << "slider1" << 500 << 0 << 180 << 0;
        QTest::newRow("slider2 at 45") << "slider2" << 45 << 0 << -90 << 0;
        QTest::newRow("slider2 at its end") << "slider2" << 90 << 0 << -180 << 0;
    }
    void tintLimits() {
        QFETCH(QString, caller);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, hue);
        QFETCH(int, saturation);
        auto w = makeWindow();
        if (caller == QStringLiteral("apply")) {
            QCOMPARE(ApplySkin(CarriedSkinData(), a, b), QString());
        } else if (caller == QStringLiteral("tint")) {
            QCOMPARE(gui::TintSkin(a, b), QString());
        } else {
            QSlider* s = slider(*w, caller == QStringLiteral("slider1") ? "滑块条1" : "滑块条2");
            s->setValue(a);
        }
        // lastTint records the values the tint received after the caller's mapping or clamping.
        // The palette is then checked against the same values.
        QCOMPARE(CurrentSkinStats().lastTint, (SkinTint{hue, saturation}));
        QVERIFY(samePalette(QApplication::palette(), expectedPalette(hue, saturation)));
        // Every applied tint leaves the application on the Fusion style, compared without regard
        // to case.
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    }

    void slidersSetUpOnceAndAttachEveryMove() {
        auto w = makeWindow();
        const gui::SkinStats before = CurrentSkinStats();
        slider(*w, "滑块条1")->setValue(5);
        slider(*w, "滑块条1")->setValue(6);
        const gui::SkinStats after = CurrentSkinStats();
        // setups is compared as a total, not a difference. Earlier tests have already applied
        // skins, so the setup must have run once for the whole process, while each move attaches
        // and tints again.
        QCOMPARE(after.setups, 1);
        QCOMPARE(after.attaches - before.attaches, 2);
        QCOMPARE(after.tints - before.tints, 2);
    }

    void windowsGetTheTint() {
        // This dialog exists before the tint, so it gets the new look only through its event
        // queue. That is why it is checked with waitFor.
        QDialog earlier;
        QCOMPARE(ApplySkin(CarriedSkinData(), 120, 60), QString());
        const QPalette tinted = expectedPalette(120, 60);
        // Guard: the tinted window colour differs from the untinted one, so the equalities below
        // cannot pass by chance.
        QVERIFY(tinted.color(QPalette::Window) != carriedTheme().colour(SkinRole::Window));
        QDialog later;
        // A new window has the look at once; open ones get it through their event queue.
        QCOMPARE(later.palette().color(QPalette::Window), tinted.color(QPalette::Window));
        QVERIFY(tstest::waitFor([&] {
            return earlier.palette().color(QPalette::Window) == tinted.color(QPalette::Window);
        }));
        for (QWidget* window : {static_cast<QWidget*>(&earlier), static_cast<QWidget*>(&later)})
            QCOMPARE(window->palette().color(QPalette::Highlight),
                     tinted.color(QPalette::Highlight));
        // The tooltip palette is set separately from the widgets' palettes, so it is checked on
        // its own.
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase),
                 tinted.color(QPalette::ToolTipBase));

        // Tints do not add up: the same tint again gives the same look.
        QCOMPARE(gui::TintSkin(-50, 20), QString());
        QCOMPARE(gui::TintSkin(120, 60), QString());
        QDialog again;
        QCOMPARE(again.palette().color(QPalette::Window), tinted.color(QPalette::Window));
    }

    void tintColour_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("no tint") << QColor(0x4a, 0x78, 0xa8) << 0 << 0 << QColor(0x4a, 0x78, 0xa8);
        // Hue turns in degrees: pure red turned 120 becomes pure green, and turned -120 becomes
        // pure blue.
        QTest::newRow("red turned 120") << QColor(255, 0, 0) << 120 << 0 << QColor(0, 255, 0);
        QTest::newRow("red turned -120") << QColor(255, 0, 0) << -120 << 0 << QColor(0, 0, 255);
        QTest::newRow("whole turns drop out")
            << QColor(0x4a, 0x78, 0xa8) << 720 << 0 << QColor(0x4a, 0x78, 0xa8);
        // Turns are taken modulo 360, so -540 acts as 180 and red becomes cyan.
        QTest::newRow("-540 is 180") << QColor(255, 0, 0) << -540 << 0 << QColor(0, 255, 255);
        QTest::newRow("grey stays grey")
            << QColor(128, 128, 128) << 90 << 100 << QColor(128, 128, 128);
        QTest::newRow("saturation -100 greys, lightness kept")
            << QColor(200, 100, 100) << 0 << -100 << QColor(150, 150, 150);
        QTest::newRow("saturation 50 raises halfway to 0.5")
            << QColor(160, 96, 96) << 0 << 50 << QColor(176, 80, 80);
        // (160,96,96) has lightness about 0.5 and saturation 64/254, about 0.25. Raising it to 0.5
        // at the same lightness spreads the channels to about 128±64, which gives (192,64,64). At
        // 50 it goes halfway, to about 0.38, which gives (176,80,80).
        QTest::newRow("saturation 100 raises to 0.5")
            << QColor(160, 96, 96) << 0 << 100 << QColor(192, 64, 64);
        QTest::newRow("saturation beyond 100 as 100")
            << QColor(160, 96, 96) << 0 << 400 << QColor(192, 64, 64);
        // Positive values only raise saturation toward 0.5. Red already has saturation 1, so it is
        // left as it is.
        QTest::newRow("more saturated than 0.5 kept")
            << QColor(255, 0, 0) << 0 << 100 << QColor(255, 0, 0);
        QTest::newRow("saturation below -100 as -100")
            << QColor(200, 100, 100) << 0 << -400 << QColor(150, 150, 150);
    }
    void tintColour() {
        QFETCH(QColor, colour);
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(QColor, expected);
        const QColor got = TintColour(colour, hue, saturation);
        // One step per channel is allowed for rounding between colour models.
        const auto near = [](int x, int y) { return std::abs(x - y) <= 1; };
        QVERIFY2(near(got.red(), expected.red()) && near(got.green(), expected.green()) &&
                     near(got.blue(), expected.blue()),
                 qPrintable(got.name() + QStringLiteral(" != ") + expected.name()));
    }

    // Every text/background pair of the palette keeps a contrast ratio of 4.5 at every tint
    // the limits allow.
    void textReadableAtEveryTint_data() {
        QTest::addColumn<QByteArray>("skin");
        QTest::newRow("carried theme") << CarriedSkinData();
        QTest::newRow("harsh theme") << kHarshSkin;
    }
    void textReadableAtEveryTint() {
        QFETCH(QByteArray, skin);
        QString error;
        const auto theme = ParseSkinTheme(skin, &error);
        QVERIFY2(theme, qPrintable(error));
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
            {QPalette::WindowText, QPalette::Window},
            {QPalette::Text, QPalette::Base},
            {QPalette::Text, QPalette::AlternateBase},
            {QPalette::ButtonText, QPalette::Button},
            {QPalette::HighlightedText, QPalette::Highlight},
            {QPalette::ToolTipText, QPalette::ToolTipBase},
            {QPalette::PlaceholderText, QPalette::Base},
            {QPalette::Link, QPalette::Base},
        };
        // Starts at 21, the ratio of black on white and the highest possible, so the first pair
        // checked already lowers it.
        double worst = 21;
        QString where;
        // Sweeps all 361 × 201 tints within the limits, with the 8 pairs at each one.
        for (int hue = -180; hue <= 180; ++hue) {
            for (int saturation = -100; saturation <= 100; ++saturation) {
                const QPalette p = SkinPalette(TintTheme(*theme, hue, saturation));
                // In the harsh theme window_text equals window, a ratio of 1 as the contrast test
                // shows. That row can pass only if SkinPalette changes the colours it is given.
                for (const auto& [fg, bg] : pairs) {
                    const double ratio = ContrastRatio(p.color(fg), p.color(bg));
                    if (ratio < worst) {
                        worst = ratio;
                        where = QStringLiteral("hue %1 saturation %2: %3 on %4")
                                    .arg(hue)
                                    .arg(saturation)
                                    .arg(p.color(fg).name(), p.color(bg).name());
                    }
                }
            }
        }
        QVERIFY2(worst >= kMinSkinContrast,
                 qPrintable(QStringLiteral("%1 at %2").arg(worst).arg(where)));
    }

    void contrastRatio_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // The ratio runs from 1 for equal colours to 21 for black on white and is the same in
        // either order. Each value is checked to within 0.01.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x4a, 0x78, 0xa8) << QColor(0x4a, 0x78, 0xa8) << 1.0;
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("order does not matter")
            << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
    }
    void contrastRatio() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(std::abs(ContrastRatio(a, b) - ratio) < 0.01,
                 qPrintable(QString::number(ContrastRatio(a, b))));
    }

    void readableDescriptions_data() {
        QTest::addColumn<QByteArray>("data");
        const QByteArray good = CarriedSkinData();
        QTest::newRow("carried") << good;
        QTest::newRow("CR LF, blanks, comments, upper case")
            << QByteArray(good)
                   .replace("\n", "\r\n")
                   .replace("window=#eceff3", "  window =  #ECEFF3 ")
                   .replace("\r\ntext=", "\r\n# note\r\n\r\ntext=");
        // trimmed() removes the final line break, so the last line ends at the end of the data.
        QTest::newRow("no line break at the end") << good.trimmed();
        QTest::newRow("keys in another order") << kHarshSkin;
    }
    void readableDescriptions() {
        QFETCH(QByteArray, data);
        QString error;
        const auto theme = ParseSkinTheme(data, &error);
        QVERIFY2(theme, qPrintable(error));
        // Every colour that is parsed must be valid and fully opaque.
        for (const QColor& c : theme->colours)
            QVERIFY(c.isValid() && c.alpha() == 255);
    }

    void startupTintDraws() {
        // Every value 0 to 180 can come up, nothing outside; hue first, then saturation.
        QRandomGenerator random(20261212);
        int lowest = INT_MAX;
        int highest = INT_MIN;
        for (int i = 0; i < 5000; ++i) {
            const SkinTint t = DrawStartupTint(random);
            lowest = std::min({lowest, t.hue, t.saturation});
            highest = std::max({highest, t.hue, t.saturation});
        }
        QCOMPARE(lowest, 0);
        QCOMPARE(highest, 180);
        QRandomGenerator first(7);
        QRandomGenerator same(7);
        // One draw takes two values of bounded(181) from the generator, hue first and then
        // saturation. A generator seeded the same way must reproduce them.
        QCOMPARE(DrawStartupTint(first),
                 (SkinTint{int(same.bounded(181)), int(same.bounded(181))}));
        QRandomGenerator one(1);
        QRandomGenerator two(2);
        QVERIFY(DrawStartupTint(one) != DrawStartupTint(two));
    }

    void startsShowDifferentTints() {
        // Four starts all alike would need the same of 181 x 101 tints four times in a row.
        QList<SkinTint> tints;
        for (int i = 0; i < 4; ++i) {
            const int attaches = CurrentSkinStats().attaches;
            auto w = makeWindow();
            // Building a window attaches the skin exactly once, with a freshly drawn tint.
            QCOMPARE(CurrentSkinStats().attaches, attaches + 1);
            const SkinTint t = CurrentSkinStats().lastTint;
            QVERIFY(t.hue >= 0 && t.hue <= 180);
            // Saturation is drawn from 0..180 but is at most 100 here, because ApplySkin clamps
            // it. The start-up row of tintLimits shows the same clamp.
            QVERIFY(t.saturation >= 0 && t.saturation <= 100);
            QVERIFY(samePalette(QApplication::palette(), expectedPalette(t.hue, t.saturation)));
            tints << t;
        }
        // Passes when at least one of the four tints differs from the first.
        QVERIFY(tints.count(tints.first()) < tints.size());
    }

    void sixthTabTexts() {
        auto w = makeWindow();
        const QStringList about =
            w->findChild<QLabel*>(QStringLiteral("标签38"))->text().split(QLatin1Char('\n'));
        const QStringList expected{"Orvenhal Tallyscope v1.000", "1）成交量信息查询",
                                   "2）计算最小单价总价",        "3）成交量统计",
                                   "4）未交易信息查询",          "5）支持价格监控低价报警",
                                   "6）游戏交易排行榜",          "7）游戏交易行情",
                                   "8）17173新游戏交易行情",     "9）一键查询5173所有游戏交易量",
                                   "10）单独日期查询",           "Orvenhal网"};
        QCOMPARE(about, expected);

        const QString usage = w->findChild<QLabel*>(QStringLiteral("标签39"))->text();
        QVERIFY(usage.startsWith(QStringLiteral("使用说明：")));
        // Each numbered mark must occur once and after the one before it. Because the text starts
        // with 使用说明：, starting the comparison at 0 cannot wrongly reject ①.
        const QString marks = QStringLiteral("①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮");
        qsizetype at = 0;
        for (const QChar mark : marks) {
            QCOMPARE(usage.count(mark), 1);
            const qsizetype next = usage.indexOf(mark);
            QVERIFY2(next > at, qPrintable(QString(mark)));
            at = next;
        }
    }

    void sixthTabTidyAtDefaultSize() {
        auto w = makeWindow();
        // 1000 × 640 is the size the test treats as default. The sixth tab is selected before
        // show, so the first layout already places its labels.
        w->resize(1000, 640);
        auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("选择夹1"));
        tabs->setCurrentIndex(5);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* about = w->findChild<QLabel*>(QStringLiteral("标签38"));
        auto* usage = w->findChild<QLabel*>(QStringLiteral("标签39"));
        QWidget* page = tabs->currentWidget();
        // Both texts whole on the page, nothing to scroll, the sliders usable.
        for (QLabel* label : {about, usage}) {
            const QRect shown(label->mapTo(page, QPoint(0, 0)), label->size());
            QVERIFY2(page->rect().contains(shown), qPrintable(label->objectName()));
            // A word-wrapping label needs the height for its current width. Other labels need
            // their size hint, in width as well.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                 : label->sizeHint().height();
            QVERIFY2(label->height() >= needed, qPrintable(label->objectName()));
            if (!label->wordWrap())
                QVERIFY(label->width() >= label->sizeHint().width());
        }
        // Any scroll area on the page must have nothing to scroll.
        for (auto* area : page->findChildren<QScrollArea*>())
            QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        for (const char* name : {"滑块条1", "滑块条2"}) {
            QSlider* s = slider(*w, name);
            QVERIFY(s->isEnabled() && s->isVisible());
            QCOMPARE(s->minimum(), 0);
            // Range 0..90 matches the tint mapping, which doubles it to at most 180.
            QCOMPARE(s->maximum(), 90);
        }
    }
};

// Creates the application and runs the slots in order. initTestCase depends on that order.
QTEST_MAIN(TstSkin)
#include "tst_skin.moc"
