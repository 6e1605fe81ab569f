#pragma once
// DemoMarket: the built-in sample market. An HTTP server on 127.0.0.1 (free port) that serves
// every site the program reads, with pages of the exact form the readers expect. Every site
// of sites() points at it. Used by --demo, by tests and by benchmarks.

#include "demo/localserver.h"
#include "web/sites.h"

#include <QByteArray>
#include <QVector>

namespace ts {

class DemoMarket {
public:
    DemoMarket();
    bool start();
    void stop() { m_server.stop(); }
    QString baseUrl() const { return m_server.baseUrl(); }
    Sites sites() const { return Sites::allAt(baseUrl()); }

private:
    LocalHttpServer m_server;
};

// Route installers, one per area of the market (each in its own file). `base` is the
// market's own address, which stands for every site (the image host included).
void InstallDemoCatalogue(httplib::Server& server, const QString& base);  // democatalogue.cpp
void InstallDemoTradePages(httplib::Server& server, const QString& base); // demotrades.cpp
void InstallDemoRankings(httplib::Server& server, const QString& base);   // demorankings.cpp
void InstallDemo5173(httplib::Server& server, const QString& base);       // demo5173.cpp
void InstallDemoMaker(httplib::Server& server, const QString& base);      // demomaker.cpp
void InstallDemoWebhook(httplib::Server& server, const QString& base);    // demowebhook.cpp

// The sample market's webhook inbox, so that a new user sees an alert arrive without any
// account: POST /webhook takes a JSON object (at most kDemoWebhookMaxBody bytes, else 413; not
// JSON: 400) and answers {"errcode":0,"errmsg":"ok","code":0,"msg":"ok"}, which the webhook and
// the three robot kinds all count as delivered; GET /webhook is an HTML page (UTF-8, refreshed
// every few seconds) of the last kDemoWebhookKept messages, newest first, each with the time it
// arrived and its text (the "text" field, or a robot body's text) in large print, every received
// text HTML-escaped. The inbox lives in memory, per market.
inline constexpr qsizetype kDemoWebhookMaxBody = 64 * 1024;
inline constexpr int kDemoWebhookKept = 50;
inline constexpr const char* kDemoWebhookPath = "/webhook";

// The sample ranking charts are pictures, drawn by tallyscope-demo-charts (QtGui): a program
// that shows them calls UseDemoCharts() (demo/charts/demorankingchart.h) before the market
// answers. Until a drawer is set the chart addresses answer 404; the command line reads none.
using DemoChartDrawer = QByteArray (*)(int week);
void SetDemoChartDrawer(DemoChartDrawer drawer);
// The sample games' ranking order in week w, counted back from the latest week (0), and the
// number of sample games (what the charts draw).
QVector<int> DemoGameOrder(int week);
int DemoRankingGameCount();

// The address of a sample ranking week: 0 the latest, 1-5 its history, newest first (1 is a
// refused 2013 week, 2 the readable one). Empty for any other number.
QString DemoRankingAddress(const QString& base, int week);

// Convention shared by the demo catalogue and the demo list pages: the product type
// "游戏币" of every demo game has a GameIdentify that starts with "yxb".
inline bool IsDemoCurrencyType(const QString& typeId) {
    return typeId.startsWith(QLatin1String("yxb"));
}

} // namespace ts
