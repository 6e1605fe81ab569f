#pragma once
// What a watch of the user's own orders tells, each fact once: an order of someone else listed
// cheaper than the user's cheapest open order (undercut), an order of the user's on the
// completed-trade list (sold), its stock gone down between two polls (partly sold), or on
// neither list (gone).
//
// An order is known by its 交易地址, as the list shows it or as its last path segment without
// the extension: both give the same OrderAddressKey. Prices compare the unit price for 游戏币 and
// the price otherwise, with the bands' tolerance.
//
// - undercut: an order not the user's whose figure is lower than the lowest of the user's open
//   orders by more than the watch's percent; once per such order, again when it lowers its
//   figure below the one told.
// - sold: once per order; the lots sold are its stock as last seen on the open list.
// - partly sold: each time its stock went down from one poll to the next (A → B: A − B lots).
// - gone: once, and again only after it was back on the open list in between; an order that
//   was told sold is not gone.
// The first poll tells what it finds, like any other.
//
// Pure and single-threaded; the runner keeps its memory with the watch's other memory.

#include "watches/alertrule.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace ts {

// ".../detail/333003-s47.html", "/detail/333003-s47.html" and "333003-s47" → "333003-s47".
QString OrderAddressKey(const QString& address);

// A completed trade as the poll read it.
struct MineCompletedTrade {
    QString address; // 交易地址
    QString price;   // 价格
};

struct MineFact {
    QString kind;                    // "undercut", "sold", "partly_sold", "gone"
    WatchOrder mine;                 // the user's order, as last seen (its full address)
    std::optional<WatchOrder> other; // undercut: the cheaper order
    QString mineLowest;              // undercut: the user's lowest figure, as cut from the page
    QString soldPrice;               // sold: the completed trade's price
    QString stockBefore, stockAfter; // partly sold
    double lotsSold = 0;             // sold, partly sold
    // Sold, partly sold: the order's how-manyth sale (1 for the first), so that the same stock
    // falling twice (sold, restocked, sold again) is two sales, and a fact decided again after a
    // restart that lost its memory is the same one.
    int sale = 0;
    bool operator==(const MineFact&) const = default;
};

// Where the user's cheapest open order stands: 1 = cheapest; none while none is open.
struct MineRank {
    std::optional<int> rank;
    std::optional<int> cheaperThanMine; // orders of others with a lower figure
};

class MineRule {
public:
    MineRule(const QStringList& myOrders, double undercutPercent, bool currency);

    // What the rule keeps across restarts.
    struct OrderState {
        WatchOrder lastSeen; // empty address: never seen on the open list
        bool sold = false;   // told sold
        bool gone = false;   // told gone, not back since
        int sales = 0;       // sales told (partly or whole), so that each one has its number
        bool operator==(const OrderState&) const = default;
    };
    struct Memory {
        QHash<QString, double> undercuts;  // the other order's key → the figure told
        QHash<QString, OrderState> orders; // the user's order's key → its state
        bool operator==(const Memory&) const = default;
    };
    Memory memory() const { return m_memory; }
    void restore(const Memory& memory) { m_memory = memory; }

    // One poll: the open orders (every one read) and the completed trades.
    QVector<MineFact> poll(const QVector<WatchOrder>& open,
                           const QVector<MineCompletedTrade>& completed);
    MineRank rank(const QVector<WatchOrder>& open) const;

private:
    double figure(const WatchOrder& o) const;
    QString figureText(const WatchOrder& o) const;
    bool isMine(const WatchOrder& o) const;

    QSet<QString> m_mine; // keys
    double m_percent;
    bool m_currency;
    Memory m_memory;
};

} // namespace ts
