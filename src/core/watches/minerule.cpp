/*
 * Decides which facts a watch of the user's own orders reports and remembers what it has already
 * told. OrderAddressKey reduces any form of an address to one key, used both for the user's orders
 * and for everyone else's. Each poll first walks the user's keys in sorted order to find sold,
 * partly_sold and gone facts, then checks other orders against the cheapest user order for
 * undercuts. Memory persists across polls and restarts through memory() and restore(); restore
 * must come before the first poll or earlier facts are told again. rank reads the same open list
 * and changes nothing.
 */
#include "watches/minerule.h"

#include "trade/pricemonitor.h"
#include "web/textrules.h"

#include <QSet>
#include <QUrl>

namespace ts {

// Example: "/detail/333003-s47.html?a=1#b" has no scheme, so it is used as is; query and fragment
// are cut, the last segment is "333003-s47.html", and cutting at the dot gives "333003-s47".
QString OrderAddressKey(const QString& address) {
    QString path = address.trimmed();
    const QUrl url(path);
    if (url.isValid() && !url.scheme().isEmpty())
        path = url.path();
    path = path.section(u'?', 0, 0).section(u'#', 0, 0);
    QString last = path.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // dot > 0 keeps a segment that only starts with a dot from being emptied.
    if (dot > 0)
        last.truncate(dot);
    return last;
}

MineRule::MineRule(const QStringList& myOrders, double undercutPercent, bool currency)
    : m_percent(undercutPercent), m_currency(currency) {
    for (const QString& a : myOrders)
        m_mine.insert(OrderAddressKey(a));
}

double MineRule::figure(const WatchOrder& o) const {
    return TextToNumber(m_currency ? o.unitPrice : o.price);
}

QString MineRule::figureText(const WatchOrder& o) const {
    return m_currency ? o.unitPrice : o.price;
}

bool MineRule::isMine(const WatchOrder& o) const {
    return m_mine.contains(OrderAddressKey(o.address));
}

QVector<MineFact> MineRule::poll(const QVector<WatchOrder>& open,
                                 const QVector<MineCompletedTrade>& completed) {
    QVector<MineFact> facts;
    QHash<QString, WatchOrder> mineOpen;
    // Points into open, so it is valid only during this call; the strict < keeps the first of
    // equal figures.
    const WatchOrder* lowest = nullptr;
    for (const WatchOrder& o : open) {
        if (!isMine(o))
            continue;
        // If one key appears twice on the page, the later row replaces the earlier.
        mineOpen.insert(OrderAddressKey(o.address), o);
        if (!lowest || figure(o) < figure(*lowest))
            lowest = &o;
    }
    QHash<QString, MineCompletedTrade> sold;
    for (const MineCompletedTrade& t : completed)
        if (m_mine.contains(OrderAddressKey(t.address)))
            sold.insert(OrderAddressKey(t.address), t);

    // The user's orders, in a stable order.
    QStringList keys(m_mine.cbegin(), m_mine.cend());
    keys.sort();
    for (const QString& key : std::as_const(keys)) {
        // operator[] creates a default state the first time a key is met, so every user order gets
        // memory.
        OrderState& st = m_memory.orders[key];
        // Sold is final: an order once told sold is never reported again, even if it shows up on
        // the open list later.
        if (st.sold)
            continue;
        const auto onSale = mineOpen.constFind(key);
        const auto done = sold.constFind(key);
        // Checked before the open list, so an order on both lists counts as sold.
        if (done != sold.constEnd()) {
            MineFact f;
            f.kind = QStringLiteral("sold");
            // Never seen open: only its address is known, and lotsSold below becomes 0.
            f.mine = st.lastSeen.address.isEmpty() ? WatchOrder{done->address, {}, {}, {}, {}}
                                                   : st.lastSeen;
            f.mine.address = done->address;
            f.soldPrice = done->price;
            f.lotsSold = st.lastSeen.stock.isEmpty() ? 0 : TextToNumber(st.lastSeen.stock);
            // The sale number counts partial and whole sales together, per order.
            f.sale = ++st.sales;
            facts << f;
            st.sold = true;
            continue;
        }
        if (onSale != mineOpen.constEnd()) {
            const bool seen = !st.lastSeen.address.isEmpty();
            const double before = TextToNumber(st.lastSeen.stock);
            const double after = TextToNumber(onSale->stock);
            // A first sighting or a return after gone is not a sale; a rise in stock is silent but
            // updates lastSeen. Example: stock 10 then 7 gives partly_sold with 3 lots.
            if (seen && !st.gone && after < before) {
                MineFact f;
                f.kind = QStringLiteral("partly_sold");
                f.mine = *onSale;
                f.stockBefore = st.lastSeen.stock;
                f.stockAfter = onSale->stock;
                f.lotsSold = before - after;
                f.sale = ++st.sales;
                facts << f;
            }
            st.lastSeen = *onSale;
            st.gone = false;
            continue;
        }
        if (!st.gone) {
            MineFact f;
            f.kind = QStringLiteral("gone");
            // Never seen open: the key stands in as the address.
            f.mine = st.lastSeen.address.isEmpty() ? WatchOrder{key, {}, {}, {}, {}} : st.lastSeen;
            facts << f;
            st.gone = true;
        }
    }

    // Undercuts, against the lowest of the user's orders on sale now.
    QHash<QString, double> told;
    if (lowest) {
        // Example: lowest figure 100 with percent 5 gives 95 minus the tolerance; only figures
        // below that count as undercuts.
        const double limit = figure(*lowest) * (1 - m_percent / 100) - kBandTolerance;
        for (const WatchOrder& o : open) {
            // Other orders whose figure text is empty are skipped instead of being read as a
            // number.
            if (isMine(o) || figureText(o).isEmpty())
                continue;
            const QString key = OrderAddressKey(o.address);
            const double v = figure(o);
            const auto before = m_memory.undercuts.constFind(key);
            // Not cheap enough now; the figure already told is kept so that a later drop is
            // measured against it.
            if (v >= limit) {
                if (before != m_memory.undercuts.constEnd())
                    told.insert(key, *before);
                continue;
            }
            // Already told, and not lowered below the told figure by more than the tolerance:
            // nothing new to say.
            if (before != m_memory.undercuts.constEnd() && v >= *before - kBandTolerance) {
                told.insert(key, *before);
                continue;
            }
            MineFact f;
            f.kind = QStringLiteral("undercut");
            f.mine = *lowest;
            f.other = o;
            f.mineLowest = figureText(*lowest);
            facts << f;
            told.insert(key, v);
        }
    } else {
        // With none of the user's orders open, no undercut is judged and the told figures are kept
        // unchanged.
        told = m_memory.undercuts;
    }
    // An order no longer on the list is forgotten: the memory stays the size of the page.
    m_memory.undercuts = told;
    return facts;
}

// Counts other orders cheaper than the user's cheapest by more than the tolerance; figures within
// the tolerance do not push the user down. Example: two such orders give rank 3.
MineRank MineRule::rank(const QVector<WatchOrder>& open) const {
    std::optional<double> mine;
    for (const WatchOrder& o : open)
        if (isMine(o) && (!mine || figure(o) < *mine))
            mine = figure(o);
    if (!mine)
        return {};
    int cheaper = 0;
    for (const WatchOrder& o : open)
        if (!isMine(o) && !figureText(o).isEmpty() && figure(o) < *mine - kBandTolerance)
            ++cheaper;
    return {cheaper + 1, cheaper};
}

} // namespace ts
