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

enum class ChannelKind { Desktop, Webhook, Wecom, Dingtalk, Feishu, Email };

// "desktop", "webhook", "wecom", "dingtalk", "feishu", "email" in this order.
QStringList ChannelKindNames();
QString ChannelKindName(ChannelKind kind);
std::optional<ChannelKind> ChannelKindFromName(const QString& name);
// The kinds that post to a chat robot and read its errcode/code.
bool IsRobotKind(ChannelKind kind);

struct Channel {
    QString name;
    ChannelKind kind = ChannelKind::Desktop;
    QString url;    // webhook and robots: http/https; email: smtp:// or smtps://
    QString secret; // DingTalk and Feishu signing secret
    QString from;   // email
    QStringList to; // email
    QString user;   // email
    QString password;
    QString caFile; // email: the CA of a private mail server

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

struct Watch {
    QString name;
    QString game, region, server, type; // the catalogue entry, by name
    WatchBands bands;
    QString titleHas; // 商品名称 must contain it; empty: any title
    int intervalSeconds = kDefaultWatchIntervalSeconds;
    int cooldownSeconds = kDefaultWatchCooldownSeconds;
    bool once = false;   // stop after the first alert
    bool enabled = true; // false: paused
    QStringList notify;  // channel names

    bool isCurrency() const;
    // "game/region/server/type", as the alert text names the entry.
    QString entryText() const;
    bool operator==(const Watch&) const = default;
};

// A band typed by the user (full-width digits folded): empty text gives no band. `what` names
// the band in the refusal ("单价小于", ...).
QString ParseWatchBand(const QString& what, const QString& text, std::optional<double>* band);

QString ChannelRefusal(const Channel& channel);
// The refusal for a watch on its own and against the channels it names: the name and the
// entry are filled, the interval is at least 5 s, the cooldown is not negative, at least one
// band is set, unit bands only for 游戏币, no pair of bands that no price can lie inside, and
// every channel exists (an unknown one is named with the known ones).
QString WatchRefusal(const Watch& watch, const QVector<Channel>& channels);

// The JSON forms. Bands and title_has are null when absent. The file form of a channel holds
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

} // namespace ts
