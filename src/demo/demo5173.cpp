// The sample market's 5173 game list and deal pages and the 17173 test list.

#include "demo/demo5173.h"
#include "demo/demomarket.h"
#include "market/newgames17173.h"

#include <QUrlQuery>

namespace ts {

// The reply holds one group "PCG" listing every game with py fixed to 'x', then an empty "WEBG"
// group. Both values go into one multi-argument arg call, so a "%1" inside a game name is not
// expanded a second time. Names are placed between single quotes as they stand.
QString GameListReplyText(const QVector<Game5173>& games) {
    QString reply = QStringLiteral("callgame([{name:'PCG',list:[");
    for (int i = 0; i < games.size(); ++i) {
        if (i > 0)
            reply += QLatin1Char(',');
        reply += QStringLiteral("{id:'%1',name:'%2',py:'x'}").arg(games[i].id, games[i].name);
    }
    reply += QStringLiteral("]},{name:'WEBG',list:[]}])");
    return reply;
}

QString DealListPageText(const QStringList& amounts, int deals, int pages) {
    QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n"
                                  "<ul class=\"listhead\"><li>商品</li><li>成交时间</li>");
    // Each amount becomes one deal block titled "金币 n", with n counting from 1, and its amount
    // followed by 元. Dates cycle through 2013-01-10 to 2013-01-27 (10 + i % 18).
    for (int i = 0; i < amounts.size(); ++i) {
        page += QStringLiteral("<div class=\"listmain\"><ul><li class=\"title\">金币 %1</li>"
                               "<li class=\"orange\">%2元</li><li>2013-01-%3</li></ul>")
                    .arg(QString::number(i + 1), amounts[i], QString::number(10 + i % 18));
        page += QStringLiteral(" </div>");
    }
    // Deals follow one another directly: " </div>" of one, then "<div class=\"listmain" of the
    // next.
    page += QStringLiteral("<div class=\"pagebox beta\"><ul>");
    // The paging element goes in only for pages >= 0. The sample server always passes a count, so
    // a game with no deals still shows "共 0 单，共 0 页".
    if (pages >= 0)
        page += QStringLiteral("<li class=\"yeshu\">共 %1 单，共 %2 页</li>").arg(deals).arg(pages);
    page += QStringLiteral("</ul></div>\n</body></html>\n");
    return page;
}

// Entries are joined by plain concatenation rather than arg, so every value goes in exactly as
// given. The name appears twice, as the link's title and as its text. Cells are separated by CR
// LF, a tab and 16 spaces, and the row end by the same break with 12 spaces.
QString TestListPageText(const QVector<TestListEntry>& entries) {
    const QString brk = QStringLiteral("\r\n\t");
    const QString b16 = brk + QString(16, QLatin1Char(' '));
    const QString b12 = brk + QString(12, QLatin1Char(' '));
    QString page = QStringLiteral("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">"
                                  "<title>新游测试表</title></head><body>\r\n<table>\r\n");
    for (const TestListEntry& e : entries) {
        page += QStringLiteral("<tr>") + b16 + QStringLiteral("<td >") + e.date +
                QStringLiteral("</td>") + b16 + QStringLiteral("<td><a href=\"") + e.reviewPath +
                QStringLiteral("\" target=\"_blank\" title=\"") + e.name + QStringLiteral("\">") +
                e.name + QStringLiteral("</a></td>") + b16 + QStringLiteral("<td>") + e.phase +
                QStringLiteral("</td>") + b16 + QStringLiteral("<td>") + e.needsCode +
                QStringLiteral("</td>") + b16 + QStringLiteral("<td><a href=\"") +
                e.developerAddress + QStringLiteral("\" target=\"_blank\">") + e.developer +
                QStringLiteral("</a></td>") + b16 + QStringLiteral("<td><a href=\"") +
                e.operatorAddress + QStringLiteral("\" target=\"_blank\">") + e.operatorName +
                QStringLiteral("</a></td>") + b12 + QStringLiteral("</tr>\r\n");
    }
    page += QStringLiteral("</table>\r\n</body></html>\r\n");
    return page;
}

namespace {

// The position of a name fixes its game id: name i gets 1001 + 7 * i.
const char* const kDemoNames[] = {
    "梦幻西游",     "大话西游2", "大话西游3",  "魔兽世界",     "魔兽世界(国服)",
    "地下城与勇士", "DNF怀旧版", "QQ飞车",     "QQ炫舞",       "剑侠情缘网络版3",
    "剑侠情缘",     "天龙八部",  "新天龙八部", "征途",         "征途2",
    "问道",         "传奇世界",  "热血传奇",   "Eternal Saga", "eternal saga online",
    "完美世界",     "诛仙",      "诛仙3",      "倩女幽魂",     "天下3",
    "神武",         "永恒之塔",  "AION",       "激战2",        "Guild Wars",
    "星河战记",     "龙之谷",    "洛奇英雄传", "冒险岛",       "劲舞团",
    "跑跑卡丁车",   "穿越火线",  "CF手游",     "武林外传",     "蜀门",
    "天子",         "九阴真经",  "笑傲江湖OL", "斗战神",       "剑灵",
    "Blade Soul",   "仙剑奇缘",  "暗夜纪元",   "王城霸业",     "蓝海舰队"};

int DemoGameCount() {
    return int(std::size(kDemoNames));
}

// Deterministic numbers (a linear congruential generator).
struct Lcg {
    quint32 state;
    // The state advances first, then bits 8 and up are reduced modulo n. n must be positive.
    int below(int n) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % quint32(n));
    }
};

} // namespace

// Ids run 1001, 1008, 1015 and so on, one per name in kDemoNames order.
QVector<Game5173> DemoGames5173() {
    QVector<Game5173> games;
    for (int i = 0; i < DemoGameCount(); ++i)
        games.append({QString::number(1001 + i * 7), QString::fromUtf8(kDemoNames[i])});
    return games;
}

QStringList DemoDealAmounts(const QString& gameId) {
    // This inverts the id rule: "1015" gives (1015 - 1001) / 7 = 2. "1016" fails the remainder
    // test, and a non-numeric id reads as 0 and gives a negative index, so neither has any deals.
    const int index = (gameId.toInt() - 1001) / 7;
    if (index < 0 || index >= DemoGameCount() || (gameId.toInt() - 1001) % 7 != 0)
        return {};
    // Every fifth game has no deals; the others up to three pages (80 deals a page).
    if (index % 5 == 4)
        return {};
    // Counts repeat every ten games by index % 10. For example, index 3 gets 161 deals, which the
    // server splits into (161 + 79) / 80 = 3 pages.
    static const int kCounts[] = {3, 80, 17, 161, 45, 200, 9, 1, 66, 230};
    const int count = kCounts[index % int(std::size(kCounts))];
    // The seed depends only on the game, so every call returns the same amounts in the same order.
    Lcg rnd{quint32(9176 + index)};
    QStringList amounts;
    for (int i = 0; i < count; ++i) {
        // Deals 0, 9, 18 and so on range from 5 to 4004 yuan, and the rest from 5 to 404, so only
        // those deals can reach four digits.
        const int yuan = 5 + rnd.below(i % 9 == 0 ? 4000 : 400);
        QString text = QString::number(yuan);
        // Amounts never exceed 4004, so a single comma is enough: 1200 becomes "1,200".
        if (yuan >= 1000)
            text.insert(text.size() - 3, QLatin1Char(','));
        // Deals 1, 5, 9 and so on get a half yuan, for example "37.5", or "2,310.5" when a
        // four-digit deal also falls here.
        if (i % 4 == 1)
            text += QStringLiteral(".5");
        amounts << text;
    }
    return amounts;
}

QVector<TestListEntry> DemoTestList(int page, const QString& base) {
    struct Row {
        const char *date, *slug, *name, *phase, *code, *developer, *operatorName;
    };
    // Some names are cut short or differ in case from the game list, and the "blank" row has an
    // empty name.
    static const Row kPage1[] = {
        {"01-15", "tlbb3", "天龙八部", "不删档测试", "是", "畅游", "畅游"},
        {"01-16", "aion2", "aion", "封测", "是", "NCsoft", "盛大游戏"},
        {"01-16", "zx4", "诛仙", "公测", "否", "完美世界", "完美世界"},
        {"01-17", "xyfeng", "逍遥风云", "内测", "是", "风云工作室", "风云网络"},
        {"01-18", "es", "Eternal", "删档测试", "否", "Saga Works", "星海互娱"},
        {"01-18", "qqx", "QQ", "技术测试", "是", "腾讯", "腾讯"},
        {"01-19", "mhzl", "魔幻之旅", "内测", "否", "幻想工作室", "蓝港"},
        {"01-20", "blank", "", "封测", "是", "无名工作室", "无名网络"},
        {"01-21", "jl2", "剑灵", "公测", "否", "NCsoft", "腾讯"},
        {"01-22", "shjx", "山海纪行", "不删档测试", "否", "山海工作室", "山海网络"},
    };
    static const Row kPage2[] = {
        {"01-05", "dhxy", "大话西游", "公测", "否", "网易", "网易"},
        {"01-06", "xzj", "星辰之剑", "内测", "是", "星辰工作室", "星辰网络"},
        {"01-07", "blade", "blade", "封测", "是", "NCsoft", "腾讯"},
        {"01-08", "lhzs", "龙魂战神", "删档测试", "否", "龙魂工作室", "龙魂网络"},
        {"01-09", "zt", "征途", "公测", "否", "巨人网络", "巨人网络"},
        {"01-10", "hyjl", "海域精灵", "内测", "是", "海域工作室", "海域网络"},
    };
    QVector<TestListEntry> out;
    // Any page other than 1 or 2 gets no rows and a count of 0, so the result is empty.
    const Row* rows = page == 1 ? kPage1 : page == 2 ? kPage2 : nullptr;
    const int count = page == 1 ? int(std::size(kPage1)) : page == 2 ? int(std::size(kPage2)) : 0;
    for (int i = 0; i < count; ++i) {
        const Row& r = rows[i];
        const QString slug = QString::fromUtf8(r.slug);
        // For example, the slug "tlbb3" gives the review path "/game/tlbb3.html", the developer
        // address base + "/company/dev-tlbb3" and the operator address base + "/company/op-tlbb3".
        out.append({QStringLiteral("2013-") + QString::fromUtf8(r.date),
                    QStringLiteral("/game/") + slug + QStringLiteral(".html"),
                    QString::fromUtf8(r.name), QString::fromUtf8(r.phase),
                    QString::fromUtf8(r.code), base + QStringLiteral("/company/dev-") + slug,
                    QString::fromUtf8(r.developer), base + QStringLiteral("/company/op-") + slug,
                    QString::fromUtf8(r.operatorName)});
    }
    return out;
}

void InstallDemo5173(httplib::Server& server, const QString& base) {
    // The game list ignores the query and always lists every game.
    server.Get("/ajax.axd", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(GameListReplyText(DemoGames5173()).toStdString(),
                        "text/plain; charset=utf-8");
    });
    // Both paths of the deal lists (the look-up's first page is asked for in mixed case).
    const auto deals = [](const httplib::Request& req, httplib::Response& res) {
        // A missing gm or pg reads as empty text. pg then becomes 0, and gm finds no game.
        const QString id = QString::fromStdString(req.get_param_value("gm"));
        const int pg = QString::fromStdString(req.get_param_value("pg")).toInt();
        const QStringList all = DemoDealAmounts(id);
        const int pages = int((all.size() + 79) / 80);
        // Page pg shows amounts (pg - 1) * 80 up to 80 of them, so page 2 of 161 holds items 80 to
        // 159. pg 0, or a page past the last, shows no rows but still reports the full totals.
        const QStringList shown = pg >= 1 ? all.mid((pg - 1) * 80, 80) : QStringList();
        res.set_content(DealListPageText(shown, int(all.size()), pages).toStdString(),
                        "text/html; charset=utf-8");
    };
    server.Get("/list/viewlastestdeallist.aspx", deals);
    // Paths are matched case-sensitively, so the mixed-case path needs its own route.
    server.Get("/list/ViewLastestDealList.aspx", deals);
    // base is captured by value, so the handler keeps it after this function returns.
    server.Get("/testing-list.html", [base](const httplib::Request& req, httplib::Response& res) {
        // A missing or non-numeric page reads as 0 and gets an empty table.
        const int page = QString::fromStdString(req.get_param_value("page")).toInt();
        res.set_content(TestListPageText(DemoTestList(page, base)).toStdString(),
                        "text/html; charset=utf-8");
    });
}

} // namespace ts
