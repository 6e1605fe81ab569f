/*
 * Lays out a fixed grid of market-page buttons and builds the page addresses under makerSite. The
 * button list is built once, on first use, from the captioned rows, padded with placeholder
 * buttons, and each button's position follows from its index. Each address is makerSite plus a
 * fixed path and is returned only when it passes IsWebAddress; otherwise it is an empty QUrl.
 */
#include "market/marketpages.h"
#include "web/webaddress.h"

namespace ts {

namespace {

struct Row {
    const char* caption;
    const char* path;
};

// The rows in button order: row i gives the caption and path of button i.
const Row kRows[] = {
    {"暗黑破坏神3", "/daboluo3.html"},
    {"地下城与勇士", "/dnf.html"},
    {"斗战神", "/douzhanshen.html"},
    {"第九大陆", "/c9.html"},
    {"剑侠情缘Ⅲ", "/jian3.html"},
    {"九阴真经", "/9yin.html"},
    {"剑灵", "/bns.html"},
    {"龙之谷", "/dn.html"},
    {"诺亚传说", "/nuoyachuanshuo.html"},
    {"QQ华夏-游戏币", "/QQhuaxia-youxibi.html"},
    {"QQ华夏-元宝", "/QQhuaxia-yuanbao.html"},
    {"QQ三国", "/QQsanguo.html"},
    {"晴空物语", "/qingkongwuyu.html"},
    {"热血传奇", "/mir2.html"},
    {"圣斗士星矢", "/seiya.html"},
    {"圣王-灵石", "/shengwang-lingshi.html"},
    {"圣王-游戏币", "/shengwang-youxibi.html"},
    {"时空裂痕", "/rift.html"},
    {"蜀门", "/shumen.html"},
    {"颓废之心", "/tuifeizhixin.html"},
    {"新天堂II", "/xintiantang2.html"},
    {"问道-游戏币", "/wendao-youxibi.html"},
    {"问道-元宝", "/wendao-yuanbao.html"},
    {"笑傲江湖", "/xiaoaojianghu.html"},
    {"新天龙八部", "/xintianlongbabu.html"},
    {"轩辕传奇", "/xuanyuanchuanqi.html"},
    {"仙境传说", "/ro.html"},
    {"新寻仙", "/xinxunxian.html"},
    {"仙侠世界", "/xianxiashijie.html"},
    {"寻龙记", "/xunlongji.html"},
    {"御龙在天", "/yulongzaitian.html"},
    {"征途2S", "/zhengtu2.html"},
    {"诛仙2", "/zhuxian2.html"},
};

constexpr int kColumns = 10;
// There are more buttons than rows: the six buttons past the 33 rows get the placeholder caption
// and an empty path, and MarketPageAddress gives no address for an empty path.
constexpr int kButtons = 39;

QUrl MakerAddress(const QString& makerSite, const QString& path) {
    if (makerSite.isEmpty())
        return QUrl();
    // StrictMode keeps a malformed address invalid rather than patched up; an invalid or non-web
    // address gives the empty QUrl.
    const QUrl url(makerSite + path, QUrl::StrictMode);
    return IsWebAddress(url) ? url : QUrl();
}

} // namespace

const QVector<MarketPageEntry>& MarketPageEntries() {
    // The lambda runs only on the first call; every later call returns the same list.
    static const QVector<MarketPageEntry> entries = [] {
        QVector<MarketPageEntry> out;
        for (int i = 0; i < kButtons; ++i) {
            MarketPageEntry e;
            if (i < int(std::size(kRows))) {
                e.caption = QString::fromUtf8(kRows[i].caption);
                e.path = QString::fromUtf8(kRows[i].path);
            } else {
                e.caption = QStringLiteral("待加入");
            }
            // Ten buttons per row, 100 apart across and 30 apart down, below a top margin of 30.
            // Button 23 sits at x 300, y 90.
            e.x = (i % kColumns) * 100;
            e.y = 30 + (i / kColumns) * 30;
            out << e;
        }
        return out;
    }();
    return entries;
}

QString MarketPagesBase(const QString& makerSite) {
    if (makerSite.isEmpty())
        return QString();
    // Unlike the page addresses, this base is plain text and is not checked as a web address.
    return makerSite + QStringLiteral("/NetWork/cxweb/hangqing");
}

QUrl MarketPageAddress(const QString& makerSite, const QString& path) {
    if (path.isEmpty())
        return QUrl();
    return MakerAddress(makerSite, QStringLiteral("/NetWork/cxweb/hangqing") + path);
}

QUrl MakerHomePage(const QString& makerSite) {
    return MakerAddress(makerSite, QString());
}

QUrl MessageBoardPage(const QString& makerSite) {
    return MakerAddress(makerSite, QStringLiteral("/koushui/index.asp"));
}

QUrl StatisticsPage(const QString& makerSite) {
    return MakerAddress(makerSite, QStringLiteral("/NetWork/orvensoft/DD373/tongji.html"));
}

} // namespace ts
