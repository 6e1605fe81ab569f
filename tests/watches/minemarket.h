#pragma once
// A seller's market for the mine watch's tests: 青龙's open game-currency orders (each with its
// own address and stock) on the 1,000-order page and its completed trades on the completed list,
// both changed by the test between polls.

#include "sweepfixtures.h"

#include <mutex>

namespace watchtest {

struct MineOffer {
    QString id;        // the address's last segment: "/detail/ID.html"
    QString price;     // "12.00"
    QString unitPrice; // "0.0120"
    QString stock;     // "5"
};

class MineMarket {
public:
    void set(const QList<MineOffer>& open, const QList<MineOffer>& completed = {}) {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_completed = completed;
    }

    void serve(tstest::FixtureServer& server) {
        const ts::Sites sites = tradetest::orderSites(server.baseUrl());
        const tradetest::SweepFixtureServer& qinglong = tradetest::SweepServers().at(0);
        server.handle(tradetest::SweepListPath(qinglong, "yxb1", "su"),
                      [this, sites](const tstest::RecordedRequest&) {
                          std::lock_guard lock(m_mutex);
                          return page(sites, m_open, true);
                      });
        server.handle(tradetest::SweepListPath(qinglong, "yxb1", "0"),
                      [this, sites](const tstest::RecordedRequest&) {
                          std::lock_guard lock(m_mutex);
                          return page(sites, m_completed, false);
                      });
    }

private:
    static tstest::FixtureReply page(const ts::Sites& sites, const QList<MineOffer>& offers,
                                     bool open) {
        QStringList pieces;
        for (const MineOffer& o : offers) {
            ts::DemoTradeRow r;
            r.kind = open ? ts::DemoTradeRow::OpenCurrencyWithoutVoucher
                          : ts::DemoTradeRow::CurrencyWithoutVoucher;
            r.path = QStringLiteral("/detail/%1.html").arg(o.id);
            r.title = o.price + QStringLiteral("元 金币");
            r.linkText = QStringLiteral("金币");
            r.credit = QStringLiteral("3级");
            r.type = QStringLiteral("游戏币");
            r.server = QStringLiteral("幻想大陆/电信一区/青龙");
            r.price = o.price + QStringLiteral("元");
            r.perYuan = QStringLiteral("1元=100.00金");
            r.unitPrice = o.unitPrice + QStringLiteral("元/金");
            if (open) {
                r.stock = o.stock;
                r.buyPath = QStringLiteral("/buy/%1.html").arg(o.id);
            }
            pieces << ts::DemoTradeRowPiece(r, sites);
        }
        return tradetest::reply(
            200, ts::DemoListPage(pieces, QStringLiteral("\r\n<tr class=\"pager\"><td>1</td>"))
                     .toUtf8());
    }

    std::mutex m_mutex;
    QList<MineOffer> m_open, m_completed;
};

} // namespace watchtest
