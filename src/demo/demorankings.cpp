// The sample market's weekly rankings: the latest week's page, five history weeks (two of them
// 2013 weeks: one refused, the one readable exception), and the addresses of their charts (a
// JPEG for the latest week, an animated GIF for each history week), drawn by the chart drawer
// when one is set (demo/charts/demorankingchart.h).

#include "demo/demomarket.h"
#include "market/rankings.h"

#include <atomic>

namespace ts {

namespace {

struct DemoWeek {
    const char* title;
    const char* path;  // on the ranking site
    const char* chart; // on the ranking site
};

// Week 0 is the latest; the others are its history, newest first.
const DemoWeek kWeeks[] = {
    {"2013年01月14日-01月20日", "/ntgame/5173/index.htm", "/ntgame/5173/images/chart_0114.jpg"},
    {"2013年01月07日-01月13日", "/ntgame/5173/2013rich/0107-0113.htm",
     "/ntgame/5173/images/chart_0107.gif"},
    {"2012年12月30日-2013年01月05日", "/ntgame/5173/2013rich/1230-0105.htm",
     "/ntgame/5173/images/chart_1230.gif"},
    {"2012年12月23日-12月29日", "/ntgame/5173/2012/1223-1229.htm",
     "/ntgame/5173/images/chart_1223.gif"},
    {"2012年12月16日-12月22日", "/ntgame/5173/2012/1216-1222.htm",
     "/ntgame/5173/images/chart_1216.gif"},
    {"2012年12月09日-12月15日", "/ntgame/5173/2012/1209-1215.htm",
     "/ntgame/5173/images/chart_1209.gif"},
};
constexpr int kWeekCount = int(std::size(kWeeks));

const char* const kGames[] = {"暗夜纪元", "传世群英", "王城霸业",   "DNF",
                              "QQ飞车",   "丂古传说", "3D坦克大战", "Eternal Saga",
                              "星河战记", "仙剑奇缘", "龙脉九州",   "蓝海舰队"};
constexpr int kGameCount = int(std::size(kGames));

const char* const kItems[] = {"屠龙宝刀 +12", "天蚕宝甲 完美", "赤兔坐骑 永久", "九尾灵狐",
                              "强化石 x200",  "玄铁重剑",      "凤凰羽衣",      "Legend Bow",
                              "幽冥戒指 +9",  "紫金葫芦",      "烈焰战靴",      "星辰法杖"};

// Deterministic numbers (a linear congruential generator).
struct Lcg {
    quint32 state;
    int below(int n) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % quint32(n));
    }
};

std::atomic<DemoChartDrawer> chartDrawer{nullptr};

// The games' order in week w, counted back from the latest week (0) and beyond the history
// (the chart reaches eight weeks back): each older week swaps a few neighbours.
QVector<int> GameOrder(int w) {
    QVector<int> order(kGameCount);
    for (int i = 0; i < kGameCount; ++i)
        order[i] = i;
    Lcg rnd{20130114u};
    for (int back = 0; back < w; ++back)
        for (int s = 0; s < 3; ++s) {
            const int i = rnd.below(kGameCount - 1);
            std::swap(order[i], order[i + 1]);
        }
    return order;
}

QString Li(const QString& inner) {
    return QStringLiteral("\n<li>") + inner + QStringLiteral("</li>");
}

QString Num(int rank) {
    return QStringLiteral("<span class=\"num\">%1</span>").arg(rank);
}

QString DemoRankingPage(const QString& base, int w) {
    const QString week = QString::fromUtf8(kWeeks[w].title);
    const QVector<int> order = GameOrder(w);
    Lcg rnd{quint32(7919 * (w + 1))};
    const auto gameLink = [&base](int g) {
        return QStringLiteral("<a href=\"%1/ntgame/5173/game/%2.htm\" target=\"_blank\">%3</a>")
            .arg(base)
            .arg(g)
            .arg(QString::fromUtf8(kGames[g]));
    };

    QString page =
        QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
                       "<title>5173 交易排行 每周更新</title>\n</head>\n<body>\n"
                       "<div class=\"rtw\"><div class=\"rtw_t\">本周排行%1</div>\n"
                       "<p class=\"note\">以下数据来源于5173，本排行数据每周更新一次.</p></div>\n")
            .arg(week);

    page += QStringLiteral("<div class=\"ranking\"><h3>总交易额排行榜(金币+装备)</h3>"
                           "<ul>\n<li class=\"head\">排名 游戏名称</li>");
    for (int r = 0; r < kRankingRows; ++r) {
        const int g = order[r];
        const QString name = QStringLiteral("<div class=\"gn\">") + gameLink(g);
        page += Li(Num(r + 1) + name + QStringLiteral("</div>"));
    }
    page += QStringLiteral("\n</ul></div>\n");

    page += QStringLiteral("<div class=\"ranking gc\"><h3>游戏币交易排行榜(含重复物品)</h3>"
                           "<ul>\n<li class=\"head\">排名 游戏名称 游戏币价格</li>");
    for (int r = 0; r < kRankingRows; ++r) {
        // The same game may stand twice (different servers).
        const int g = order[(r * 5 + w) % 8];
        const int cents = 2000 + rnd.below(30000);
        page += Li(Num(r + 1) + QStringLiteral("<div class=\"gct_n\">") + gameLink(g) +
                   QStringLiteral("</div><div class=\"gct_m\">1元=%1.%2金</div>")
                       .arg(cents / 100)
                       .arg(cents % 100, 2, 10, QLatin1Char('0')));
    }
    page += QStringLiteral("\n</ul></div>\n");

    page += QStringLiteral("<div class=\"ranking gc el\"><h3>装备交易排行榜(含重复物品)</h3>"
                           "<ul>\n<li class=\"head\">排名 装备名称 人民币价格 游戏名称</li>");
    for (int r = 0; r < kRankingRows; ++r) {
        const int item = (r + w * 5) % int(std::size(kItems));
        const int yuan = 3000 - r * 250 + rnd.below(200);
        // Prices are written with a blank between thousands and before the unit.
        const QString price = yuan >= 1000 ? QStringLiteral("%1 %2 元")
                                                 .arg(yuan / 1000)
                                                 .arg(yuan % 1000, 3, 10, QLatin1Char('0'))
                                           : QStringLiteral("%1 元").arg(yuan);
        page +=
            Li(Num(r + 1) + QStringLiteral("<div class=\"r_right\">") +
               QString::fromUtf8(kItems[item]) + QStringLiteral("</div><div class=\"gct_m\">") +
               price + QStringLiteral("</div><div class=\"eq_ng\">") +
               QString::fromUtf8(kGames[order[(r * 3) % kGameCount]]) + QStringLiteral("</div>"));
    }
    page += QStringLiteral("\n</ul></div>\n");

    // The latest week's chart block ends in "/> </div>", a history week's does not.
    page +=
        QStringLiteral("<div class=\"rtw erl\"><div class=\"rtw_t\">%1 各产品名次变化图表</div>\n"
                       "<p>通过图表，我们可以很清楚看到各大热门网游名次变化的曲线!</p>\n"
                       "<div class=\"chart\"><img src=\"%2%3\" width=\"380\" height=\"160\" />%4"
                       "</div>\n</div>\n")
            .arg(week, base, QString::fromUtf8(kWeeks[w].chart),
                 w == 0 ? QStringLiteral(" ") : QStringLiteral("\n"));

    page += QStringLiteral("<div class=\"review\"><h3>往期回顾</h3><ul>");
    for (int h = 1; h < kWeekCount; ++h)
        page += Li(
            QStringLiteral("<a href=\"%1%2\" target=\"_blank\">%3</a>")
                .arg(base, QString::fromUtf8(kWeeks[h].path), QString::fromUtf8(kWeeks[h].title)));
    page += QStringLiteral("\n</ul></div>\n</body>\n</html>\n");
    return page;
}

} // namespace

QVector<int> DemoGameOrder(int week) {
    return GameOrder(week);
}

int DemoRankingGameCount() {
    return kGameCount;
}

void SetDemoChartDrawer(DemoChartDrawer drawer) {
    chartDrawer.store(drawer);
}

QString DemoRankingAddress(const QString& base, int week) {
    return week >= 0 && week < kWeekCount ? base + QString::fromUtf8(kWeeks[week].path) : QString();
}

void InstallDemoRankings(httplib::Server& server, const QString& base) {
    for (int w = 0; w < kWeekCount; ++w) {
        server.Get(kWeeks[w].path, [base, w](const httplib::Request&, httplib::Response& res) {
            res.set_content(DemoRankingPage(base, w).toStdString(), "text/html; charset=utf-8");
        });
        server.Get(kWeeks[w].chart, [w](const httplib::Request&, httplib::Response& res) {
            const DemoChartDrawer draw = chartDrawer.load();
            if (!draw) {
                res.status = 404;
                return;
            }
            const QByteArray bytes = draw(w);
            res.set_content(bytes.constData(), size_t(bytes.size()),
                            w == 0 ? "image/jpeg" : "image/gif");
        });
    }
}

} // namespace ts
