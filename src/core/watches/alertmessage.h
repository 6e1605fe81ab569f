#pragma once
// What an alert says and what each channel sends: the Chinese text, the exact request (address
// and body) of the webhook and the three chat robots with their signatures, and the reading of
// a robot's reply. Pure: the delivery (libcurl, retries, the per-robot rate limit) takes
// ChannelRequest as it is and asks CheckChannelReply what the reply means.

#include "watches/alertrule.h"
#include "watches/marketrules.h"
#include "watches/watch.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

namespace ts {

// "【Tallyscope】" + name + "：" + game/region/server/type + "，发现 N 个订单在价格区间内，最低单价
// U （价格 P，库存 S）" + the first order's address; 最低价格 P（库存 S） for goods. `orders` as
// AlertDecision lists them (the first is the cheapest); not empty. A watch with a relative rule
// (Watch::usesBaseline) adds AlertReasonText of the poll's baseline before the address.
QString AlertText(const Watch& watch, const QVector<WatchOrder>& orders,
                  const WatchBaseline& baseline = {});

// `time` in ISO 8601 with its offset from UTC ("2026-12-13T15:04:05+08:00").
QString WatchTimeText(const QDateTime& time);

// The webhook's body: {"watch","game","region","server","type","text","orders":[{"title",
// "unit_price","price","stock","address"}],"time"}; prices and stock as JSON numbers,
// unit_price null for goods. A watch with a relative rule adds "reason" (AlertReason) and
// "baseline" (the baseline's median, null when there is none); others have neither key.
QJsonObject AlertOrderJson(const WatchOrder& order, bool currency);
QByteArray WebhookBody(const Watch& watch, const QVector<WatchOrder>& orders, const QDateTime& time,
                       const WatchBaseline& baseline = {});
// Adds "reason" and "baseline" to an alert's object for a watch with a relative rule.
void AddAlertReason(QJsonObject* o, const Watch& watch, const WatchBaseline& baseline);
// The baseline's median as JSON: the number, or null.
QJsonValue BaselineJson(const WatchBaseline& baseline);

// A market alert, told once per crossing: the lowest unit price read rose above the watch's
// lowest_above ("lowest_above", value the lowest unit price as cut), or more completed trades
// than its sales_above were first seen in the last hour ("sales_above", value the count).
struct MarketFact {
    QString kind;
    QString value;
    double threshold = 0;
    bool operator==(const MarketFact&) const = default;
};
// "【Tallyscope】NAME：ENTRY，最低单价已升至 U（高于 X）" or
// "【Tallyscope】NAME：ENTRY，近 1 小时成交 K 笔（超过 N）".
QString MarketAlertText(const Watch& watch, const MarketFact& fact);
// The e-mail subject: "【Tallyscope】NAME：最低单价已升至 U（高于 X）" (the text without the
// entry).
QString MarketAlertSubject(const Watch& watch, const MarketFact& fact);
// {"watch","kind","game","region","server","type","value","threshold","text","time"}.
QJsonObject MarketAlertJson(const Watch& watch, const MarketFact& fact, const QDateTime& time);

// One fact a new-game watch alerts on: a game that entered the test list ("new_game"), or a
// game whose 5173 deal volume went above the watch's bound ("volume").
struct NewGameFact {
    QString kind;                 // "new_game" or "volume"
    QString game, phase, date;    // the test list's name, test phase and test date
    std::optional<double> volume; // the deal total read in this run; none when it failed
    bool operator==(const NewGameFact&) const = default;
};

// "新游戏进入测试：NAME（PHASE，DATE）" or "NAME 的 5173 交易量超过 X" (X as NumberToText writes
// it).
QString NewGameAlertText(const Watch& watch, const NewGameFact& fact);
// "【Tallyscope】" + name + "：新游戏提醒".
QString NewGameAlertSubject(const Watch& watch);
// {"watch","kind","game","phase","date","volume","text","time"}; volume a number or null.
QJsonObject NewGameAlertJson(const Watch& watch, const NewGameFact& fact, const QDateTime& time);

struct ChannelRequest {
    QString url;
    QByteArray body; // JSON, sent as application/json; charset=utf-8
};

// The request that posts `text` to a robot (wecom, dingtalk, feishu) at `now` (the signing
// time of DingTalk and Feishu when the channel has a secret).
ChannelRequest RobotTextRequest(const Channel& channel, const QString& text, const QDateTime& now);
// The request that tells a webhook or a robot of an alert. Not for desktop and email.
ChannelRequest AlertRequest(const Channel& channel, const Watch& watch,
                            const QVector<WatchOrder>& orders, const QDateTime& now,
                            const WatchBaseline& baseline = {});

// The signatures: DingTalk's is URL-encoded base64 of HMAC-SHA256(key secret, message
// timestamp + "\n" + secret), the timestamp in milliseconds; Feishu's is base64 of
// HMAC-SHA256(key timestamp + "\n" + secret, empty message), the timestamp in seconds.
QByteArray DingtalkSign(qint64 timestampMs, const QString& secret);
QByteArray FeishuSign(qint64 timestampSeconds, const QString& secret);

// The e-mail channel's message as libcurl uploads it (CRLF line ends): Date, From, To (every
// recipient), Subject as RFC 2047 encoded words (UTF-8, base64, each line at most 76 characters,
// never splitting a character), MIME-Version, a UTF-8 text/plain body in base64 lines of 76.
// `date` gives the Date header with its offset. The addresses are the channel's, checked by
// ChannelRefusal (no line breaks).
QByteArray EmailMessage(const Channel& channel, const QString& subject, const QString& text,
                        const QDateTime& date);
// "【Tallyscope】" + name + "：发现 N 个订单在价格区间内": an alert's subject.
QString AlertSubject(const Watch& watch, int orders);
// The subject line's encoded words, folded with CRLF + space between them.
QByteArray EncodedHeaderWords(const QString& text);

// How a delivery attempt ended. Retry: a network failure (httpStatus 0), an HTTP status of
// 500 or more, HTTP 429, or a robot's rate-limit code (WeCom 45009, DingTalk 130101, Feishu
// 11232). Failed: anything else that is not success, a refused key or signature included;
// it is not retried.
enum class DeliveryVerdict { Delivered, Retry, Failed };
struct DeliveryOutcome {
    DeliveryVerdict verdict = DeliveryVerdict::Failed;
    QString error; // Chinese, for the watch's row and the event stream; never holds a secret
};
DeliveryOutcome CheckChannelReply(ChannelKind kind, int httpStatus, const QByteArray& body,
                                  const QString& networkError = {});

// A text from a reply made safe to show in an error: one line, at most 200 characters.
QString ReplyText(const QString& text);

// The delivery's bounds: the waits before the three retries, and the per-robot rate.
inline constexpr int kDeliveryRetryDelaysMs[] = {1000, 2000, 4000};
inline constexpr int kRobotMessagesPerMinute = 20;

} // namespace ts
