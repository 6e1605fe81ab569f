#pragma once
// The watch list's model: named channels (where an alert goes) and watches (what is watched,
// the bands, how often, whom to tell), their checks, and their JSON form as watches.json and
// `watches list --json` / `channels list --json` show them.
//
// Every check returns the refusal shown to the user (Chinese, one sentence) or the empty text.
// The command line reports a refusal as a usage error; the window shows it beside the field.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <optional>

namespace ts {

enum class ChannelKind {
    Desktop,
    Webhook,
    Wecom,
    Dingtalk,
    Feishu,
    Email,
    ServerChan,
    PushPlus,
    WxPusher,
    Bark,
    Apprise
};

// "desktop", "webhook", "wecom", "dingtalk", "feishu", "email", "serverchan", "pushplus",
// "wxpusher", "bark", "apprise" in this order.
QStringList ChannelKindNames();
QString ChannelKindName(ChannelKind kind);
std::optional<ChannelKind> ChannelKindFromName(const QString& name);
// The kinds that post to a chat robot and read its errcode/code.
bool IsRobotKind(ChannelKind kind);
// The phone push services posted to over HTTPS: serverchan, pushplus, wxpusher, bark.
bool IsPushServiceKind(ChannelKind kind);
// The public service a push kind posts to when no --url is given; empty for other kinds.
QString DefaultPushServiceUrl(ChannelKind kind);

struct Channel {
    QString name;
    ChannelKind kind = ChannelKind::Desktop;
    QString url;    // webhook and robots: http/https; email: smtp:// or smtps://
    QString secret; // DingTalk and Feishu signing secret
    QString from;   // email
    QStringList to; // email
    QString user;   // email
    QString password;
    QString caFile;   // email: the CA of a private mail server
    QString key;      // push services: ServerChan SendKey, PushPlus token, WxPusher appToken, Bark
                      // device key
    QStringList uids; // wxpusher
    QStringList topics; // wxpusher: topic ids (numbers)
    QStringList urls;   // apprise: its service URLs, each a secret as a whole
    // The daily digest: sent once a day at this local time (hours and minutes) to the channel,
    // summarising every watch that notifies it; invalid: no digest. digestSent is the local
    // date ("YYYY-MM-DD") of the last digest sent, kept so that a restart does not send it again.
    QTime digestAt;
    QString digestSent;

    bool operator==(const Channel&) const = default;
};

// The four bands, each optional and exclusive. The unit bands apply to 游戏币 only.
struct WatchBands {
    std::optional<double> unitBelow, unitAbove, priceBelow, priceAbove;
    bool empty() const { return !unitBelow && !unitAbove && !priceBelow && !priceAbove; }
    bool operator==(const WatchBands&) const = default;
};

inline constexpr int kDefaultWatchIntervalSeconds = 60;
inline constexpr int kMinWatchIntervalSeconds = 5;
inline constexpr int kDefaultWatchCooldownSeconds = 1800;
// What a watch may be given (`watches add`, the watch dialog): at most a day between polls, a
// week of cooldown.
inline constexpr int kMaxWatchIntervalSeconds = 86400;
inline constexpr int kMaxWatchCooldownSeconds = 7 * 86400;

// The market-relative rules of a 游戏币 watch: the baseline is taken over the entry's open-order
// snapshots of the last baselineDays days (watches/marketrules.h).
inline constexpr int kDefaultBaselineDays = 7;
inline constexpr int kMaxBaselineDays = 90;
inline constexpr int kMinBaselineSnapshots = 5;

// A new-game watch reads the first `pages` pages of the 17173 test list at every run.
inline constexpr int kDefaultNewGameIntervalSeconds = 6 * 3600;
inline constexpr int kMinNewGameIntervalSeconds = 3600;
inline constexpr int kDefaultNewGamePages = 1;
inline constexpr int kMaxNewGamePages = 20;

// The user's own orders on one catalogue entry: undercut, sold, partly sold, gone
// (watches/minerule.h). Polled every two minutes by default, at most every 30 s.
inline constexpr int kDefaultMineIntervalSeconds = 120;
inline constexpr int kMinMineIntervalSeconds = 30;

// Market: a catalogue entry's open orders against the bands (the file form has no "kind").
// NewGames: the 17173 test list and each listed game's 5173 deal volume ("kind":"newgames").
// Mine: the user's own orders on a catalogue entry ("kind":"mine").
enum class WatchKind { Market, NewGames, Mine };

struct Watch {
    WatchKind kind = WatchKind::Market;
    QString name;
    QString game, region, server, type; // the catalogue entry, by name
    WatchBands bands;
    QString titleHas; // 商品名称 must contain it; empty: any title
    int intervalSeconds = kDefaultWatchIntervalSeconds;
    int cooldownSeconds = kDefaultWatchCooldownSeconds;
    bool once = false; // stop after the first alert
    // Market-relative rules (游戏币 only; see watches/marketrules.h). An order is in band only
    // when it is inside the bands that are set and meets every relative rule that is set.
    std::optional<double> belowMedian; // percent under the baseline median, 0 < PCT < 100
    int baselineDays = kDefaultBaselineDays;
    bool newLow = false; // under the lowest unit price of the baseline's snapshots
    // Market alerts, each told once per crossing: the lowest unit price read rose above it; more
    // completed trades than this were first seen in the last hour.
    std::optional<double> lowestAbove;
    std::optional<int> salesAbove;
    bool enabled = true; // false: paused
    QStringList notify;  // channel names
    // New-game watches only: test-list pages 1..pages, and the 5173 deal volume whose crossing
    // alerts (none: only new games alert).
    int pages = kDefaultNewGamePages;
    std::optional<double> volumeAbove;
    // Mine watches only: the user's orders, each its 交易地址 as the list shows it or its last
    // path segment without the extension, as typed; an order of someone else cheaper than the
    // user's cheapest open one by more than this percent (0 <= PCT < 100) is an undercut.
    QStringList orders;
    double undercutBy = 0;

    bool isCurrency() const;
    // Whether an order rule needs the history's baseline (--below-median, --new-low).
    bool usesBaseline() const { return belowMedian.has_value() || newLow; }
    // Whether any rule beyond the four bands and the title is set.
    bool hasMarketRules() const {
        return usesBaseline() || lowestAbove.has_value() || salesAbove.has_value();
    }
    bool isNewGames() const { return kind == WatchKind::NewGames; }
    bool isMine() const { return kind == WatchKind::Mine; }
    // "game/region/server/type", as the alert text names the entry; for a new-game watch
    // "17173新游戏（前N页）".
    QString entryText() const;
    // What a new-game watch alerts on, as lists show it: "新游戏" or "新游戏；交易量超过 X".
    QString newGameTermsText() const;
    // What a mine watch alerts on: "我的订单 2 个；压价超过 5%", "我的订单 1 个", or "没有订单"
    // when no order is left.
    QString mineTermsText() const;
    // The bands that are set, as every list shows them: "单价小于 0.008；价格大于 5" (unit
    // below, unit above, price below, price above), then the market rules that are set:
    // "低于 7 日中位 15%", "7 日新低", "最低单价升至 0.012 以上", "近 1 小时成交超过 20 笔";
    // empty without any. A mine watch: mineTermsText.
    QString bandsText() const;
    // What the watch alerts on: its bands, or a new-game watch's terms.
    QString termsText() const { return isNewGames() ? newGameTermsText() : bandsText(); }
    bool operator==(const Watch&) const = default;
};

// A band typed by the user (full-width digits folded): empty text gives no band. `what` names
// the band in the refusal ("单价小于", ...).
QString ParseWatchBand(const QString& what, const QString& text, std::optional<double>* band);

// A digest time typed as "HH:MM" (or "H:MM"), 00:00 to 23:59; none when it is not one.
std::optional<QTime> ParseDigestTime(const QString& text);

QString ChannelRefusal(const Channel& channel);
// The refusal for a watch on its own and against the channels it names: the name and the
// entry are filled, the interval is at least 5 s, the cooldown is not negative, at least one
// band is set, unit bands only for 游戏币, no pair of bands that no price can lie inside, and
// every channel exists (an unknown one is named with the known ones); a market rule may stand
// in for the bands, each only for 游戏币, the percent inside 0..100 (exclusive), the baseline
// days 1..kMaxBaselineDays, the price and the count not negative. A new-game watch: the
// name, an interval of at least an hour, 1..kMaxNewGamePages pages, a volume that is a finite
// number not below zero, and its channels.
QString WatchRefusal(const Watch& watch, const QVector<Channel>& channels);
// The part of WatchRefusal about the interval: below the kind's minimum, naming it.
QString WatchIntervalRefusal(const Watch& watch);

// A new-game watch with its defaults (interval 6 h, one page, no volume).
Watch NewGameWatch(const QString& name);

// The JSON forms. Bands and title_has are null when absent. A new-game watch is
// {"kind":"newgames","name","pages","volume_above","interval","enabled","notify"}
// (volume_above null when absent); a market watch has no "kind", and holds the keys of its
// market rules (below_median, baseline_days, new_low, lowest_above, sales_above) only when
// they are set. WatchListingJson (`watches list --json`) holds all five on a market watch: null
// when absent, baseline_days 7, new_low false. A channel's digest is "digest_at" ("HH:MM") and
// "digest_sent" ("YYYY-MM-DD"), each only when set; the listing shows digest_at when set. The file
// form of a channel holds its secrets; ChannelListingJson holds only name, kind and the address
// with any key or token in it shown as ***.
QJsonObject WatchToJson(const Watch& watch);
QJsonObject WatchListingJson(const Watch& watch);
QJsonObject ChannelToJson(const Channel& channel);
QJsonObject ChannelListingJson(const Channel& channel);
// False with *error set when a field is missing or of the wrong type.
bool WatchFromJson(const QJsonObject& o, Watch* watch, QString* error);
bool ChannelFromJson(const QJsonObject& o, Channel* channel, QString* error);

// The address with robot keys, access tokens, Feishu hook tokens and passwords as ***.
QString MaskedChannelUrl(const QString& url);
// What lists show as a channel's address: MaskedChannelUrl of its url, or for apprise the
// scheme of each of its URLs ("tgram://***, json://***").
QString ChannelAddressText(const Channel& channel);

} // namespace ts
