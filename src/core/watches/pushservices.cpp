/*
 * Builds the HTTP request each phone push service expects and turns that service's reply into a
 * delivery verdict. PushServiceRequest takes the channel's url, or DefaultPushServiceUrl when it
 * is blank, and shapes the final URL, Content-Type and body for the kind: a form body for
 * ServerChan and compact JSON for PushPlus, WxPusher and Bark. CheckPushServiceReply reads the
 * HTTP status first and then the reply's numeric "code", which it compares with the kind's value
 * from successCode. Each failure text ends with the service's own message from serviceMessage.
 * Both functions are pure and share no state.
 */
#include "watches/pushservices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace ts {

namespace {

const QByteArray kJsonType = "application/json; charset=utf-8";
const QByteArray kFormType = "application/x-www-form-urlencoded; charset=utf-8";

// Only the value is percent-encoded, so callers pass plain ASCII names. For example, name "title"
// with value "a b" gives "title=a%20b".
QByteArray formField(const char* name, const QString& value) {
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The reply "code" that means accepted: 0 for ServerChan, 1000 for WxPusher, and 200 for PushPlus,
// Bark and any other kind.
int successCode(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::ServerChan:
        return 0;
    case ChannelKind::WxPusher:
        return 1000;
    default:
        return 200;
    }
}

const char* messageKey(ChannelKind kind) {
    return kind == ChannelKind::PushPlus || kind == ChannelKind::WxPusher ? "msg" : "message";
}

// "：the service's message" when the reply is a JSON object that has one; else empty.
QString serviceMessage(ChannelKind kind, const QJsonObject& reply) {
    // A missing or non-string field reaches ReplyText as toString's empty string.
    const QString message = ReplyText(reply.value(QLatin1String(messageKey(kind))).toString());
    return message.isEmpty() ? QString() : QStringLiteral("：") + message;
}

} // namespace

// A non-empty watch name always wins and the subject is dropped. An empty name returns the subject
// unchanged.
QString PushTitle(const QString& watch, const QString& subject) {
    return watch.isEmpty() ? subject : QStringLiteral("【Tallyscope】") + watch;
}

QString PushServiceTitle(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::ServerChan:
        return QStringLiteral("ServerChan");
    case ChannelKind::PushPlus:
        return QStringLiteral("PushPlus");
    case ChannelKind::WxPusher:
        return QStringLiteral("WxPusher");
    case ChannelKind::Bark:
        return QStringLiteral("Bark");
    default:
        // Non-push kinds fall back to their stored name from the kind table.
        return ChannelKindName(kind);
    }
}

PushRequest PushServiceRequest(const Channel& channel, const QString& title, const QString& text) {
    PushRequest r;
    // Trimming first makes a url of only spaces count as unset, so it gets the service's default.
    QString base = channel.url.trimmed();
    if (base.isEmpty())
        base = DefaultPushServiceUrl(channel.kind);
    // JSON is the default; only the ServerChan branch replaces it with the form type.
    r.contentType = kJsonType;
    QJsonObject o;
    switch (channel.kind) {
    case ChannelKind::ServerChan:
        // The key is a path segment: "https://sctapi.ftqq.com/" + key + ".send".
        if (!base.endsWith(u'/'))
            base += u'/';
        // The key is percent-encoded so characters such as '?' or '#' stay inside the path
        // segment. A base without a trailing '/' gets one first, so base + "abc" gives
        // ".../abc.send".
        r.url = base + QString::fromLatin1(QUrl::toPercentEncoding(channel.key)) +
                QStringLiteral(".send");
        r.contentType = kFormType;
        // Parameters are joined by '&' and each value is encoded, so title "Hi" and text "a&b"
        // give "title=Hi&desp=a%26b".
        r.body = formField("title", title) + '&' + formField("desp", text);
        return r;
    case ChannelKind::PushPlus:
        r.url = base;
        o[QStringLiteral("token")] = channel.key;
        o[QStringLiteral("title")] = title;
        o[QStringLiteral("content")] = text;
        o[QStringLiteral("template")] = QStringLiteral("txt");
        break;
    case ChannelKind::WxPusher: {
        r.url = base;
        QJsonArray topics;
        for (const QString& topic : channel.topics)
            topics << topic.toLongLong();
        o[QStringLiteral("appToken")] = channel.key;
        o[QStringLiteral("content")] = text;
        o[QStringLiteral("summary")] = title;
        o[QStringLiteral("contentType")] = 1;
        o[QStringLiteral("uids")] = QJsonArray::fromStringList(channel.uids);
        o[QStringLiteral("topicIds")] = topics;
        break;
    }
    case ChannelKind::Bark:
        // All trailing slashes are stripped, so a base with or without them gets exactly one
        // "/push".
        while (base.endsWith(u'/'))
            base.chop(1);
        r.url = base + QStringLiteral("/push");
        o[QStringLiteral("device_key")] = channel.key;
        o[QStringLiteral("title")] = title;
        o[QStringLiteral("body")] = text;
        o[QStringLiteral("group")] = QStringLiteral("Tallyscope");
        break;
    default:
        // Any non-push kind returns an empty url and body with the JSON type still set.
        return r;
    }
    r.body = compact(o);
    return r;
}

DeliveryOutcome CheckPushServiceReply(ChannelKind kind, int httpStatus, const QByteArray& body,
                                      const QString& networkError) {
    const QString who = PushServiceTitle(kind);
    // Status 0 means no HTTP reply arrived at all. It is retried, quoting the network error, or a
    // fixed text when that error is empty.
    if (httpStatus == 0)
        return {DeliveryVerdict::Retry,
                QStringLiteral("%1 发送失败：%2")
                    .arg(who, networkError.isEmpty() ? QStringLiteral("无法连接")
                                                     : ReplyText(networkError))};
    // The body is parsed before the status checks so the error paths can quote the service's
    // message. A non-object body yields an empty object, and that adds nothing to the text.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject reply = doc.object();
    // 5xx and 429 are the only HTTP statuses retried.
    if (httpStatus >= 500 || httpStatus == 429)
        return {DeliveryVerdict::Retry, QStringLiteral("%1 发送失败：HTTP 状态 %2%3")
                                            .arg(who)
                                            .arg(httpStatus)
                                            .arg(serviceMessage(kind, reply))};
    // Every other non-200 status, including 3xx and 4xx, fails at once without a retry.
    if (httpStatus != 200)
        return {DeliveryVerdict::Failed, QStringLiteral("%1 拒绝了消息：HTTP 状态 %2%3")
                                             .arg(who)
                                             .arg(httpStatus)
                                             .arg(serviceMessage(kind, reply))};
    if (!doc.isObject())
        return {DeliveryVerdict::Failed,
                QStringLiteral("%1 的回复不是 JSON，无法确认已送达").arg(who)};
    const QJsonValue code = reply.value(QLatin1String("code"));
    // Only a JSON number counts as a code, so a string such as "0" is reported as missing.
    if (!code.isDouble())
        return {DeliveryVerdict::Failed, QStringLiteral("%1 的回复中没有 code，无法确认已送达%2")
                                             .arg(who, serviceMessage(kind, reply))};
    // The compare is done on doubles, so a reply code of 200.0 matches 200.
    if (code.toDouble() == successCode(kind))
        return {DeliveryVerdict::Delivered, {}};
    return {DeliveryVerdict::Failed,
            QStringLiteral("%1 拒绝了消息（code %2%3）")
                .arg(who, QString::number(code.toDouble(), 'g', 15), serviceMessage(kind, reply))};
}

} // namespace ts
