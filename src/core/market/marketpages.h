#pragma once
// The maker's market pages: one page per game under "/NetWork/cxweb/hangqing" on the maker's
// site, and the 39 places of MarketWindow's game panel (33 games and six places still free).

#include <QString>
#include <QUrl>
#include <QVector>

namespace ts {

struct MarketPageEntry {
    QString caption;  // the button's caption; "待加入" for a free place
    QString path;     // the page path, beginning with a slash; empty for a free place
    int x = 0, y = 0; // the button's place in the game panel
};

// The 39 buttons in the order 超级按钮1 .. 超级按钮39.
const QVector<MarketPageEntry>& MarketPageEntries();

// The maker's site followed by "/NetWork/cxweb/hangqing" (no trailing slash); empty when no
// maker site is set.
QString MarketPagesBase(const QString& makerSite);

// MarketPagesBase + path; an invalid address when the base is empty or the result is not an
// http/https address.
QUrl MarketPageAddress(const QString& makerSite, const QString& path);

// The other pages of the maker's site; invalid when no usable maker site is set.
QUrl MakerHomePage(const QString& makerSite);
QUrl MessageBoardPage(const QString& makerSite);
QUrl StatisticsPage(const QString& makerSite);

} // namespace ts
