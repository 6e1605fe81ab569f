#pragma once
// Ranking pages for the fixture server: a heading piece, the entries and a closing rest in each
// list, a history block and a chart block of either form. Small pictures for the charts.

#include "demo/charts/gifwriter.h"
#include "market/rankings.h"

#include <QBuffer>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>
#include <QStringList>

namespace rankingtest {

struct FixtureWeek {
    QString week; // the text after "本周排行"
    QString tag;  // stands in every cell, so a test can tell which page filled a row
    int entries = 10;
    QList<ts::RankingWeek> history;
    QString chartTitle;
    QString chartAddress;
    bool latestForm = true; // the chart block of the latest week's page
};

// The cells a fixture week writes into row r of a list (columns 1..), as the list shows them.
inline QStringList fixtureCells(const QString& tag, ts::RankingList list, int r) {
    switch (list) {
    case ts::RankingList::Total:
        return {QStringLiteral("%1总%2 ").arg(tag).arg(r + 1)};
    case ts::RankingList::Currency:
        return {QStringLiteral("%1币%2 ").arg(tag).arg(r + 1),
                QStringLiteral("1元=%1金").arg(r + 1)};
    case ts::RankingList::Equipment:
        break;
    }
    return {QStringLiteral("%1装备%2").arg(tag).arg(r + 1), QStringLiteral("1%1元").arg(r),
            QStringLiteral("%1游%2").arg(tag).arg(r + 1)};
}

inline QString rankingPage(const FixtureWeek& w) {
    const auto li = [](const QString& inner) {
        return QStringLiteral("\n<li>") + inner + QStringLiteral("</li>");
    };
    const auto link = [](const QString& name) {
        return QStringLiteral("<a href=\"/g.htm\" target=\"_blank\">") + name +
               QStringLiteral("</a>");
    };
    QString page =
        QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n"
                       "<div class=\"rtw\"><div class=\"rtw_t\">本周排行%1</div></div>\n")
            .arg(w.week);
    page += QStringLiteral("<div class=\"ranking\"><h3>总交易额排行榜(金币+装备)</h3><ul>"
                           "<li class=\"head\">排名 游戏名称</li>");
    for (int r = 0; r < w.entries; ++r)
        page += li(QStringLiteral("<div class=\"gn\">") +
                   link(QStringLiteral("%1总%2").arg(w.tag).arg(r + 1)) + QStringLiteral("</div>"));
    page +=
        QStringLiteral("\n</ul></div>\n<div class=\"ranking gc\"><h3>游戏币交易排行榜(含重复物品)"
                       "</h3><ul><li class=\"head\">排名</li>");
    for (int r = 0; r < w.entries; ++r)
        page += li(QStringLiteral("<div class=\"gct_n\">") +
                   link(QStringLiteral("%1币%2").arg(w.tag).arg(r + 1)) +
                   QStringLiteral("</div><div class=\"gct_m\">1元=%1金</div>").arg(r + 1));
    page +=
        QStringLiteral("\n</ul></div>\n<div class=\"ranking gc el\"><h3>装备交易排行榜(含重复物品)"
                       "</h3><ul><li class=\"head\">排名</li>");
    for (int r = 0; r < w.entries; ++r)
        page +=
            li(QStringLiteral("<div class=\"r_right\">%1装备%2</div><div class=\"gct_m\">1 %3 元"
                              "</div><div class=\"eq_ng\">%1游%2</div>")
                   .arg(w.tag)
                   .arg(r + 1)
                   .arg(r));
    page += QStringLiteral(
                "\n</ul></div>\n<div class=\"rtw erl\"><div class=\"rtw_t\">%1各产品名次变化图表"
                "</div><p>名次变化的曲线!</p><div class=\"chart\"><img src=\"%2\" />%3"
                "</div></div>\n")
                .arg(w.chartTitle, w.chartAddress,
                     w.latestForm ? QStringLiteral(" ") : QStringLiteral("\n"));
    page += QStringLiteral("<div class=\"review\"><h3>往期回顾</h3><ul>");
    for (const ts::RankingWeek& h : w.history)
        page +=
            li(QStringLiteral("<a href=\"%1\" target=\"_blank\">%2</a>").arg(h.address, h.title));
    page += QStringLiteral("\n</ul></div></body></html>\n");
    return page;
}

// A small chart: a JPEG, or an animated GIF of three frames.
inline QByteArray chartPicture(bool jpeg) {
    const QVector<QRgb> palette = {qRgb(255, 255, 255), qRgb(230, 60, 30), qRgb(30, 110, 220)};
    QList<QImage> frames;
    for (int f = 0; f < 3; ++f) {
        QImage img(76, 32, QImage::Format_RGB32);
        img.fill(palette[0]);
        QPainter p(&img);
        p.fillRect(f * 20, 8, 16, 16, QColor(palette[1 + f % 2]));
        frames << img;
    }
    if (!jpeg)
        return ts::WriteAnimatedGif(frames, palette, 10);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    frames.first().save(&buffer, "JPG");
    return bytes;
}

} // namespace rankingtest
