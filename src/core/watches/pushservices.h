#pragma once
// The phone push services: the exact request of ServerChan, PushPlus, WxPusher and Bark, and the
// reading of their replies. Pure, like the robots' requests: the delivery posts PushRequest as it
// is (bounded request layer, retries, the per-channel rate) and asks CheckPushServiceReply what
// the reply means.
//
//   serverchan  POST URL + key + ".send", form title, desp           HTTP 200, "code" 0
//   pushplus    POST URL, JSON token, title, content, template "txt"   HTTP 200, "code" 200
//   wxpusher    POST URL, JSON appToken, content, summary, contentType HTTP 200, "code" 1000
//               1, uids, topicIds (numbers)
//   bark        POST URL + "/push", JSON device_key, title, body,      HTTP 200, "code" 200
//               group "Tallyscope"
//
// None of the four documents a code of its own as a rate limit that a retry within seconds would
// get past (their limits are daily quotas, or HTTP 429): only a network failure, HTTP >= 500 and
// 429 are retried; a refused key is never retried.

#include "watches/alertmessage.h"
#include "watches/watch.h"

#include <QByteArray>
#include <QString>

namespace ts {

struct PushRequest {
    QString url;
    QByteArray contentType; // the Content-Type header's value
    QByteArray body;
};

// "【Tallyscope】" + the watch's name; the subject for a message about no watch (a test).
QString PushTitle(const QString& watch, const QString& subject);

// The request that pushes `title` and `text` through a push channel (IsPushServiceKind); the
// channel's url, or the service's public address when it has none.
PushRequest PushServiceRequest(const Channel& channel, const QString& title, const QString& text);

// The service's name as errors show it: "ServerChan", "PushPlus", "WxPusher", "Bark".
QString PushServiceTitle(ChannelKind kind);

// Delivered only on HTTP 200 with the service's success code; Retry on a network failure
// (httpStatus 0), HTTP >= 500 and 429; Failed otherwise, quoting the service's own message
// ("message" for ServerChan and Bark, "msg" for PushPlus and WxPusher) when the reply has one.
DeliveryOutcome CheckPushServiceReply(ChannelKind kind, int httpStatus, const QByteArray& body,
                                      const QString& networkError = {});

} // namespace ts
