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

// A new-game watch reads the first `pages` pages of the 17173 test list at every run.
inline constexpr int kDefaultNewGameIntervalSeconds = 6 * 3600;
inline constexpr int kMinNewGameIntervalSeconds = 3600;
inline constexpr int kDefaultNewGamePages = 1;
inline constexpr int kMaxNewGamePages = 20;

// Market: a catalogue entry's open orders against the bands (the file form has no "kind").
// NewGames: the 17173 test list and each listed game's 5173 deal volume ("kind":"newgames").
enum class WatchKind { Market, NewGames };

struct Watch {
    WatchKind kind = WatchKind::Market;
    QString name;
    QString game, region, server, type; // the catalogue entry, by name
    WatchBands bands;
    QString titleHas; // 商品名称 must contain it; empty: any title
    int intervalSeconds = kDefaultWatchIntervalSeconds;
    int cooldownSeconds = kDefaultWatchCooldownSeconds;
    bool once = false;   // stop after the first alert
    bool enabled = true; // false: paused
    QStringList notify;  // channel names
    // New-game watches only: test-list pages 1..pages, and the 5173 deal volume whose crossing
    // alerts (none: only new games alert).
    int pages = kDefaultNewGamePages;
    std::optional<double> volumeAbove;

    bool isCurrency() const;
    bool isNewGames() const { return kind == WatchKind::NewGames; }
    // "game/region/server/type", as the alert text names the entry; for a new-game watch
    // "17173新游戏（前N页）".
    QString entryText() const;
    // What a new-game watch alerts on, as lists show it: "新游戏" or "新游戏；交易量超过 X".
    QString newGameTermsText() const;
    // The bands that are set, as every list shows them: "单价小于 0.008；价格大于 5" (unit
    // below, unit above, price below, price above); empty without a band.
    QString bandsText() const;
    // What the watch alerts on: its bands, or a new-game watch's terms.
    QString termsText() const { return isNewGames() ? newGameTermsText() : bandsText(); }
    bool operator==(const Watch&) const = default;
};

// A band typed by the user (full-width digits folded): empty text gives no band. `what` names
// the band in the refusal ("单价小于", ...).
QString ParseWatchBand(const QString& what, const QString& text, std::optional<double>* band);

QString ChannelRefusal(const Channel& channel);
// The refusal for a watch on its own and against the channels it names: the name and the
// entry are filled, the interval is at least 5 s, the cooldown is not negative, at least one
// band is set, unit bands only for 游戏币, no pair of bands that no price can lie inside, and
// every channel exists (an unknown one is named with the known ones). A new-game watch: the
// name, an interval of at least an hour, 1..kMaxNewGamePages pages, a volume that is a finite
// number not below zero, and its channels.
QString WatchRefusal(const Watch& watch, const QVector<Channel>& channels);
// The part of WatchRefusal about the interval: below the kind's minimum, naming it.
QString WatchIntervalRefusal(const Watch& watch);

// A new-game watch with its defaults (interval 6 h, one page, no volume).
Watch NewGameWatch(const QString& name);

// The JSON forms. Bands and title_has are null when absent. A new-game watch is
// {"kind":"newgames","name","pages","volume_above","interval","enabled","notify"}
// (volume_above null when absent); a market watch has no "kind". The file form of a channel holds
// its secrets; ChannelListingJson holds only name, kind and the address with any key or
// token in it shown as ***.
QJsonObject WatchToJson(const Watch& watch);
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
