// The sample market's maker site: the market pages of the 33 games, the message board, the
// statistics page, the version page, the software page and the home page.

#include "demo/demomarket.h"
#include "market/marketpages.h"

#include <QStringList>

namespace ts {

namespace {

// The QString is converted to UTF-8 by toStdString, which matches the declared charset.
void sendHtml(httplib::Response& res, const QString& html) {
    res.set_content(html.toStdString(), "text/html; charset=utf-8");
}

// Only the title is escaped here; the body goes in as given, so callers must escape any text they
// put in it. Both placeholders are filled in one arg call, so a '%' inside the title is never
// substituted again.
QString pageShell(const QString& title, const QString& body) {
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>body{font-family:sans-serif;margin:16px;color:#222}"
                          "table{border-collapse:collapse}td,th{border:1px solid #9bb6d8;"
                          "padding:4px 12px;text-align:right}th{background:#dce8f7}"
                          "h1{font-size:20px;color:#1d5cb4}</style></head>\n<body>\n%2\n"
                          "</body></html>\n")
        .arg(title.toHtmlEscaped(), body);
}

// Made-up prices of one game: for each of six servers, the units per yuan on five days.
QString marketPage(int index, const QString& game) {
    static const char* const kServers[] = {"电信一区", "电信二区", "网通一区",
                                           "网通二区", "双线区",   "华东区"};
    // Seeded only by the page's index in MarketPageEntries, so a page shows the same numbers on
    // every request; reordering the entries changes which numbers a game gets.
    quint32 seed = 2654435761u * quint32(index + 1);
    const auto next = [&seed] {
        // A linear congruential step; the value returned is bits 16 to 30 of the state, from 0 to
        // 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // The game's level, from 50 to 949; each server then starts 0 to 119 above it.
    const int base = 50 + int(next() % 900);
    QString rows;
    for (const char* server : kServers) {
        rows += QStringLiteral("<tr><td style=\"text-align:left\">%1</td>")
                    .arg(QString::fromUtf8(server));
        int price = base + int(next() % 120);
        for (int day = 0; day < 5; ++day) {
            // The change is applied before the first cell is written, so even Monday is already
            // moved by -10 to +10 from the server's start.
            price += int(next() % 21) - 10;
            rows += QStringLiteral("<td>%1</td>").arg(price);
        }
        rows += QStringLiteral("</tr>\n");
    }
    const QString body =
        QStringLiteral("<h1>%1 游戏币交易行情</h1>\n<p>单位：1元可买游戏币数量（万），"
                       "数据为示例市场编造。</p>\n<table>\n<tr><th>服务器</th><th>周一</th>"
                       "<th>周二</th><th>周三</th><th>周四</th><th>周五</th></tr>\n%2</table>")
            .arg(game.toHtmlEscaped(), rows);
    return pageShell(game + QStringLiteral(" 交易行情"), body);
}

// The posts are fixed text, so unlike the game captions they are not HTML-escaped.
QString boardPage() {
    static const char* const kPosts[][3] = {
        {"小鱼儿", "2013-03-02 21:15", "问道元宝最近跌得厉害，大家怎么看？"},
        {"老K", "2013-03-02 19:40", "监控功能很好用，低价单一出来就报警了。"},
        {"风清扬", "2013-03-01 12:03", "希望加入更多游戏的行情页面。"},
        {"阿紫", "2013-02-28 08:55", "统计表导出Excel很方便，谢谢作者！"}};
    QString posts;
    for (const auto& p : kPosts)
        posts +=
            QStringLiteral("<div style=\"border-bottom:1px dashed #bbb;padding:6px 0\">"
                           "<b>%1</b> <span style=\"color:#888\">%2</span><br>%3</div>\n")
                .arg(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]), QString::fromUtf8(p[2]));
    // The count shown is written into the text and is not derived from kPosts.
    return pageShell(QStringLiteral("留言口水"),
                     QStringLiteral("<h1>留言口水</h1>\n%1<p style=\"color:#888\">共 4 条留言"
                                    "（示例）</p>")
                         .arg(posts));
}

} // namespace

void InstallDemoMaker(httplib::Server& server, const QString& base) {
    server.Get(
        R"(/NetWork/cxweb/hangqing(/.*))", [](const httplib::Request& req, httplib::Response& res) {
            // The capture keeps its leading slash: /NetWork/cxweb/hangqing/dnf.html gives
            // "/dnf.html".
            const QString path = QString::fromStdString(req.matches[1].str());
            const QVector<MarketPageEntry>& entries = MarketPageEntries();
            for (int i = 0; i < entries.size(); ++i) {
                // Entries with an empty path are skipped, so an empty capture can never select
                // one.
                if (!entries[i].path.isEmpty() && entries[i].path == path) {
                    sendHtml(res, marketPage(i, entries[i].caption));
                    return;
                }
            }
            // An unknown game answers with status 404 but still sends an HTML page.
            res.status = 404;
            sendHtml(res,
                     pageShell(QStringLiteral("404"), QStringLiteral("<p>没有这个行情页面。</p>")));
        });
    server.Get("/koushui/index.asp",
               [](const httplib::Request&, httplib::Response& res) { sendHtml(res, boardPage()); });
    server.Get("/NetWork/orvensoft/DD373/tongji.html",
               [](const httplib::Request&, httplib::Response& res) {
                   sendHtml(res, pageShell(QStringLiteral("统计"), QStringLiteral("<p>1</p>")));
               });
    server.Get("/NetWork/orvensoft/DD373/ver.asp",
               [](const httplib::Request&, httplib::Response& res) {
                   // The version page is plain text, not an HTML page.
                   res.set_content("1.000", "text/plain; charset=utf-8");
               });
    server.Get("/index.php/archives/category/orvensoft",
               [](const httplib::Request&, httplib::Response& res) {
                   sendHtml(res, pageShell(QStringLiteral("Orvenhal软件"),
                                           QStringLiteral("<h1>Orvenhal 软件</h1>\n"
                                                          "<p>Tallyscope v1.000 —— "
                                                          "游戏交易行情工具（示例页面）。</p>")));
               });
    // base is captured by copy, so the handler keeps its own copy after InstallDemoMaker returns.
    // The one escaped base replaces all three %1 in the links.
    server.Get("/", [base](const httplib::Request&, httplib::Response& res) {
        sendHtml(res,
                 pageShell(QStringLiteral("Orvenhal网"),
                           QStringLiteral("<h1>Orvenhal网</h1>\n<ul>"
                                          "<li><a href=\"%1/index.php/archives/category/"
                                          "orvensoft\">软件下载</a></li>"
                                          "<li><a href=\"%1/koushui/index.asp\">留言口水</a></li>"
                                          "<li><a href=\"%1/NetWork/cxweb/hangqing/dnf.html\">"
                                          "游戏币交易行情</a></li></ul>")
                               .arg(base.toHtmlEscaped())));
    });
}

} // namespace ts
