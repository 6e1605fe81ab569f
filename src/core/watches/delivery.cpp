#include "watches/delivery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace ts {

OutgoingMessage AlertOutgoing(const Watch& watch, const QVector<WatchOrder>& orders,
                              const QDateTime& time) {
    OutgoingMessage m;
    m.watch = watch.name;
    m.kind = QStringLiteral("alert");
    m.subject = AlertSubject(watch, int(orders.size()));
    m.text = AlertText(watch, orders);
    m.webhookBody = WebhookBody(watch, orders, time);
    m.time = time;
    return m;
}

OutgoingMessage NoticeOutgoing(const Watch& watch, const QString& kind, const QString& text,
                               const QDateTime& time) {
    OutgoingMessage m;
    m.watch = watch.name;
    m.kind = kind;
    m.subject = text.section(QStringLiteral("，"), 0, 0);
    m.text = text;
    QJsonObject o = QJsonDocument::fromJson(WebhookBody(watch, {}, time)).object();
    o[QStringLiteral("text")] = text;
    o[QStringLiteral("kind")] = kind;
    m.webhookBody = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m.time = time;
    return m;
}

OutgoingMessage TestOutgoing(const Channel& channel, const QDateTime& time) {
    OutgoingMessage m;
    m.kind = QStringLiteral("test");
    m.subject = QStringLiteral("【Tallyscope】测试通知");
    m.text = QStringLiteral("【Tallyscope】测试通知：通知渠道“%1”可以收到提醒。").arg(channel.name);
    QJsonObject o;
    o[QStringLiteral("kind")] = m.kind;
    o[QStringLiteral("text")] = m.text;
    o[QStringLiteral("time")] = WatchTimeText(time);
    m.webhookBody = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m.time = time;
    return m;
}

struct ChannelDelivery::Private {
    DeliveryOptions options;
    std::function<void(const OutgoingMessage&)> fallback;
    int pending = 0;
};

ChannelDelivery::ChannelDelivery(QObject* parent) : QObject(parent), d(new Private) {
    qRegisterMetaType<ts::DeliveryResult>();
}

ChannelDelivery::~ChannelDelivery() = default;

void ChannelDelivery::setOptions(const DeliveryOptions& options) {
    d->options = options;
}
DeliveryOptions ChannelDelivery::options() const {
    return d->options;
}

void ChannelDelivery::setDesktopFallback(std::function<void(const OutgoingMessage&)> fallback) {
    d->fallback = std::move(fallback);
}

// Placeholder until the channels are wired: every message is reported as not delivered.
void ChannelDelivery::send(const Channel& channel, const OutgoingMessage& message) {
    DeliveryResult r;
    r.watch = message.watch;
    r.channel = channel.name;
    r.kind = message.kind;
    r.error = QStringLiteral("通知渠道尚不可用");
    ++d->pending;
    QTimer::singleShot(0, this, [this, r] {
        --d->pending;
        Q_EMIT finished(r);
    });
}

int ChannelDelivery::pending() const {
    return d->pending;
}

} // namespace ts
