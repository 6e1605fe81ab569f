#pragma once
// Delivering alerts and notices to the channels.
//
// ChannelDelivery takes one message for one channel at a time (send) and reports its end once
// (finished), on the owner's thread. Each channel kind takes from the message what it needs:
// - webhook: POST of webhookBody; wecom/dingtalk/feishu: RobotTextRequest with text (signed
//   when the channel has a secret), success only when the robot's reply says so
//   (CheckChannelReply);
// - serverchan/pushplus/wxpusher/bark: PushServiceRequest with the watch's title and text,
//   success only on the service's own code (CheckPushServiceReply);
// - apprise: the apprise program (RunApprise), success by its exit code, never retried;
// - email: SMTP through libcurl, smtp:// with STARTTLS required or smtps://, the channel's CA
//   file when set; EmailMessage with subject and text;
// - desktop: org.freedesktop.Notifications.Notify on the session bus (urgency critical, the
//   program's desktop entry); when no notification service answers, the desktop fallback (the
//   window's own box and sound), or, without one, the message is skipped with a note.
// A network failure, HTTP 429 or >= 500 and a robot's rate-limit code are retried after the
// delays of DeliveryOptions (1 s, 2 s, 4 s); anything else fails at once. A robot, push-service
// or apprise channel takes at most robotMessagesPerWindow messages per robotWindowMs: later ones
// wait their turn in order and are never dropped. Only http/https addresses are posted to, with the
// bounded request rules of every other request. A failure is reported, never thrown: the watch goes
// on. Destroying the delivery cancels what is under way (transfers end within moments) and reports
// nothing more.
//
// Messages to one channel (its kind, address and name) go out one after the other, in the
// order sent; channels do not wait for each other. The network kinds run on the job layer's
// workers; the desktop notification is an asynchronous call on the owner's thread over
// QDBusConnection::sessionBus() (DBUS_SESSION_BUS_ADDRESS picks the bus), so the owner's
// thread never blocks on it.

#include "watches/alertmessage.h"
#include "watches/alertrule.h"
#include "watches/apprise.h"
#include "watches/watch.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace ts {

// One message, in the form each kind of channel needs.
struct OutgoingMessage {
    QString watch;          // the watch it is about (events, the watch's row); may be empty
    QString kind;           // "alert", "failing", "recovered", "test"
    QString subject;        // e-mail subject, desktop notification summary
    QString text;           // the Chinese text: robots, e-mail body, desktop body
    QByteArray webhookBody; // what a webhook channel posts (JSON)
    QDateTime time;
    QString id; // the outbox entry it delivers; empty for a test message
};

// An alert: AlertText, AlertSubject and WebhookBody (with the poll's baseline for a watch with a
// relative rule).
OutgoingMessage AlertOutgoing(const Watch& watch, const QVector<WatchOrder>& orders,
                              const QDateTime& time, const WatchBaseline& baseline = {});
// A market alert (lowest_above, sales_above): MarketAlertText, MarketAlertSubject and
// MarketAlertJson.
OutgoingMessage MarketOutgoing(const Watch& watch, const MarketFact& fact, const QDateTime& time);
// A new-game watch's alert: NewGameAlertText, NewGameAlertSubject and NewGameAlertJson.
OutgoingMessage NewGameOutgoing(const Watch& watch, const NewGameFact& fact, const QDateTime& time);
// A notice about a watch ("failing", "recovered"): the text as given; the webhook gets the
// alert body's keys with "orders" empty, plus "kind".
OutgoingMessage NoticeOutgoing(const Watch& watch, const QString& kind, const QString& text,
                               const QDateTime& time);
// The message of "测试通知" / `channels test NAME`.
OutgoingMessage TestOutgoing(const Channel& channel, const QDateTime& time);

struct DeliveryResult {
    QString watch, channel, kind;
    bool delivered = false;
    bool skipped = false;     // desktop without a notification service or fallback: a note
    int attempts = 0;         // requests made (0 when skipped or refused before any)
    QString error;            // why it failed, or the skip note; Chinese, never holds a secret
    bool viaFallback = false; // desktop: no notification service; the fallback showed it
    bool stopped = false;     // not delivered because the program stops (see stopRetries)
    QString id;               // the message's
};

// Why a message was not delivered when the program stopped: it stays in the outbox.
QString DeliveryStoppedText();

struct DeliveryOptions {
    QVector<int> retryDelaysMs{kDeliveryRetryDelaysMs[0], kDeliveryRetryDelaysMs[1],
                               kDeliveryRetryDelaysMs[2]};
    int robotMessagesPerWindow = kRobotMessagesPerMinute;
    int robotWindowMs = 60 * 1000;
    int timeoutMs = 18000; // each request's time-out
    // The apprise channel: the program (a name on PATH or a path) and its time limit.
    QString appriseProgram = QStringLiteral("apprise");
    int appriseTimeoutMs = kAppriseTimeoutMs;
};

class ChannelDelivery : public QObject {
    Q_OBJECT
public:
    explicit ChannelDelivery(QObject* parent = nullptr);
    ~ChannelDelivery() override;

    void setOptions(const DeliveryOptions& options);
    DeliveryOptions options() const;
    // Shows a desktop message when no notification service answers.
    void setDesktopFallback(std::function<void(const OutgoingMessage&)> fallback);

    void send(const Channel& channel, const OutgoingMessage& message);
    // Messages queued or under way.
    int pending() const;
    // The program is about to end: a message that would wait for a retry (or for a robot's
    // turn) ends at once as stopped (DeliveryResult::stopped, not delivered) instead of
    // waiting; a request under way finishes.
    void stopRetries();

Q_SIGNALS:
    void finished(const ts::DeliveryResult& result);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ts

Q_DECLARE_METATYPE(ts::DeliveryResult)
