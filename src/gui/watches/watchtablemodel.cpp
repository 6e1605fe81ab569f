/*
 * Builds each cell of the watch table from two sources: the watches in the file's order, and the
 * per-name states and ranks the runner reports. setWatches replaces the rows and keeps only the
 * states and ranks of names still listed. setState and setPoll update one row by name and report
 * only the cells they touch, while clearStates, setIdleText and refreshCountdown report whole
 * columns or the whole table. text() is the one source of display strings, which the tooltip, the
 * error colour and the fallback sort key reuse; sortKey() gives numbers and times as numbers.
 * Times and countdowns are measured against the clock given to setClock, or the system clock when
 * none is set.
 */
#include "gui/watches/watchtablemodel.h"

#include "tables/sortreportlist.h"
#include "watches/marketrules.h"
#include "web/textrules.h"

#include <QColor>
#include <limits>

using namespace ts;

namespace {

// A price as cut from the page ("0.0123", "1,200.00"); no price sorts before every price.
double priceKey(const QString& text) {
    if (text.isEmpty())
        return -1;
    return TextToNumber(text);
}

} // namespace

WatchTableModel::WatchTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QString WatchTableModel::timeText(const QDateTime& time, const QDateTime& now) {
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    // With an invalid `now` the comparison date is null: it equals no valid date and its year is
    // 0, so every time falls through to the full yyyy-MM-dd form.
    const QDate today = now.isValid() ? now.toLocalTime().date() : QDate();
    // Both times are compared as local dates, so "today" is the user's day, not the UTC day.
    if (local.date() == today)
        return local.toString(QStringLiteral("HH:mm:ss"));
    if (local.date().year() == today.year())
        return local.toString(QStringLiteral("MM-dd HH:mm:ss"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The titles are in Column order, one per column (16), and headerData indexes them by section, so
// a column added to the enum needs its title at the same place.
QStringList WatchTableModel::titles() {
    return {QStringLiteral("名称"),       QStringLiteral("条目"),     QStringLiteral("提醒条件"),
            QStringLiteral("间隔"),       QStringLiteral("通知渠道"), QStringLiteral("状态"),
            QStringLiteral("最近提醒"),   QStringLiteral("最近错误"), QStringLiteral("下次检查"),
            QStringLiteral("最近检查"),   QStringLiteral("最低单价"), QStringLiteral("最低价格"),
            QStringLiteral("区间内订单"), QStringLiteral("中位基准"), QStringLiteral("排名"),
            QStringLiteral("比我便宜")};
}

QString WatchTableModel::ruleText(const Watch& w) {
    // New-game and mine watches have their own terms and skip the bands, title and once parts; any
    // other watch with none of those parts gives the empty text.
    if (w.isNewGames())
        return w.newGameTermsText();
    if (w.isMine())
        return w.termsText();
    QStringList parts;
    if (const QString bands = w.bandsText(); !bands.isEmpty())
        parts << bands;
    if (!w.titleHas.isEmpty())
        parts << QStringLiteral("标题含“%1”").arg(w.titleHas);
    if (w.once)
        parts << QStringLiteral("只提醒一次");
    return parts.join(QStringLiteral("；"));
}

void WatchTableModel::setWatches(const QVector<Watch>& watches) {
    beginResetModel();
    // The state and rank maps are rebuilt from the new names rather than cleared, so a reload that
    // keeps a watch keeps what the runner last said of it; both maps are keyed by name, so two
    // rows with one name would show the same state.
    m_watches = watches;
    QHash<QString, WatchState> kept;
    for (const Watch& w : m_watches)
        if (m_states.contains(w.name))
            kept.insert(w.name, m_states.value(w.name));
    m_states = kept;
    QHash<QString, MineRank> ranks;
    // A rank stays only while the watch of that name is still a mine watch, so the rank columns
    // never show figures left from another kind of watch.
    for (const Watch& w : m_watches)
        if (w.isMine() && m_ranks.contains(w.name))
            ranks.insert(w.name, m_ranks.value(w.name));
    m_ranks = ranks;
    endResetModel();
}

const Watch* WatchTableModel::watch(int row) const {
    return row >= 0 && row < m_watches.size() ? &m_watches[row] : nullptr;
}

int WatchTableModel::rowOf(const QString& name) const {
    // A linear search that returns the first row with that name, or -1 when no row has it.
    for (int row = 0; row < m_watches.size(); ++row)
        if (m_watches[row].name == name)
            return row;
    return -1;
}

void WatchTableModel::setState(const WatchState& state) {
    const int row = rowOf(state.name);
    // A state for a name not shown is dropped before it is stored, so m_states holds only listed
    // watches.
    if (row < 0)
        return;
    m_states.insert(state.name, state);
    // The whole row is reported because status, times, figures and errors all come from the state.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void WatchTableModel::setPoll(const WatchPollEvent& event) {
    const int row = rowOf(event.watch);
    // Only events marked mine, for a row that is itself a mine watch, are kept.
    if (row < 0 || !event.mine || !m_watches[row].isMine())
        return;
    m_ranks.insert(event.watch, {event.rank, event.cheaperThanMine});
    // The range covers exactly the two rank columns because RankColumn and CheaperColumn are
    // adjacent in the enum.
    Q_EMIT dataChanged(index(row, RankColumn), index(row, CheaperColumn));
}

void WatchTableModel::clearStates() {
    m_states.clear();
    m_ranks.clear();
    // An empty table has no valid index range, so nothing is reported; the same guard stands in
    // the two column refreshes below.
    if (!m_watches.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_watches.size()) - 1, ColumnCount - 1));
}

void WatchTableModel::setIdleText(const QString& text) {
    m_idleText = text;
    if (!m_watches.isEmpty())
        Q_EMIT dataChanged(index(0, StatusColumn), index(int(m_watches.size()) - 1, StatusColumn));
}

void WatchTableModel::setClock(std::function<QDateTime()> now) {
    m_now = std::move(now);
}

void WatchTableModel::refreshCountdown() {
    if (!m_watches.isEmpty())
        Q_EMIT dataChanged(index(0, NextPollColumn),
                           index(int(m_watches.size()) - 1, NextPollColumn), {Qt::DisplayRole});
}

namespace {

// Seconds as the list shows them: "30 秒"; from an hour on "6 小时" or "5 小时 59 分" (a
// new-game watch runs every few hours).
QString DurationText(qint64 seconds) {
    // Worked values: 30 gives "30 秒", 3599 gives "3599 秒", 21600 is 360 minutes and gives "6 小时",
    // 21540 is 359 minutes and gives "5 小时 59 分"; seconds under a whole minute are dropped, so
    // 3661 gives "1 小时 1 分".
    if (seconds < 3600)
        return QStringLiteral("%1 秒").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes % 60 == 0)
        return QStringLiteral("%1 小时").arg(minutes / 60);
    return QStringLiteral("%1 小时 %2 分").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

QString WatchTableModel::text(int row, int column) const {
    const Watch* w = watch(row);
    if (!w)
        return {};
    const auto it = m_states.constFind(w->name);
    // `known` separates a watch the runner has not reported from one it has; the status and
    // countdown columns need that difference.
    const bool known = it != m_states.constEnd();
    const WatchState s = known ? *it : WatchState();
    // The clock is read once per cell, so a countdown and the time columns use the same moment.
    const QDateTime now = m_now ? m_now() : QDateTime::currentDateTime();
    switch (column) {
    case NameColumn:
        return w->name;
    case EntryColumn:
        return w->entryText();
    case BandsColumn:
        return ruleText(*w);
    case IntervalColumn:
        return DurationText(w->intervalSeconds);
    case ChannelsColumn:
        return w->notify.isEmpty() ? QStringLiteral("（无）")
                                   : w->notify.join(QStringLiteral("、"));
    case StatusColumn: {
        // Paused is checked first, so a disabled watch shows paused whatever state the runner last
        // gave it.
        if (!w->enabled)
            return WatchPhaseText(WatchState::Phase::Paused);
        if (!known)
            return m_idleText;
        const QString phase = WatchPhaseText(s.phase);
        // With lateSeconds 12 the cell reads "<phase>（迟 12 秒）"; at 0 or less only the phase shows.
        return s.lateSeconds > 0 ? QStringLiteral("%1（迟 %2 秒）").arg(phase).arg(s.lateSeconds)
                                 : phase;
    }
    case LastPollColumn:
        return timeText(s.lastPoll, now);
    case LowestUnitColumn:
        return s.lowestUnitPrice;
    case LowestPriceColumn:
        return s.lowestPrice;
    case InBandColumn:
        // A watch of one's own orders has no band: its rank stands in its own columns.
        if (!s.lastPoll.isValid() || w->isMine())
            return {};
        // A new-game watch reads games, not orders: how many its last run read.
        return w->isNewGames() ? QStringLiteral("%1 个游戏").arg(s.gamesRead)
                               : QString::number(s.ordersInBand);
    case BaselineColumn:
        if (!w->usesBaseline() || !s.lastPoll.isValid())
            return {};
        return s.baseline ? BaselineText(*s.baseline) : QStringLiteral("无");
    case RankColumn:
    case CheaperColumn: {
        const auto r = m_ranks.constFind(w->name);
        if (!w->isMine() || r == m_ranks.constEnd())
            return {};
        const std::optional<int>& v = column == RankColumn ? r->rank : r->cheaper;
        return v ? QString::number(*v) : QStringLiteral("无");
    }
    case LastAlertColumn:
        return timeText(s.lastAlert, now);
    case NextPollColumn: {
        if (!known || !w->enabled || !s.nextPoll.isValid())
            return {};
        // While a poll is queued or running, the next-poll time is not a countdown, so the cell
        // stays empty.
        if (s.phase == WatchState::Phase::Polling || s.phase == WatchState::Phase::Queued)
            return {};
        const qint64 ms = now.msecsTo(s.nextPoll);
        // Rounded up to whole seconds: 1500 ms left gives (1500+999)/1000 = 2 seconds, exactly
        // 1000 ms gives 1, and an overdue poll shows 0 seconds rather than a negative count.
        return DurationText(ms <= 0 ? 0 : (ms + 999) / 1000);
    }
    case ErrorColumn:
        return errors(*w, s).join(QStringLiteral("；"));
    }
    return {};
}

QStringList WatchTableModel::errors(const Watch& w, const WatchState& s) const {
    QStringList out;
    // A delivery's error stands in lastError too; it is told below by its channel, for as
    // long as that channel has not taken a later message.
    if (!s.lastError.isEmpty() && s.lastError != s.lastDeliveryError)
        out << s.lastError;
    // Only channels the watch still notifies are listed, so an error kept for a channel the watch
    // no longer uses does not show.
    for (auto it = s.channelErrors.cbegin(); it != s.channelErrors.cend(); ++it)
        if (w.notify.contains(it.key()))
            out << it.key() + QStringLiteral("：") + it.value();
    return out;
}

QString WatchTableModel::toolTip(int row) const {
    const Watch* w = watch(row);
    if (!w)
        return {};
    // value() gives a default state for a watch the runner has not reported, so the sections below
    // that test validity are left out.
    const WatchState s = m_states.value(w->name);
    QStringList lines;
    lines << QStringLiteral("监控：") + w->name +
                 (w->enabled ? QString() : QStringLiteral("（已暂停）"));
    if (w->isNewGames()) {
        lines << QStringLiteral("读取：") + w->entryText();
        lines << QStringLiteral("提醒：") + w->newGameTermsText();
    } else {
        lines << QStringLiteral("条目：游戏 %1，区 %2，服 %3，商品类型 %4")
                     .arg(w->game, w->region, w->server, w->type);
        lines << QStringLiteral("提醒条件：") + ruleText(*w);
        if (w->isMine()) {
            lines << QStringLiteral("我的订单：") +
                         (w->orders.isEmpty() ? QStringLiteral("（无）")
                                              : w->orders.join(QStringLiteral("\n    ")));
            if (m_ranks.contains(w->name))
                lines << QStringLiteral("排名：%1，比我便宜：%2")
                             .arg(text(row, RankColumn), text(row, CheaperColumn));
        } else {
            lines << QStringLiteral("冷却时间：") + DurationText(w->cooldownSeconds);
        }
    }
    lines << QStringLiteral("检查间隔：") + DurationText(w->intervalSeconds);
    lines << QStringLiteral("通知渠道：") + (w->notify.isEmpty()
                                                 ? QStringLiteral("（无）")
                                                 : w->notify.join(QStringLiteral("、")));
    const auto fullTime = [](const QDateTime& t) {
        return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    if (s.lastPoll.isValid())
        lines << QStringLiteral("最近检查：") + fullTime(s.lastPoll);
    if (w->usesBaseline() && s.lastPoll.isValid())
        lines << QStringLiteral("中位基准：") +
                     (s.baseline ? BaselineText(*s.baseline) : QStringLiteral("无")) +
                     (s.baselineNote.isEmpty()
                          ? QString()
                          : QStringLiteral("（") + s.baselineNote + QStringLiteral("）"));
    if (s.lastAlert.isValid()) {
        lines << QStringLiteral("最近提醒：") + fullTime(s.lastAlert);
        // The order's address has a line of its own below.
        QString text = s.lastAlertText;
        // When the alert text ends with the address, the address is cut off so it appears once, on
        // the order line below.
        if (!s.lastAlertAddress.isEmpty() && text.endsWith(s.lastAlertAddress))
            text.chop(s.lastAlertAddress.size());
        if (!text.isEmpty())
            lines << text;
        if (!s.lastAlertAddress.isEmpty())
            lines << QStringLiteral("订单：") + s.lastAlertAddress +
                         QStringLiteral("（双击“最近提醒”或从右键菜单打开）");
    }
    const QStringList errs = errors(*w, s);
    if (!errs.isEmpty())
        lines << QStringLiteral("最近错误：") + errs.join(QStringLiteral("\n    "));
    return lines.join(u'\n');
}

QVariant WatchTableModel::sortKey(int row, int column) const {
    // The row is not checked here; data() bounds it before asking for SortRole.
    const Watch& w = m_watches[row];
    const WatchState s = m_states.value(w.name);
    const auto timeKey = [](const QDateTime& t) {
        // An invalid time becomes the smallest key, and an absent number becomes -1, so cells
        // without a value sort before all others in ascending order.
        return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    switch (column) {
    case IntervalColumn:
        return w.intervalSeconds;
    case LastPollColumn:
        return timeKey(s.lastPoll);
    case LowestUnitColumn:
        return priceKey(s.lowestUnitPrice);
    case LowestPriceColumn:
        return priceKey(s.lowestPrice);
    case InBandColumn:
        return s.lastPoll.isValid() ? (w.isNewGames() ? s.gamesRead : s.ordersInBand) : -1;
    case BaselineColumn:
        return s.baseline ? *s.baseline : -1.0;
    case RankColumn:
    case CheaperColumn: {
        const MineRank r = m_ranks.value(w.name);
        const std::optional<int>& v = column == RankColumn ? r.rank : r.cheaper;
        return v ? *v : -1;
    }
    case LastAlertColumn:
        return timeKey(s.lastAlert);
    case NextPollColumn:
        return timeKey(s.nextPoll);
    default:
        // The GBK bytes one per character: the proxy compares them as they come.
        return QString::fromLatin1(TextSortKey(text(row, column), true));
    }
}

int WatchTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_watches.size());
}

int WatchTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WatchTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_watches.size())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::ToolTipRole)
        return toolTip(index.row());
    // The error text is computed to colour only non-empty error cells; empty cells keep the view's
    // default colour.
    if (role == Qt::ForegroundRole && index.column() == ErrorColumn &&
        !text(index.row(), index.column()).isEmpty())
        return QColor(0x8a, 0x1c, 0x00);
    if (role == SortRole)
        return sortKey(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case IntervalColumn:
        case LastAlertColumn:
        case NextPollColumn:
        case LastPollColumn:
        case LowestUnitColumn:
        case LowestPriceColumn:
        case InBandColumn:
        case BaselineColumn:
        case RankColumn:
        case CheaperColumn:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    return {};
}

QVariant WatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // section is bounded by ColumnCount, so indexing the titles stays within the list.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return titles()[section];
    return {};
}
