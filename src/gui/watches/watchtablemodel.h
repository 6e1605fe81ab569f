#pragma once
// WatchTableModel: the watch list as the eighth tab shows it, one row per watch in the file's
// order, with what the runner last said of it. Display texts for the view and the copy, and a
// sort key per cell (SortRole) so that a sort proxy orders numbers and times as such. Every
// cell's tooltip is the row's: what the watch does in full, its last alert and its errors.
//
// The countdown column is the only one that changes every second: refreshCountdown() reports
// that column alone, so the view repaints it without touching the rest.

#include "watches/watch.h"
#include "watches/watchrunner.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QVector>
#include <functional>
#include <optional>

class WatchTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        NameColumn,
        EntryColumn,
        BandsColumn,
        IntervalColumn,
        ChannelsColumn,
        // What the runner says: first what a user looks for (is it alive, did it alert, did
        // the alert go out), then the last poll's figures.
        StatusColumn,
        LastAlertColumn,
        ErrorColumn,
        NextPollColumn,
        LastPollColumn,
        LowestUnitColumn,
        LowestPriceColumn,
        InBandColumn,
        BaselineColumn, // the median a relative watch compared with at its last poll
        // A watch of the user's own orders at its last poll: the place of the cheapest of them
        // among all open orders, and how many orders of others are cheaper ("无" while none of
        // them is open).
        RankColumn,
        CheaperColumn,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit WatchTableModel(QObject* parent = nullptr);

    static QStringList titles();
    // What makes the watch alert, as its 价格区间 cell shows it: the bands, then the title it
    // must contain and "只提醒一次"; a new-game watch's terms.
    static QString ruleText(const ts::Watch& watch);
    // A time as the list shows it against `now`: "HH:mm:ss" today, "MM-dd HH:mm:ss" on another
    // day of the year, "yyyy-MM-dd HH:mm:ss" in another year.
    static QString timeText(const QDateTime& time, const QDateTime& now);

    // The watches to show. States of watches that stay are kept.
    void setWatches(const QVector<ts::Watch>& watches);
    const QVector<ts::Watch>& watches() const { return m_watches; }
    const ts::Watch* watch(int row) const;
    int rowOf(const QString& name) const;
    // What the runner last said of the watch (a default state when nothing).
    ts::WatchState state(const QString& name) const { return m_states.value(name); }

    // What the runner says of a watch (by its name); a state for a watch not shown is ignored.
    void setState(const ts::WatchState& state);
    // A poll's figures that the state does not carry (a mine watch's rank); others are ignored.
    void setPoll(const ts::WatchPollEvent& event);
    void clearStates();
    // The status of a watch that nothing runs in this window ("后台运行", "未运行"); a paused
    // watch always shows "已暂停".
    void setIdleText(const QString& text);
    // The clock the countdown counts against (the runner's).
    void setClock(std::function<QDateTime()> now);
    void refreshCountdown();

    QString text(int row, int column) const;
    // The row's tooltip: the whole rule, the channels, the last alert with its order, and
    // each channel's failed delivery.
    QString toolTip(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant sortKey(int row, int column) const;
    // 最近错误: the last poll's error, then each failed channel of the watch ("群：HTTP 500").
    QStringList errors(const ts::Watch& watch, const ts::WatchState& state) const;
    QVector<ts::Watch> m_watches;
    QHash<QString, ts::WatchState> m_states;
    struct MineRank {
        std::optional<int> rank, cheaper;
    };
    QHash<QString, MineRank> m_ranks; // mine watches polled since the runner started
    QString m_idleText;
    std::function<QDateTime()> m_now;
};
