/*
 * Composes what alerts say and how they are sent. Price, market and new-game alerts each get a
 * plain text, an email subject and a JSON object. AlertRequest and RobotTextRequest put a text
 * into the body each robot channel kind expects, signing it when the channel has a secret.
 * EmailMessage builds a MIME message with an encoded subject and a base64 body. CheckChannelReply
 * turns the HTTP status and the reply body of a send into delivered, retry or failed, with a
 * message.
 */
#include "watches/alertmessage.h"

#include "web/textrules.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrl>

namespace ts {

namespace {

// Compact JSON, without whitespace, is used for every request body built here.
QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// HMAC-SHA256; Qt's hash takes the message first and the key second.
QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// Any kind not listed, Webhook included, is named Webhook in delivery messages.
QString kindTitle(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::Wecom:
        return QStringLiteral("企业微信");
    case ChannelKind::Dingtalk:
        return QStringLiteral("钉钉");
    case ChannelKind::Feishu:
        return QStringLiteral("飞书");
    default:
        return QStringLiteral("Webhook");
    }
}

} // namespace

// Cuts to 200 characters before cleaning. Control characters and DEL become spaces, so a reply
// holding newlines still fits a one-line status message, and the result is then trimmed.
QString ReplyText(const QString& text) {
    QString clean;
    for (QChar c : text.left(200))
        clean += (c.unicode() < 0x20 || c.unicode() == 0x7F) ? QChar(u' ') : c;
    return clean.trimmed();
}

// An empty order list yields a default WatchOrder, so the figures are then empty strings. Currency
// watches report unit price, price and stock, other watches price and stock. The reason text is
// added only for baseline watches, and the first order's address ends the message.
QString AlertText(const Watch& watch, const QVector<WatchOrder>& orders,
                  const WatchBaseline& baseline) {
    const WatchOrder first = orders.value(0);
    const QString lowest =
        watch.isCurrency() ? QStringLiteral("最低单价 %1（价格 %2，库存 %3）")
                                 .arg(first.unitPrice, first.price, first.stock)
                           : QStringLiteral("最低价格 %1（库存 %2）").arg(first.price, first.stock);
    // Concatenated, not .arg(): a name holding "%1" stays as typed.
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：") +
           watch.entryText() + QStringLiteral("，发现 %1 个订单在价格区间内，").arg(orders.size()) +
           lowest + (watch.usesBaseline() ? AlertReasonText(watch, baseline) : QString()) +
           first.address;
}

// Rewrites the time with a fixed offset from UTC equal to its own, then writes it as ISO 8601.
QString WatchTimeText(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// Numbers are parsed from the order's display text; unit_price is null for goods that are not game
// currency.
QJsonObject AlertOrderJson(const WatchOrder& order, bool currency) {
    QJsonObject o;
    o[QStringLiteral("title")] = order.title;
    o[QStringLiteral("unit_price")] =
        currency ? QJsonValue(TextToNumber(order.unitPrice)) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("price")] = TextToNumber(order.price);
    o[QStringLiteral("stock")] = TextToNumber(order.stock);
    o[QStringLiteral("address")] = order.address;
    return o;
}

// A missing median becomes JSON null rather than a number.
QJsonValue BaselineJson(const WatchBaseline& baseline) {
    return baseline.median ? QJsonValue(*baseline.median) : QJsonValue(QJsonValue::Null);
}

// Watches without a baseline get neither key, so their payload keeps only the common fields.
void AddAlertReason(QJsonObject* o, const Watch& watch, const WatchBaseline& baseline) {
    if (!watch.usesBaseline())
        return;
    (*o)[QStringLiteral("reason")] = AlertReason(watch);
    (*o)[QStringLiteral("baseline")] = BaselineJson(baseline);
}

// The payload carries the watch identity, the same text a robot channel would get, every matching
// order and the time.
QByteArray WebhookBody(const Watch& watch, const QVector<WatchOrder>& orders, const QDateTime& time,
                       const WatchBaseline& baseline) {
    QJsonArray list;
    for (const WatchOrder& order : orders)
        list << AlertOrderJson(order, watch.isCurrency());
    QJsonObject o;
    o[QStringLiteral("watch")] = watch.name;
    o[QStringLiteral("game")] = watch.game;
    o[QStringLiteral("region")] = watch.region;
    o[QStringLiteral("server")] = watch.server;
    o[QStringLiteral("type")] = watch.type;
    o[QStringLiteral("text")] = AlertText(watch, orders, baseline);
    o[QStringLiteral("orders")] = list;
    o[QStringLiteral("time")] = WatchTimeText(time);
    AddAlertReason(&o, watch, baseline);
    return compact(o);
}

namespace {

// What a market alert says after "NAME：ENTRY，" (and after "NAME：" in a subject).
QString MarketFactText(const MarketFact& fact) {
    // Any kind other than sales_above is written as a lowest-unit-price rise.
    if (fact.kind == QLatin1String("sales_above"))
        return QStringLiteral("近 1 小时成交 ") + fact.value + QStringLiteral(" 笔（超过 ") +
               NumberToText(fact.threshold) + QStringLiteral("）");
    return QStringLiteral("最低单价已升至 ") + fact.value + QStringLiteral("（高于 ") +
           NumberToText(fact.threshold) + QStringLiteral("）");
}

} // namespace

// The subject below omits the entry text, which is why MarketFactText is shared rather than reused
// from this text.
QString MarketAlertText(const Watch& watch, const MarketFact& fact) {
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：") +
           watch.entryText() + QStringLiteral("，") + MarketFactText(fact);
}

QString MarketAlertSubject(const Watch& watch, const MarketFact& fact) {
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：") +
           MarketFactText(fact);
}

QJsonObject MarketAlertJson(const Watch& watch, const MarketFact& fact, const QDateTime& time) {
    QJsonObject o;
    o[QStringLiteral("watch")] = watch.name;
    o[QStringLiteral("kind")] = fact.kind;
    o[QStringLiteral("game")] = watch.game;
    o[QStringLiteral("region")] = watch.region;
    o[QStringLiteral("server")] = watch.server;
    o[QStringLiteral("type")] = watch.type;
    // The value is sent as a number parsed from its text, next to the threshold it passed.
    o[QStringLiteral("value")] = TextToNumber(fact.value);
    o[QStringLiteral("threshold")] = fact.threshold;
    o[QStringLiteral("text")] = MarketAlertText(watch, fact);
    o[QStringLiteral("time")] = WatchTimeText(time);
    return o;
}

// The volume kind reports the watch's own threshold, 0 when unset, not the fact's volume. Every
// other kind is written as a game entering a test, with its phase and date.
QString NewGameAlertText(const Watch& watch, const NewGameFact& fact) {
    if (fact.kind == QLatin1String("volume"))
        return fact.game + QStringLiteral(" 的 5173 交易量超过 ") +
               NumberToText(watch.volumeAbove.value_or(0));
    return QStringLiteral("新游戏进入测试：") + fact.game + QStringLiteral("（") + fact.phase +
           QStringLiteral("，") + fact.date + QStringLiteral("）");
}

QString NewGameAlertSubject(const Watch& watch) {
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：新游戏提醒");
}

QJsonObject NewGameAlertJson(const Watch& watch, const NewGameFact& fact, const QDateTime& time) {
    QJsonObject o;
    o[QStringLiteral("watch")] = watch.name;
    o[QStringLiteral("kind")] = fact.kind;
    o[QStringLiteral("game")] = fact.game;
    o[QStringLiteral("phase")] = fact.phase;
    o[QStringLiteral("date")] = fact.date;
    // The volume key is always present, null when the fact has no volume.
    o[QStringLiteral("volume")] =
        fact.volume ? QJsonValue(*fact.volume) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("text")] = NewGameAlertText(watch, fact);
    o[QStringLiteral("time")] = WatchTimeText(time);
    return o;
}

// The key is the secret, and the message is the millisecond timestamp, a newline and the secret.
// The base64 digest is percent-encoded because it travels in the URL query.
QByteArray DingtalkSign(qint64 timestampMs, const QString& secret) {
    const QByteArray key = secret.toUtf8();
    const QByteArray message = QByteArray::number(timestampMs) + '\n' + key;
    return QUrl::toPercentEncoding(QString::fromLatin1(hmac(key, message).toBase64()));
}

// Here the key is the seconds timestamp, a newline and the secret, and the message is empty. The
// digest is not percent-encoded because it goes into the JSON body.
QByteArray FeishuSign(qint64 timestampSeconds, const QString& secret) {
    const QByteArray key = QByteArray::number(timestampSeconds) + '\n' + secret.toUtf8();
    return hmac(key, QByteArray()).toBase64();
}

// Wecom and Dingtalk share the msgtype / text.content shape, and Feishu uses msg_type /
// content.text. Any other kind returns an empty request, with no URL and no body.
ChannelRequest RobotTextRequest(const Channel& channel, const QString& text, const QDateTime& now) {
    ChannelRequest r;
    r.url = channel.url;
    QJsonObject content;
    QJsonObject o;
    switch (channel.kind) {
    case ChannelKind::Wecom:
    case ChannelKind::Dingtalk:
        content[QStringLiteral("content")] = text;
        o[QStringLiteral("msgtype")] = QStringLiteral("text");
        o[QStringLiteral("text")] = content;
        if (channel.kind == ChannelKind::Dingtalk && !channel.secret.isEmpty()) {
            const qint64 ms = now.toMSecsSinceEpoch();
            // Uses & when the URL already has a query, so an existing parameter such as an access
            // token is kept.
            r.url += (r.url.contains(u'?') ? u'&' : u'?') +
                     QStringLiteral("timestamp=%1&sign=%2")
                         .arg(ms)
                         .arg(QString::fromLatin1(DingtalkSign(ms, channel.secret)));
        }
        break;
    case ChannelKind::Feishu:
        content[QStringLiteral("text")] = text;
        o[QStringLiteral("msg_type")] = QStringLiteral("text");
        o[QStringLiteral("content")] = content;
        if (!channel.secret.isEmpty()) {
            // The seconds timestamp is sent as a string in the body, next to the sign made from
            // that same value.
            const qint64 seconds = now.toSecsSinceEpoch();
            o[QStringLiteral("timestamp")] = QString::number(seconds);
            o[QStringLiteral("sign")] = QString::fromLatin1(FeishuSign(seconds, channel.secret));
        }
        break;
    default:
        return {};
    }
    r.body = compact(o);
    return r;
}

ChannelRequest AlertRequest(const Channel& channel, const Watch& watch,
                            const QVector<WatchOrder>& orders, const QDateTime& now,
                            const WatchBaseline& baseline) {
    // A plain webhook keeps its URL and receives the full JSON payload; every other kind is sent
    // the alert text through RobotTextRequest.
    if (channel.kind == ChannelKind::Webhook)
        return {channel.url, WebhookBody(watch, orders, now, baseline)};
    return RobotTextRequest(channel, AlertText(watch, orders, baseline), now);
}

QString AlertSubject(const Watch& watch, int orders) {
    return QStringLiteral("【Tallyscope】") + watch.name +
           QStringLiteral("：发现 %1 个订单在价格区间内").arg(orders);
}

// Splits the text into words of at most 36 UTF-8 bytes without ever cutting a character; a
// surrogate pair is taken as one character. For example, 13 three-byte characters make words of 12
// and 1 characters. Words are joined with CRLF and a space, which folds the header, and empty text
// still gives one empty encoded word.
QByteArray EncodedHeaderWords(const QString& text) {
    // 36 bytes make 48 base64 characters, a word of 60: the first line, "Subject: " and the
    // word, stays well inside the 76 characters an encoded word's line may take.
    constexpr int kMaxBytesPerWord = 36;
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate at the very end has no partner, so it is taken alone.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // The current word is closed before a character that would push it past the limit, so a
        // word never exceeds 36 bytes.
        if (chunk.size() + bytes.size() > kMaxBytesPerWord) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words << chunk;
    QList<QByteArray> encoded;
    for (const QByteArray& w : words)
        encoded << "=?UTF-8?B?" + w.toBase64() + "?=";
    return encoded.join("\r\n ");
}

// Headers end in CRLF, and a blank line separates them from the body. The body is base64 of the
// UTF-8 text, cut into 76-character lines.
QByteArray EmailMessage(const Channel& channel, const QString& subject, const QString& text,
                        const QDateTime& date) {
    QByteArray m;
    m += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "From: " + channel.from.toUtf8() + "\r\n";
    // One recipient a line, so that a long list never makes an over-long header line.
    m += "To: " + channel.to.join(QStringLiteral(",\r\n ")).toUtf8() + "\r\n";
    m += "Subject: " + EncodedHeaderWords(subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray body = text.toUtf8().toBase64();
    for (qsizetype i = 0; i < body.size(); i += 76)
        m += body.mid(i, 76) + "\r\n";
    return m;
}

// Status 0 means no HTTP reply arrived and is retried. 5xx and 429 are retried, and any other
// non-2xx status fails. A 2xx counts as delivered for kinds that are not robots. Robot replies
// must also carry a numeric code: 0 is delivered, each kind's rate-limit code is retried, and
// anything else fails with the reply's cleaned message.
DeliveryOutcome CheckChannelReply(ChannelKind kind, int httpStatus, const QByteArray& body,
                                  const QString& networkError) {
    const QString who = kindTitle(kind);
    if (httpStatus == 0)
        return {DeliveryVerdict::Retry,
                QStringLiteral("%1 发送失败：%2")
                    .arg(who, networkError.isEmpty() ? QStringLiteral("无法连接")
                                                     : ReplyText(networkError))};
    if (httpStatus >= 500 || httpStatus == 429)
        return {DeliveryVerdict::Retry,
                QStringLiteral("%1 发送失败：HTTP 状态 %2").arg(who).arg(httpStatus)};
    if (httpStatus < 200 || httpStatus >= 300)
        return {DeliveryVerdict::Failed,
                QStringLiteral("%1 拒绝了消息：HTTP 状态 %2").arg(who).arg(httpStatus)};
    if (!IsRobotKind(kind))
        return {DeliveryVerdict::Delivered, {}};

    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    const char* codeKey = kind == ChannelKind::Feishu ? "code" : "errcode";
    const char* messageKey = kind == ChannelKind::Feishu ? "msg" : "errmsg";
    const QJsonValue code = reply.value(QLatin1String(codeKey));
    // A reply without a numeric code fails instead of being counted as delivered, since nothing
    // confirms the send.
    if (!code.isDouble())
        return {
            DeliveryVerdict::Failed,
            QStringLiteral("%1 的回复中没有 %2，无法确认已送达").arg(who, QLatin1String(codeKey))};
    const qint64 value = code.toInteger();
    if (value == 0)
        return {DeliveryVerdict::Delivered, {}};
    // Each kind is matched against its own code only, so one service's rate-limit number means
    // nothing for another.
    const bool rateLimited = (kind == ChannelKind::Wecom && value == 45009) ||
                             (kind == ChannelKind::Dingtalk && value == 130101) ||
                             (kind == ChannelKind::Feishu && value == 11232);
    const QString message = ReplyText(reply.value(QLatin1String(messageKey)).toString());
    const QString error =
        rateLimited ? QStringLiteral("%1 限流（%2 %3）").arg(who, QLatin1String(codeKey)).arg(value)
                    : QStringLiteral("%1 拒绝了消息（%2 %3%4）")
                          .arg(who, QLatin1String(codeKey))
                          .arg(value)
                          .arg(message.isEmpty() ? QString() : QStringLiteral("：") + message);
    return {rateLimited ? DeliveryVerdict::Retry : DeliveryVerdict::Failed, error};
}

} // namespace ts
