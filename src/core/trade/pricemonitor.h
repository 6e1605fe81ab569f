#pragma once
// The price monitor: at a chosen interval it reads the first list page of one entry's open
// orders sorted by unit price (a light poll); when the lowest unit price and the lowest price
// lie inside the bands it reads the page in full (a full poll) and, when the lowest unit price
// still lies inside the unit-price band, raises the alarm and stops. Every poll judges the
// current page alone.
//
// PriceMonitor is the state machine behind the button 超级按钮_监控, shared by the window and
// `tallyscope-cli watch`. It owns no widgets: it reports every visible change through signals
// and asks its front end for the catalogue choice, the bands, the interval and the alarm kind
// at the moment it needs them. Polls run as jobs (jobs/job.h); a tick while a poll runs, or
// while the front end's own open-order query runs, is skipped. The timer is injectable.

#include "catalogue/cataloguechoice.h"
#include "jobs/job.h"
#include "trade/cellmarks.h"
#include "trade/openorders.h"
#include "web/sites.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace ts {

// Both bounds exclusive, with a tolerance of 1e-7.
inline constexpr double kBandTolerance = 1e-7;
bool InsideBand(double value, double low, double high);

// The items of 组合框_监控时间 and their periods; "间隔 60 秒监控" is also understood. Any
// other text gives 0 (no timer poll).
QStringList MonitorIntervalItems();
int MonitorPeriodMs(const QString& itemText);
inline const QString kDefaultMonitorInterval = QStringLiteral("间隔 10 秒监控");

// The items of 组合框_报警模式.
inline const QString kAlarmBoxOnly = QStringLiteral("弹窗报警");
inline const QString kAlarmWithSound = QStringLiteral("音乐报警");

// The list page a poll reads: N "20", O "su".
QString MonitorAddress(const Sites& sites, const QString& g, const QString& r, const QString& s,
                       const QString& t);

// The four band boxes as texts (start values: empty, "0", "10000", "0"); empty reads 0.
struct MonitorBandTexts {
    QString unitBelow;                            // 编辑框_单价小于
    QString unitAbove = QStringLiteral("0");      // 编辑框_单价大于
    QString priceBelow = QStringLiteral("10000"); // 编辑框_价格小于
    QString priceAbove = QStringLiteral("0");     // 编辑框_价格大于
};

// Why the bands cannot start a watch: a box whose text is not a number (after full-width
// folding), named in the message. Empty when every box is a number or empty (an empty box keeps
// its meaning).
QString MonitorBandRefusal(const MonitorBandTexts& bands);
// The message of a band box whose text is not a number (shared with the watch list's bands).
QString BandNotNumberMessage(const QString& box, const QString& text);

// The decisions a poll makes on the lowest unit price and the lowest price of a page (texts
// as cut from it). A light poll goes on to the full poll when both lie inside their bands;
// the full poll raises the alarm when the lowest unit price lies inside its band. A page
// read in full once raises the alarm when both hold (what the band replay asks).
bool MonitorLightPollPasses(const QString& lowestUnitPrice, const QString& lowestPrice,
                            const MonitorBandTexts& bands);
bool MonitorFullPollAlarms(const QString& lowestUnitPrice, const MonitorBandTexts& bands);
bool MonitorPageAlarms(const QString& lowestUnitPrice, const QString& lowestPrice,
                       const MonitorBandTexts& bands);

// The checks of the button before a start: a missing choice ("请选择您要监控的游戏名！", ...
// in the order game, product type, region, server), then a product type other than
// "游戏币". The empty text when the monitor may start.
QString MonitorStartRefusal(const CatalogueChoice& choice);
inline constexpr const char16_t* kMonitorCurrencyOnlyMessage = u"价格监控只能选择 游戏币 ！";

// Texts of the button, 透明标签1 and 标签_监控.
inline const QString kStartCaption = QStringLiteral("开始监控");
inline const QString kStopCaption = QStringLiteral("停止监控");

// What one poll read.
struct MonitorPoll {
    int number = 0;    // 1 for the first full poll after a start
    bool full = false; // a full poll (every column) rather than a light one
    bool ok = false;
    QString failure;                // "查询失败：..." when the page could not be read
    QString warning;                // when ok but rows could not be read within the limits
    int unreadableRows = 0;         // those rows, left out of the rows and the prices
    QString lowestUnitPrice;        // as cut from the page; empty for no rows
    QString lowestPrice;            // as cut from the page; empty for no rows
    bool alarm = false;             // the alarm is raised by this poll
    QVector<QStringList> rows;      // the rows as 成交信息_未 shows them
    QStringList prices, unitPrices; // 价格_隐_未, 单价_隐_未 (sorted ascending)
    OpenOrderSummary summary;       // full polls only
    CatalogueChoice choice;         // what the poll read
};

// The alarm's front end: the box (modal where there is a window) and the sound.
class MonitorAlarm {
public:
    virtual ~MonitorAlarm() = default;
    // Starts the sound once, in the background; false when no sound can be played (the box
    // still shows).
    virtual bool startSound() = 0;
    virtual void stopSound() = 0;
    // Shows "发现新目标订单，单价为： " + u under "注意" and returns when it is closed.
    virtual void showBox(const QString& text) = 0;
};

// The poll clock and the alarm's short pause; the default runs on QTimer.
class MonitorTimer {
public:
    virtual ~MonitorTimer() = default;
    virtual void setPeriod(int ms) = 0; // 0: off
    virtual int period() const = 0;
    virtual void singleShot(int ms, std::function<void()> f) = 0;
    std::function<void()> onTick;
};
// Single shots are dropped when context goes.
std::unique_ptr<MonitorTimer> MakeQtMonitorTimer(QObject* context);

class PriceMonitor : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        std::function<CatalogueChoice()> choice;  // the open-order set, read at each poll
        std::function<MonitorBandTexts()> bands;  // read at each test of a band
        std::function<QString()> interval;        // item text of 组合框_监控时间
        std::function<int()> periodMs;            // when set, the period instead of interval
        std::function<QString()> alarmKind;       // item text of 组合框_报警模式
        std::function<bool()> openOrderQueryBusy; // a tick then is skipped
    };
    PriceMonitor(const Sites& sites, Inputs inputs, std::unique_ptr<MonitorTimer> timer,
                 MonitorAlarm* alarm, QObject* parent = nullptr);
    ~PriceMonitor() override;

    bool running() const { return m_caption == kStopCaption; }
    QString caption() const { return m_caption; }     // 超级按钮_监控
    QString modeText() const { return m_mode; }       // 透明标签1
    QString monitorText() const { return m_message; } // 标签_监控
    bool pollRunning() const { return m_pollRunning; }
    MonitorTimer* timer() const { return m_timer.get(); }
    // Replaces the clock (null: the default on QTimer); the old one stops.
    void setTimer(std::unique_ptr<MonitorTimer> timer);
    void setAlarm(MonitorAlarm* alarm) { m_alarm = alarm; }
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }
    int skippedTicks() const { return m_skippedTicks; }

public Q_SLOTS:
    // The button. Returns the refusal shown to the user (empty when it started or stopped).
    QString press();
    void tick(); // the timer

Q_SIGNALS:
    void captionChanged(const QString& caption);
    void modeChanged(const QString& mode);
    void monitorTextChanged(const QString& text);
    // The caption of 状态 and pane 1 of 状态条1.
    void stateText(const QString& text);
    void statusPane(int pane, const QString& text);
    void targetText(const QString& text); // 查询目标_未
    void listsCleared();
    // A poll ended; its rows and hidden lists replace the shown ones.
    void pollFinished(const ts::MonitorPoll& poll);
    // The alarm's last step: mark row 0, column 5 of 成交信息_未 (red on yellow).
    void markCell(int row, int column, quint32 text, quint32 background, bool useBackground);
    // No sound could be played for the alarm.
    void soundUnavailable();
    void stopped(); // the monitor stopped (click or alarm)

private:
    void startPoll(bool full);
    void onPoll(const MonitorPoll& poll, bool first);
    void raiseAlarm(const QString& u, bool first);
    void finishAlarm(const QString& u, bool first);
    void stopByButton();
    void setCaption(const QString& c);
    void setMode(const QString& m);
    void setMessage(const QString& t);

    Sites m_sites;
    Inputs m_in;
    std::unique_ptr<MonitorTimer> m_timer;
    MonitorAlarm* m_alarm;
    QString m_caption = kStartCaption;
    QString m_mode;
    QString m_message;
    bool m_pollRunning = false;
    bool m_alarmPending = false; // between the alarm's first step and its last
    int m_pollCount = 0;
    int m_skippedTicks = 0;
    int m_timeoutMs = 18000;
    quint64 m_generation = 0; // a stop or a new start makes older polls stale
    JobRunner m_jobs{this};
    LatestJob m_poll{m_jobs};
};

} // namespace ts

Q_DECLARE_METATYPE(ts::MonitorPoll)
