#include "demo/demohistory.h"

#include "demo/demodata.h"
#include "history/historyrecording.h"
#include "history/historystore.h"
#include "trade/openorders.h"
#include "web/textrules.h"

#include <QRandomGenerator>
#include <cmath>

namespace ts {

namespace {

constexpr int kHoursBetween = 3;

QString money(double yuan) {
    return QString::asprintf("%.2f", yuan);
}
QString unit(double u) {
    return QString::asprintf("%.4f", u);
}

struct Walk {
    QRandomGenerator rnd;
    double unitPrice = 0.0125; // 元 a 金
    explicit Walk(quint32 seed) : rnd(seed) {}
    double between(double low, double high) { return low + rnd.generateDouble() * (high - low); }
    void step() {
        // A walk that drifts back towards its usual level.
        unitPrice *= std::exp(between(-0.05, 0.05));
        unitPrice += 0.15 * (0.0125 - unitPrice);
    }
};

// Rows as the lists show them: n offers around the walk's unit price, cheapest first for the
// orders; `bargain` adds one order far below.
void fillRows(Walk& w, const HistoryEntry& e, bool orders, bool bargain, HistorySnapshot* s) {
    const int n = 8 + int(w.rnd.bounded(12));
    const QString server = e.gameName + u'/' + e.regionName + u'/' + e.serverName;
    QVector<double> units;
    for (int i = 0; i < n; ++i)
        units << w.unitPrice * w.between(0.93, 1.12);
    if (bargain)
        units << w.unitPrice * w.between(0.62, 0.75);
    if (orders)
        std::sort(units.begin(), units.end());
    for (int i = 0; i < units.size(); ++i) {
        const double yuan = double(10 + w.rnd.bounded(300));
        const double gold = std::round(yuan / units[i]);
        const QString price = money(yuan);
        const QString u = unit(units[i]);
        const QString title = QStringLiteral("%1金 = %2元").arg(gold).arg(yuan);
        const QString perYuan = QStringLiteral("1元=%1金").arg(money(1.0 / units[i]));
        QStringList cells;
        if (orders)
            cells = {QString::number(i + 1),
                     title,
                     server,
                     e.typeName,
                     QString::number(1 + w.rnd.bounded(20)),
                     price + QStringLiteral("元"),
                     u + QStringLiteral("元/金"),
                     perYuan,
                     QStringLiteral("/buy/h%1.html").arg(i + 1)};
        else
            cells = {QString::number(i + 1),
                     title,
                     server,
                     e.typeName,
                     price + QStringLiteral("元"),
                     u + QStringLiteral("元/金"),
                     perYuan,
                     QStringLiteral("/detail/h%1.html").arg(i + 1)};
        s->rows << cells;
        s->prices << price;
        s->unitPrices << u;
    }
}

} // namespace

bool FillDemoHistory(const QString& path, const QDateTime& now, int days, QString* error) {
    HistoryStore store(path);
    if (!store.open(error))
        return false;
    const DemoGame& game = DemoGames().first();
    const DemoEntry& type = game.types.first(); // 游戏币
    quint32 seed = 17;
    for (const DemoRegion& region : game.regions) {
        for (const DemoEntry& server : region.servers) {
            const HistoryEntry e{game.entry.name, game.entry.id, region.entry.name, region.entry.id,
                                 server.name,     server.id,     type.name,         type.id};
            Walk w(seed++);
            const QDateTime start = now.toUTC().addDays(-days);
            int step = 0;
            for (QDateTime t = start; t < now; t = t.addSecs(kHoursBetween * 3600), ++step) {
                w.step();
                // A bargain every day or so, at a time of its own on each server.
                const bool bargain = (step + int(seed)) % 9 == 0;
                for (SnapshotKind kind :
                     {SnapshotKind::Trades, SnapshotKind::Orders, SnapshotKind::Polls}) {
                    HistorySnapshot s;
                    s.entry = e;
                    s.kind = kind;
                    s.time = t.addSecs(60 * int(kind));
                    s.sortCode = kind == SnapshotKind::Orders  ? QStringLiteral("0")
                                 : kind == SnapshotKind::Polls ? QStringLiteral("su")
                                                               : QStringLiteral("0");
                    fillRows(w, e, kind != SnapshotKind::Trades,
                             bargain && kind != SnapshotKind::Trades, &s);
                    if (kind == SnapshotKind::Trades)
                        s.summary = SummaryCaptions(
                            summarize(int(s.rows.size()), s.prices, s.unitPrices, true));
                    else
                        s.summary = SummaryCaptions(summarizeOpenOrders(s.prices, s.unitPrices));
                    if (!store.record(s, error))
                        return false;
                }
            }
        }
    }
    return true;
}

} // namespace ts
