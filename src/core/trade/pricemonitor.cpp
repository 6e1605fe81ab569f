/*
 * Watches one game-currency list page for a new order inside the price bands. press checks the
 * catalogue choice and the bands and starts a watch. Each poll runs as a job through
 * RunMonitorPoll, onPoll takes its result, and a timer then starts further polls through tick. A
 * poll reads the 20-row page as currency orders (the light poll) and runs the full open-order
 * query only when both the lowest unit price and the lowest price lie inside their bands; the
 * first poll of a watch runs the full query alone. A full poll whose lowest unit price lies in the
 * unit band raises the alarm, which ends the watch, and a generation counter drops results of a
 * watch that was stopped or restarted.
 */
#include "trade/pricemonitor.h"

#include "tables/sortreportlist.h"
#include "trade/completedtrades.h"
#include "trade/listpage.h"
#include "trade/openorderquery.h"
#include "web/textrules.h"

#include <QTimer>

namespace ts {

namespace {

const QString kWatchingText = QStringLiteral("正在监控信息中...");
const QString kStoppedText = QStringLiteral("已停止监控信息...");
const QString kRunningStatus = QStringLiteral("正在监控信息！");
const QString kStoppedStatus = QStringLiteral("停止监控信息！");
const QString kFoundStatus = QStringLiteral("发现新订单！");
const QString kFoundLabel = QStringLiteral("发现新订单单价： ");
const QString kAlarmBoxText = QStringLiteral("发现新目标订单，单价为： ");
constexpr int kAlarmPauseMs = 500;

// Band texts as numbers: the "above" texts are the lower bounds and the "below" texts the upper
// ones.
struct Bands {
    double unitLow, unitHigh, priceLow, priceHigh;
    explicit Bands(const MonitorBandTexts& t)
        : unitLow(TextToNumber(t.unitAbove)), unitHigh(TextToNumber(t.unitBelow)),
          priceLow(TextToNumber(t.priceAbove)), priceHigh(TextToNumber(t.priceBelow)) {}
};

// Reorders the texts by SortOrder's number ranking, so element 0 is the lowest value; an empty
// list stays empty.
QStringList sortedNumbers(const QStringList& texts) {
    QStringList out;
    for (int i : SortOrder(texts, SortNumber))
        out << texts[i];
    return out;
}

// One poll on the calling thread: the light poll and, when both bands hold, the full poll
// (or the full poll alone). False when it was cancelled.
bool RunMonitorPoll(const Sites& sites, const CatalogueChoice& choice,
                    const MonitorBandTexts& bandTexts, bool fullOnly, int timeoutMs,
                    const std::atomic_bool* cancel, MonitorPoll* poll) {
    // Both polls use the same address: 20 rows with the "su" code, which the sort items give to
    // unit price from low to high.
    const QString address =
        MonitorAddress(sites, choice.gameId, choice.regionId, choice.serverId, choice.typeId);
    poll->choice = choice;
    if (!fullOnly) {
        const ListPageFetch page = FetchListPage(sites, address, timeoutMs, cancel);
        if (page.cancelled)
            return false;
        // A failed fetch leaves ok false; the reading below is skipped, and the poll ends without
        // orders.
        poll->failure = page.failure;
        poll->ok = page.failure.isEmpty();
        // Whatever the product type: pieces with the buy button, read as currency orders
        // under the page limits; the rows hold only their number.
        const OpenOrderReader reader(sites, kCurrencyTypeName);
        OpenOrders orders;
        orders.currency = true;
        if (poll->ok && !ReadOpenOrders(reader, page.text, orders, cancel))
            return false;
        // Over-limits discards every row read so far, so neither rows nor prices reach the poll.
        if (orders.overLimits) {
            poll->ok = false;
            poll->failure = PageOverLimitsFailure();
            orders = OpenOrders();
        } else if (orders.unreadableRows > 0) {
            poll->unreadableRows = orders.unreadableRows;
            poll->warning = UnreadableRowsWarning(orders.unreadableRows);
        }
        for (int i = 1; i <= orders.rows.size(); ++i) {
            QStringList cells(OrderColumnCount, QString());
            cells[OrderNumber] = QString::number(i);
            poll->rows.append(cells);
        }
        poll->prices = sortedNumbers(orders.prices);
        poll->unitPrices = sortedNumbers(orders.unitPrices);
        // value(0) gives an empty text when no order was read.
        poll->lowestUnitPrice = poll->unitPrices.value(0);
        poll->lowestPrice = poll->prices.value(0);
        // A page that could not be read, or not within the page limits, holds no order: it
        // never sets off the alarm.
        if (!poll->ok ||
            !MonitorLightPollPasses(poll->lowestUnitPrice, poll->lowestPrice, bandTexts))
            return true;
    }

    OpenOrderQuery query;
    query.sites = sites;
    query.address = address;
    query.productTypeName = choice.typeName;
    query.timeoutMs = timeoutMs;
    // The full poll fetches the page again, this time read by the reader for the chosen product
    // type.
    const OpenOrderOutcome out = RunOpenOrderQuery(query, cancel);
    if (out.cancelled)
        return false;
    poll->full = true;
    poll->ok = out.ok;
    poll->failure = out.failure;
    poll->warning = out.warning;
    poll->unreadableRows = out.orders.unreadableRows;
    poll->rows = out.orders.rows;
    poll->prices = sortedNumbers(out.orders.prices);
    poll->unitPrices = sortedNumbers(out.orders.unitPrices);
    poll->summary = out.summary;
    poll->lowestUnitPrice = poll->unitPrices.value(0);
    poll->lowestPrice = poll->prices.value(0);
    // The full poll tests the unit-price band only; a page that failed, also one over the page
    // limits, holds no order. Rows left out as unreadable do not stop the alarm: the order
    // found was read in full.
    poll->alarm = out.ok && MonitorFullPollAlarms(poll->lowestUnitPrice, bandTexts);
    return true;
}

class QtMonitorTimer : public MonitorTimer {
public:
    // The timeout handler calls onTick only when it is set, so clearing onTick detaches the timer
    // from its owner without disconnecting it.
    explicit QtMonitorTimer(QObject* context) : m_context(context) {
        m_timer.setObjectName(QStringLiteral("监控刷新时间"));
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (onTick)
                onTick();
        });
    }
    // A period of zero or less stops the timer; a positive one restarts it with that interval.
    void setPeriod(int ms) override {
        m_period = ms;
        if (ms > 0)
            m_timer.start(ms);
        else
            m_timer.stop();
    }
    int period() const override { return m_period; }
    // QTimer::singleShot with a context object drops the call if the context is destroyed first.
    void singleShot(int ms, std::function<void()> f) override {
        QTimer::singleShot(ms, m_context, std::move(f));
    }

private:
    QObject* m_context; // the single shots end with it
    QTimer m_timer;     // no parent: this object owns it
    int m_period = 0;
};

} // namespace

// Blank or all-blank boxes pass; the first box, in the order listed, whose text is not a number
// gives the message naming that box and its text.
QString MonitorBandRefusal(const MonitorBandTexts& bands) {
    const std::pair<QString, QString> boxes[] = {{QStringLiteral("单价小于"), bands.unitBelow},
                                                 {QStringLiteral("单价大于"), bands.unitAbove},
                                                 {QStringLiteral("价格小于"), bands.priceBelow},
                                                 {QStringLiteral("价格大于"), bands.priceAbove}};
    for (const auto& [box, text] : boxes)
        if (!text.trimmed().isEmpty() && !IsNumberText(text))
            return BandNotNumberMessage(box, text);
    return {};
}

QString BandNotNumberMessage(const QString& box, const QString& text) {
    return QStringLiteral("“%1”中的“%2”不是一个数，请填写一个数或留空。").arg(box, text);
}

bool MonitorLightPollPasses(const QString& lowestUnitPrice, const QString& lowestPrice,
                            const MonitorBandTexts& bandTexts) {
    const Bands bands(bandTexts);
    return InsideBand(TextToNumber(lowestUnitPrice), bands.unitLow, bands.unitHigh) &&
           InsideBand(TextToNumber(lowestPrice), bands.priceLow, bands.priceHigh);
}

bool MonitorFullPollAlarms(const QString& lowestUnitPrice, const MonitorBandTexts& bandTexts) {
    const Bands bands(bandTexts);
    return InsideBand(TextToNumber(lowestUnitPrice), bands.unitLow, bands.unitHigh);
}

bool MonitorPageAlarms(const QString& lowestUnitPrice, const QString& lowestPrice,
                       const MonitorBandTexts& bands) {
    return MonitorLightPollPasses(lowestUnitPrice, lowestPrice, bands) &&
           MonitorFullPollAlarms(lowestUnitPrice, bands);
}

// Strict on both sides by a margin: with low 3 and high 5, a value of 4.8 is inside only if
// kBandTolerance is below 0.2, and for a positive tolerance 5 itself never is.
bool InsideBand(double value, double low, double high) {
    return value - high < -kBandTolerance && value - low > kBandTolerance;
}

QStringList MonitorIntervalItems() {
    return {QStringLiteral("间隔 10 秒监控"),  QStringLiteral("间隔 15 秒监控"),
            QStringLiteral("间隔 20 秒监控"),  QStringLiteral("间隔 30 秒监控"),
            QStringLiteral("间隔 300 秒监控"), QStringLiteral("间隔 600 秒监控")};
}

// Maps an interval item text to milliseconds; any other text, including an empty one, gives 0,
// which leaves the timer stopped in onPoll.
int MonitorPeriodMs(const QString& itemText) {
    static const QList<QPair<QString, int>> periods = {
        {QStringLiteral("间隔 10 秒监控"), 10000},  {QStringLiteral("间隔 15 秒监控"), 15000},
        {QStringLiteral("间隔 20 秒监控"), 20000},  {QStringLiteral("间隔 30 秒监控"), 30000},
        {QStringLiteral("间隔 60 秒监控"), 60000},  {QStringLiteral("间隔 300 秒监控"), 300000},
        {QStringLiteral("间隔 600 秒监控"), 600000}};
    for (const auto& [text, ms] : periods)
        if (text == itemText)
            return ms;
    return 0;
}

QString MonitorAddress(const Sites& sites, const QString& g, const QString& r, const QString& s,
                       const QString& t) {
    return ListPageAddress(sites, g, r, s, t, QStringLiteral("20"), QStringLiteral("su"));
}

// The checks run in the order game, type, region, server; a fully chosen catalogue is still
// refused unless its type is the currency type.
QString MonitorStartRefusal(const CatalogueChoice& c) {
    if (!c.gameChosen)
        return QStringLiteral("请选择您要监控的游戏名！");
    if (!c.typeChosen)
        return QStringLiteral("请选择您要监控的商品类型！");
    if (!c.regionChosen)
        return QStringLiteral("请选择您要监控的游戏大区！");
    if (!c.serverChosen)
        return QStringLiteral("请选择您要监控的游戏服务器！");
    if (c.typeName != kCurrencyTypeName)
        return QString::fromUtf16(kMonitorCurrencyOnlyMessage);
    return {};
}

std::unique_ptr<MonitorTimer> MakeQtMonitorTimer(QObject* context) {
    return std::make_unique<QtMonitorTimer>(context);
}

PriceMonitor::PriceMonitor(const Sites& sites, Inputs inputs, std::unique_ptr<MonitorTimer> timer,
                           MonitorAlarm* alarm, QObject* parent)
    : QObject(parent), m_sites(sites), m_in(std::move(inputs)), m_alarm(alarm) {
    qRegisterMetaType<ts::MonitorPoll>();
    setTimer(std::move(timer));
}

// The old timer is detached and stopped before it is replaced, so it cannot call tick afterwards;
// a null timer is replaced by a Qt timer whose single shots are bound to this object.
void PriceMonitor::setTimer(std::unique_ptr<MonitorTimer> timer) {
    if (m_timer) {
        m_timer->onTick = nullptr;
        m_timer->setPeriod(0);
    }
    m_timer = timer ? std::move(timer) : MakeQtMonitorTimer(this);
    m_timer->onTick = [this] { tick(); };
}

// Ticks are stopped before the wait on the jobs, so no new poll starts while the destructor waits.
PriceMonitor::~PriceMonitor() {
    m_timer->onTick = nullptr;
    m_timer->setPeriod(0);
    m_jobs.cancelAndWait();
}

void PriceMonitor::setCaption(const QString& c) {
    m_caption = c;
    Q_EMIT captionChanged(c);
}

void PriceMonitor::setMode(const QString& m) {
    m_mode = m;
    Q_EMIT modeChanged(m);
}

void PriceMonitor::setMessage(const QString& t) {
    m_message = t;
    Q_EMIT monitorTextChanged(t);
}

QString PriceMonitor::press() {
    if (m_alarmPending)
        return {}; // the alarm being raised ends this watch
    if (!running()) {
        // Only a start is checked: a running watch can always be stopped.
        const CatalogueChoice choice = m_in.choice ? m_in.choice() : CatalogueChoice();
        const QString refusal = MonitorStartRefusal(choice);
        if (!refusal.isEmpty())
            return refusal;
        // A band that is not a number would be read as 0 and the watch could never fire.
        const QString bandRefusal =
            MonitorBandRefusal(m_in.bands ? m_in.bands() : MonitorBandTexts());
        if (!bandRefusal.isEmpty())
            return bandRefusal;
        // Raising the generation makes startPoll's delivery drop any result still pending from an
        // earlier watch.
        ++m_generation;
        m_pollCount = 0;
        setMode(kStartCaption);
        setCaption(kStopCaption);
        setMessage(kWatchingText);
        Q_EMIT listsCleared();
        // The first poll runs at once, as the full query alone; the timer starts only once its
        // result reaches onPoll.
        startPoll(true);
        return {};
    }
    stopByButton();
    return {};
}

// The generation bump and the cancel keep the running poll from reporting; m_pollRunning is
// cleared so that a later watch can poll at once.
void PriceMonitor::stopByButton() {
    ++m_generation;
    m_poll.cancel();
    m_pollRunning = false;
    setMode(kStopCaption);
    setCaption(kStartCaption);
    setMessage(kStoppedText);
    Q_EMIT statusPane(0, kStoppedStatus);
    Q_EMIT statusPane(1, kStoppedStatus);
    m_timer->setPeriod(0);
    Q_EMIT stopped();
}

void PriceMonitor::tick() {
    if (!running() || m_alarmPending)
        return;
    // Polls never fill the list at the same time, nor while an open-order query fills it.
    if (m_pollRunning || (m_in.openOrderQueryBusy && m_in.openOrderQueryBusy())) {
        ++m_skippedTicks;
        return;
    }
    startPoll(false);
}

void PriceMonitor::startPoll(bool first) {
    const CatalogueChoice choice = m_in.choice ? m_in.choice() : CatalogueChoice();
    const MonitorBandTexts bands = m_in.bands ? m_in.bands() : MonitorBandTexts();
    Q_EMIT targetText(
        QueryTargetText(choice.gameName, choice.regionName, choice.serverName, choice.typeName));
    Q_EMIT stateText(QString::fromUtf16(kQueryRunningText));
    Q_EMIT listsCleared();
    m_pollRunning = true;
    // Everything the job needs is copied before it starts, and the job body reads no member; only
    // the delivered callback touches this object.
    const int number = ++m_pollCount;
    const quint64 generation = m_generation;
    const Sites sites = m_sites;
    const int timeoutMs = m_timeoutMs;
    m_poll.start(QStringLiteral("price-monitor-poll"), [=, this](Job& job) {
        MonitorPoll poll;
        poll.number = number;
        // A cancelled poll delivers nothing, so m_pollRunning is then cleared only by a stop.
        if (!RunMonitorPoll(sites, choice, bands, first, timeoutMs, job.cancelFlag(), &poll))
            return;
        job.deliver([this, poll, first, generation] {
            // Results from a watch that has since been stopped or restarted are ignored.
            if (generation == m_generation)
                onPoll(poll, first);
        });
    });
}

void PriceMonitor::onPoll(const MonitorPoll& poll, bool first) {
    m_pollRunning = false;
    Q_EMIT pollFinished(poll);
    if (poll.full) {
        // Example: a full poll that is ok but carries the warning for two unreadable rows shows
        // that warning instead of 查询完毕！.
        Q_EMIT stateText(!poll.ok                 ? poll.failure
                         : poll.warning.isEmpty() ? QString::fromUtf16(kQueryDoneText)
                                                  : poll.warning);
        Q_EMIT statusPane(0, OpenOrderStatusLine(poll.choice.gameName, poll.choice.regionName,
                                                 poll.choice.serverName, poll.choice.typeName));
        Q_EMIT statusPane(2, CurrentDateTimeText());
    } else if (!poll.ok) {
        Q_EMIT stateText(poll.failure);
    } else if (!poll.warning.isEmpty()) {
        Q_EMIT stateText(poll.warning);
    }
    // The alarm path skips the timer start below, so a first poll that alarms never starts
    // periodic ticks.
    if (poll.alarm) {
        raiseAlarm(poll.lowestUnitPrice, first);
        return;
    }
    if (first && m_mode == kStartCaption) {
        Q_EMIT statusPane(0, kRunningStatus);
        // A first poll that failed keeps saying so; the watch goes on all the same.
        Q_EMIT statusPane(1, poll.ok ? kRunningStatus : poll.failure);
        // periodMs wins over the interval text; with neither set, the period is 0 and no further
        // poll runs.
        m_timer->setPeriod(m_in.periodMs   ? m_in.periodMs()
                           : m_in.interval ? MonitorPeriodMs(m_in.interval())
                                           : 0);
    }
}

void PriceMonitor::raiseAlarm(const QString& u, bool first) {
    // m_alarmPending blocks both tick and press until finishAlarm clears it.
    m_alarmPending = true;
    m_timer->setPeriod(0);
    setMessage(kFoundLabel + u);
    // The box or sound follows after a pause of kAlarmPauseMs, once the found unit price has been
    // shown.
    m_timer->singleShot(kAlarmPauseMs, [this, u, first] { finishAlarm(u, first); });
}

void PriceMonitor::finishAlarm(const QString& u, bool first) {
    const QString kind = m_in.alarmKind ? m_in.alarmKind() : QString();
    if (kind == kAlarmBoxOnly && m_alarm) {
        m_alarm->showBox(kAlarmBoxText + u);
    } else if (kind == kAlarmWithSound && m_alarm) {
        // When the sound cannot start, soundUnavailable is emitted and the box is still shown.
        const bool playing = m_alarm->startSound();
        if (!playing)
            Q_EMIT soundUnavailable();
        m_alarm->showBox(kAlarmBoxText + u);
        if (playing)
            m_alarm->stopSound();
    }
    // Any alarm ends the watch: captions and mode return to the stopped state, and cell 0 of the
    // price column is marked.
    setCaption(kStartCaption);
    setMode(kStopCaption);
    Q_EMIT statusPane(1, kFoundStatus);
    Q_EMIT markCell(0, OrderPrice, kAlarmTextColour, kAlarmBackgroundColour, true);
    if (first) {
        // The button's last step, after a first poll that found an order.
        setMessage(kStoppedText);
        Q_EMIT statusPane(0, kStoppedStatus);
        Q_EMIT statusPane(1, kStoppedStatus);
        m_timer->setPeriod(0);
    }
    // Cleared last, after the texts and signals above, so press and tick stay ignored through the
    // whole alarm.
    m_alarmPending = false;
    Q_EMIT stopped();
}

} // namespace ts
