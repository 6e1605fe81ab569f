/*
 * Builds the outgoing messages for alerts, notices and tests, and delivers each one to a channel:
 * a desktop notification over D-Bus, e-mail over SMTP, the apprise program, or an HTTP POST to a
 * webhook, robot or push service. ChannelDelivery keeps one lane for each channel kind, address
 * and name. A lane is a queue with at most one message under way. send() queues a message and
 * starts its lane; network work runs as a job on the JobRunner. Each result comes back to the
 * owner's thread through finish(), which frees the lane, starts the next item and emits finished.
 * Network attempts are retried after options.retryDelaysMs, and robot, push and apprise lanes are
 * rate-limited. The channel's secrets are masked as "***" in errors.
 */
#include "watches/delivery.h"

#include "jobs/job.h"
#include "watches/apprise.h"
#include "watches/pushservices.h"
#include "web/curltransfer.h"
#include "web/smtptransfer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace ts {

// Subject, text and webhook body are all built from the same watch, orders, time and baseline, so
// every channel tells the same alert; the id is left empty here.
OutgoingMessage AlertOutgoing(const Watch& watch, const QVector<WatchOrder>& orders,
                              const QDateTime& time, const WatchBaseline& baseline) {
    OutgoingMessage m;
    m.watch = watch.name;
    m.kind = QStringLiteral("alert");
    m.subject = AlertSubject(watch, int(orders.size()));
    m.text = AlertText(watch, orders, baseline);
    m.webhookBody = WebhookBody(watch, orders, time, baseline);
    m.time = time;
    return m;
}

// The webhook body is the compact JSON of MarketAlertJson.
OutgoingMessage MarketOutgoing(const Watch& watch, const MarketFact& fact, const QDateTime& time) {
    OutgoingMessage m;
    m.watch = watch.name;
    m.kind = QStringLiteral("alert");
    m.subject = MarketAlertSubject(watch, fact);
    m.text = MarketAlertText(watch, fact);
    m.webhookBody =
        QJsonDocument(MarketAlertJson(watch, fact, time)).toJson(QJsonDocument::Compact);
    m.time = time;
    return m;
}

OutgoingMessage NewGameOutgoing(const Watch& watch, const NewGameFact& fact,
                                const QDateTime& time) {
    OutgoingMessage m;
    m.watch = watch.name;
    m.kind = QStringLiteral("alert");
    m.subject = NewGameAlertSubject(watch);
    m.text = NewGameAlertText(watch, fact);
    m.webhookBody =
        QJsonDocument(NewGameAlertJson(watch, fact, time)).toJson(QJsonDocument::Compact);
    m.time = time;
    return m;
}

// The subject is the text up to its first full-width comma: "A，B" gives "A", and a text without
// one becomes the whole subject.
OutgoingMessage NoticeOutgoing(const Watch& watch, const QString& kind, const QString& text,
                               const QDateTime& time) {
    OutgoingMessage m;
    m.watch = watch.name;
    m.kind = kind;
    m.subject = text.section(QStringLiteral("，"), 0, 0);
    m.text = text;
    // A new-game watch has no entry or orders: its notice carries the keys it has.
    QJsonObject o;
    if (watch.isNewGames()) {
        o[QStringLiteral("watch")] = watch.name;
        o[QStringLiteral("time")] = WatchTimeText(time);
    } else {
        // WebhookBody with no orders keeps the watch's game, region, server, type and time keys,
        // and carries an empty orders list.
        o = QJsonDocument::fromJson(WebhookBody(watch, {}, time)).object();
        // A notice is about the watch, not about an alert's reason.
        o.remove(QStringLiteral("reason"));
        o.remove(QStringLiteral("baseline"));
    }
    // Set last, so these two keys override any value of the same name from the body above.
    o[QStringLiteral("text")] = text;
    o[QStringLiteral("kind")] = kind;
    m.webhookBody = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m.time = time;
    return m;
}

// A test belongs to no watch: its body holds only kind, text and time.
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

namespace {

using Clock = std::chrono::steady_clock;

// A reply to a delivery is a short JSON object; anything longer is cut off there.
constexpr qint64 kReplyCapBytes = 64 * 1024;
// TS_VERSION is pasted in at compile time as a string literal.
const char kUserAgent[] = "Tallyscope/" TS_VERSION;

const QString kDesktopSkipped = QStringLiteral("没有桌面通知服务（无图形会话），桌面通知已跳过");

// How one attempt ended; cancelled: the delivery is going away, nothing is reported.
struct Attempt {
    DeliveryVerdict verdict = DeliveryVerdict::Failed;
    QString error;
    bool cancelled = false;
};

// The texts of a channel that never show in a message: the signing secret, the password, and
// the keys and tokens of its address (as typed and decoded). Texts shorter than 4 characters
// are left alone: masking "1" would garble every address and number in the message instead.
// Worked out on the owner's thread (the expressions are shared), handed to the worker.
QStringList secretsOf(const Channel& channel) {
    QStringList secrets;
    auto add = [&secrets](const QString& text) {
        if (text.size() >= 4 && !secrets.contains(text))
            secrets << text;
    };
    add(channel.secret);
    add(channel.password);
    add(channel.key);
    for (const QString& url : channel.urls)
        for (const QString& part : AppriseUrlSecrets(url))
            add(part);
    // The password is added both decoded and percent-encoded, since an error may quote it either
    // way.
    const QUrl url(channel.url);
    add(url.password(QUrl::FullyDecoded));
    add(url.password(QUrl::FullyEncoded));
    // Query values whose key is one of these names, in any case: "...?Access_Token=abcd1234" adds
    // "abcd1234", plus its decoded form.
    static const QRegularExpression secretKey(
        QStringLiteral("^(?:key|access_token|token|secret|sign|password)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (secretKey.match(QUrl::fromPercentEncoding(key.toUtf8())).hasMatch()) {
            add(value);
            add(QUrl::fromPercentEncoding(value.toUtf8()));
        }
    }
    // The path segment after "/hook/" is treated as a key as well.
    static const QRegularExpression hook(QStringLiteral("/hook/([^/?#]+)"));
    const QRegularExpressionMatch m = hook.match(channel.url);
    if (m.hasMatch())
        add(m.captured(1));
    // Longest first, so that a text holding a shorter one is masked whole.
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return secrets;
}

// Replaces in list order, so the longest-first order of secretsOf is what makes a long secret
// masked whole.
QString scrubbed(QString text, const QStringList& secrets) {
    for (const QString& secret : secrets)
        text.replace(secret, QStringLiteral("***"));
    return text;
}

// The address's scheme in lower case; empty when it has none.
QString schemeOf(const QString& address) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    return scheme.match(address).captured(1).toLower();
}

// Why the channel's address cannot be used, before any request; empty when it can. Never
// quotes the address (it may hold a key).
QString addressRefusal(const Channel& channel) {
    // The checks run in this order: apprise is left wholly to ChannelRefusal; every other channel
    // needs a non-empty address, with no control character in it or in its CA file, an allowed
    // scheme, and a valid URL with a host. E-mail and push channels then also pass ChannelRefusal;
    // robots and webhooks stop here.
    if (channel.kind == ChannelKind::Apprise)
        return ChannelRefusal(channel);
    const bool email = channel.kind == ChannelKind::Email;
    if (channel.url.trimmed().isEmpty())
        return QStringLiteral("通知渠道 %1 没有地址，未发送。").arg(channel.name);
    if (webdetail::HoldsControlCharacter(channel.url) ||
        webdetail::HoldsControlCharacter(channel.caFile))
        return QStringLiteral("通知渠道 %1 的地址含控制字符，已拒绝（未发出请求）。")
            .arg(channel.name);
    const QString scheme = schemeOf(channel.url);
    const QStringList allowed = email
                                    ? QStringList{QStringLiteral("smtp"), QStringLiteral("smtps")}
                                    : QStringList{QStringLiteral("http"), QStringLiteral("https")};
    if (!allowed.contains(scheme)) {
        // Only the scheme is quoted, cut to 20 characters, never the rest of the address.
        const QString shown =
            scheme.isEmpty() ? QStringLiteral("无协议") : scheme.left(20) + QStringLiteral("://");
        return email ? QStringLiteral("邮件渠道 %1 的地址应为 smtp://（要求 STARTTLS）或 smtps:// "
                                      "地址（现为 %2），未发送。")
                           .arg(channel.name, shown)
                     : QStringLiteral("通知渠道 %1 的地址只能是 http:// 或 https:// 地址（现为 "
                                      "%2），未发送。")
                           .arg(channel.name, shown);
    }
    const QUrl url(channel.url);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("通知渠道 %1 的地址无效，未发送。").arg(channel.name);
    if (email || IsPushServiceKind(channel.kind)) {
        const QString refusal = ChannelRefusal(channel);
        if (!refusal.isEmpty())
            return refusal;
    }
    return {};
}

// The robot's recent requests, for its rate limit: when each of them ended.
struct RobotWindow {
    // Shared by the lane and its jobs through a shared_ptr; the mutex is there because jobs on
    // worker threads read and write it.
    std::mutex mutex;
    // Pushed at the end of each attempt, so the oldest entry is at the front.
    std::deque<Clock::time_point> sent;
};

// Waits until the robot may take one more request; false when cancelled meanwhile.

enum class Waited { Elapsed, Cancelled, Stopping };

// Waits `ms`, ending early when the job is cancelled or the program stops.
Waited waitUnlessStopping(Job& job, int ms, const std::atomic_bool& stopping) {
    // Sleeps in slices of at most 50 ms. Stopping is checked first in each round, so it wins over
    // cancellation; when the time is up, a cancellation is still reported rather than Elapsed.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (stopping.load())
            return Waited::Stopping;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return job.cancelled() ? Waited::Cancelled : Waited::Elapsed;
        // A false answer from job.waitMs counts as a cancellation.
        if (!job.waitMs(int(std::min<qint64>(left, 50))))
            return Waited::Cancelled;
    }
}

Waited waitForRobotTurn(RobotWindow& window, const DeliveryOptions& options, Job& job,
                        const std::atomic_bool& stopping) {
    // A zero or negative limit or window turns the rate limit off.
    if (options.robotMessagesPerWindow <= 0 || options.robotWindowMs <= 0)
        return Waited::Elapsed;
    // A sliding window. With 20 per 60000 ms and 20 entries, the oldest ended 45 s ago, the job
    // waits 15 s and then checks again.
    const auto span = std::chrono::milliseconds(options.robotWindowMs);
    for (;;) {
        Clock::duration wait;
        {
            std::lock_guard lock(window.mutex);
            const auto now = Clock::now();
            // Forgets the requests whose window has passed.
            while (!window.sent.empty() && window.sent.front() + span <= now)
                window.sent.pop_front();
            if (int(window.sent.size()) < options.robotMessagesPerWindow)
                return Waited::Elapsed;
            wait = window.sent.front() + span - now;
        }
        // Rounded up and kept at 1 ms or more, so the check never spins on a zero wait. The lock
        // is released before sleeping.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        const Waited w = waitUnlessStopping(job, int(std::max<long long>(ms, 1)), stopping);
        if (w != Waited::Elapsed)
            return w;
    }
}

// Counted from the end of the request: the robot has surely seen it by then.
void noteRobotRequest(RobotWindow& window) {
    // Recorded for failed attempts too, so retries count against the robot's limit.
    std::lock_guard lock(window.mutex);
    window.sent.push_back(Clock::now());
}

// One POST to a webhook or a robot.
Attempt postOnce(const Channel& channel, const OutgoingMessage& message,
                 const DeliveryOptions& options, const std::atomic_bool* cancel) {
    // Push services get their own URL, body and content type. Webhooks get the message's JSON body
    // unchanged, and robots get the signed text request.
    const bool push = IsPushServiceKind(channel.kind);
    const PushRequest pushed =
        push ? PushServiceRequest(channel, PushTitle(message.watch, message.subject), message.text)
             : PushRequest{};
    const ChannelRequest request =
        push ? ChannelRequest{pushed.url, pushed.body}
        : channel.kind == ChannelKind::Webhook
            ? ChannelRequest{channel.url, message.webhookBody}
            // UTC: the signing time needs no time zone (nor the C library's zone lookup, which
            // is not safe beside the owner thread's).
            : RobotTextRequest(channel, message.text, QDateTime::currentDateTimeUtc());
    QUrl url(request.url);
    // The fragment is removed before the URL is encoded.
    url.setFragment(QString());
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;

    webdetail::Transfer t;
    t.url = url.toEncoded();
    t.host = url.host();
    t.verb = "POST";
    t.sendBody = true;
    t.body = request.body;
    t.userAgent = kUserAgent;
    t.headerLines = {"Content-Type: " + (push ? pushed.contentType
                                              : QByteArray("application/json; charset=utf-8")),
                     "Accept: */*"};
    // The same key on every attempt and after a restart: a receiver can tell a message sent again
    // (the runner was stopped before it read the answer) from a new one.
    if (channel.kind == ChannelKind::Webhook && !message.id.isEmpty())
        t.headerLines << "Idempotency-Key: " + message.id.toLatin1();
    // A moved address is reported, not followed: a POST is not re-sent elsewhere.
    t.followRedirects = false;
    t.useCookieStore = false;
    t.timeoutMs = std::max(options.timeoutMs, 1);
    // The total limit is twice the per-request timeout.
    t.totalTimeoutMs = t.timeoutMs * 2;
    t.maxBytes = kReplyCapBytes;
    t.cancel = cancel;
    // A missing port falls back to 443 or 80; an empty host or a port below 1 fails before any
    // transfer is made.
    if (t.host.isEmpty() || url.port(https ? 443 : 80) < 1)
        return {DeliveryVerdict::Failed,
                QStringLiteral("通知渠道 %1 的地址无效，未发送。").arg(channel.name)};
    const webdetail::TransferResult r = webdetail::PerformTransfer(t);

    // When no reply came, status 0 is handed on with the network error, which the reply check
    // treats as a Retry. Setup and unsafe-request outcomes fail at once and are never retried.
    int status = r.outcome.httpStatus;
    QString networkError;
    switch (r.outcome.kind) {
    case RequestOutcome::Cancelled:
        return {DeliveryVerdict::Failed, {}, true};
    case RequestOutcome::Ok:
    case RequestOutcome::HttpError:
    case RequestOutcome::Truncated:
        break; // a reply came: its status and body decide
    case RequestOutcome::SetupFailed:
    case RequestOutcome::UnsafeRequest:
        return {DeliveryVerdict::Failed, r.outcome.describe()};
    default: // no connection, no (complete) reply: a network failure
        status = 0;
        networkError = r.outcome.describe();
        break;
    }
    const DeliveryOutcome outcome =
        push ? CheckPushServiceReply(channel.kind, status, r.body, networkError)
             : CheckChannelReply(channel.kind, status, r.body, networkError);
    return {outcome.verdict, outcome.error};
}

// One run of the apprise program; never retried (see apprise.h).
Attempt appriseOnce(const Channel& channel, const OutgoingMessage& message,
                    const DeliveryOptions& options, const std::atomic_bool* cancel) {
    // The timeout is kept at 1 ms or more.
    const AppriseOutcome r =
        RunApprise(options.appriseProgram, channel.urls, PushTitle(message.watch, message.subject),
                   message.text, std::max(options.appriseTimeoutMs, 1), cancel);
    return {r.outcome.verdict, r.outcome.error, r.cancelled};
}

// ---- e-mail (web/smtptransfer)

// One SMTP transaction: STARTTLS required on smtp://, TLS from the start on smtps://.
Attempt mailOnce(const Channel& channel, const QByteArray& message, const DeliveryOptions& options,
                 const std::atomic_bool* cancel) {
    using webdetail::MailSendResult;
    const QUrl url(channel.url);
    const QString host = url.host();
    webdetail::MailSend mail;
    mail.url = url.toEncoded(QUrl::RemoveFragment);
    mail.from = webdetail::EnvelopeAddress(channel.from);
    for (const QString& to : channel.to)
        mail.recipients.append(webdetail::EnvelopeAddress(to));
    mail.user = channel.user.toUtf8();
    mail.password = channel.password.toUtf8();
    mail.caFile = channel.caFile.toUtf8();
    mail.message = message;
    mail.timeoutMs = options.timeoutMs;
    mail.cancel = cancel;
    const MailSendResult r = webdetail::SendMail(mail);
    const QString& detail = r.detail;
    // Unreachable, a 4xx refusal and a lost connection are retried. A login, certificate, TLS or
    // STARTTLS problem, a 5xx refusal, a setup failure and any other failure are final. For
    // example, 451 retries and 550 fails. Errors name the host only, never the address.
    switch (r.kind) {
    case MailSendResult::Sent:
        return {DeliveryVerdict::Delivered, {}};
    case MailSendResult::Cancelled:
        return {DeliveryVerdict::Failed, {}, true};
    case MailSendResult::SetupFailed:
        return {DeliveryVerdict::Failed, QStringLiteral("邮件发送失败：无法启动邮件客户端")};
    case MailSendResult::NoStartTls:
        return {
            DeliveryVerdict::Failed,
            QStringLiteral("邮件服务器 %1 不支持 STARTTLS，邮件未发送（不以明文发送）").arg(host)};
    case MailSendResult::LoginDenied:
        return {DeliveryVerdict::Failed,
                QStringLiteral("邮件服务器 %1 拒绝了用户名或密码").arg(host)};
    case MailSendResult::Unreachable:
        return {DeliveryVerdict::Retry,
                QStringLiteral("无法连接邮件服务器 %1（%2）").arg(host, detail)};
    case MailSendResult::Untrusted:
        return {DeliveryVerdict::Failed,
                QStringLiteral("无法验证邮件服务器 %1 的证书（%2）").arg(host, detail)};
    case MailSendResult::TlsFailed:
        return {DeliveryVerdict::Failed,
                QStringLiteral("与邮件服务器 %1 的加密连接失败（%2）").arg(host, detail)};
    case MailSendResult::Refused:
        // The server's own answer: 4xx is for now, 5xx for good.
        if (r.replyCode < 500)
            return {DeliveryVerdict::Retry, QStringLiteral("邮件服务器 %1 暂时不收（SMTP %2：%3）")
                                                .arg(host)
                                                .arg(r.replyCode)
                                                .arg(detail)};
        return {DeliveryVerdict::Failed, QStringLiteral("邮件服务器 %1 拒绝了邮件（SMTP %2：%3）")
                                             .arg(host)
                                             .arg(r.replyCode)
                                             .arg(detail)};
    case MailSendResult::ConnectionLost:
        return {DeliveryVerdict::Retry,
                QStringLiteral("与邮件服务器 %1 的连接中断（%2）").arg(host, detail)};
    case MailSendResult::Failed:
        break;
    }
    return {DeliveryVerdict::Failed, QStringLiteral("邮件发送失败（%1）").arg(detail)};
}

// One message to one network channel, with its retries; on a worker.
// Returns false when cancelled (nothing to report).
// `mail`: the e-mail channel's message as uploaded.
bool deliverOverNetwork(const Channel& channel, const OutgoingMessage& message,
                        const QByteArray& mail, const DeliveryOptions& options,
                        const QStringList& secrets, RobotWindow* robot, Job& job,
                        const std::atomic_bool& stopping, DeliveryResult* result) {
    // A stop ends the delivery without cancelling it: the result is reported with the stop text,
    // which holds no secret and so is not scrubbed.
    const auto stopped = [result] {
        result->stopped = true;
        result->error = DeliveryStoppedText();
        return true;
    };
    // Three retry delays allow up to four attempts.
    const int tries = 1 + int(options.retryDelaysMs.size());
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (robot) {
            const Waited w = waitForRobotTurn(*robot, options, job, stopping);
            if (w == Waited::Cancelled)
                return false;
            if (w == Waited::Stopping)
                return stopped();
        }
        if (job.cancelled())
            return false;
        // Each attempt first waits for the robot's turn and checks for cancellation; the kind
        // decides which one-attempt function runs.
        const Attempt a = channel.kind == ChannelKind::Email
                              ? mailOnce(channel, mail, options, job.cancelFlag())
                          : channel.kind == ChannelKind::Apprise
                              ? appriseOnce(channel, message, options, job.cancelFlag())
                              : postOnce(channel, message, options, job.cancelFlag());
        if (robot)
            noteRobotRequest(*robot);
        if (a.cancelled || job.cancelled())
            return false;
        result->attempts = attempt;
        if (a.verdict == DeliveryVerdict::Delivered) {
            result->delivered = true;
            result->error.clear();
            return true;
        }
        result->error = a.error;
        // A Failed verdict ends the loop at once; a Retry waits only while attempts remain, using
        // the delay indexed by this attempt.
        if (a.verdict == DeliveryVerdict::Failed || attempt == tries)
            break;
        const Waited w = waitUnlessStopping(job, options.retryDelaysMs[attempt - 1], stopping);
        if (w == Waited::Cancelled)
            return false;
        if (w == Waited::Stopping)
            return stopped();
    }
    // Three attempts that all end in Retry add "（已尝试 3 次）" to the last error.
    if (result->attempts > 1)
        result->error += QStringLiteral("（已尝试 %1 次）").arg(result->attempts);
    // Scrubbed last, on the final text, suffix included.
    result->error = scrubbed(result->error, secrets);
    return true;
}

} // namespace

struct ChannelDelivery::Private {
    struct Item {
        Channel channel;
        OutgoingMessage message;
    };
    // One channel's messages: one under way at a time, the rest in order behind it.
    struct Lane {
        // The lane's robot window is made for every lane but only handed to the rated kinds.
        std::deque<Item> queue;
        bool busy = false;
        std::shared_ptr<RobotWindow> robot = std::make_shared<RobotWindow>();
    };

    explicit Private(ChannelDelivery* owner) : q(owner), runner(owner) {}

    ChannelDelivery* q;
    DeliveryOptions options;
    std::function<void(const OutgoingMessage&)> fallback;
    // Keyed by laneKey: channels that differ in kind, address or name get separate queues and
    // separate rate windows.
    QHash<QString, Lane> lanes;
    // Messages queued or under way: raised in send and lowered in finish.
    int pending = 0;
    bool closing = false;
    // A shared_ptr, so each job holds the flag through its own copy.
    std::shared_ptr<std::atomic_bool> stopping = std::make_shared<std::atomic_bool>(false);
    JobRunner runner; // last: destroyed (cancelled and waited for) first

    static QString laneKey(const Channel& c) {
        // Joined with newlines, so that no two different triples of kind, address and name make
        // the same key.
        return ChannelKindName(c.kind) + u'\n' + c.url + u'\n' + c.name;
    }
    static DeliveryResult resultFor(const Channel& c, const OutgoingMessage& m) {
        DeliveryResult r;
        r.id = m.id;
        r.watch = m.watch;
        r.channel = c.name;
        r.kind = m.kind;
        return r;
    }

    void startNext(const QString& key);
    void startNetwork(const QString& key, const Item& item, std::shared_ptr<RobotWindow> robot);
    void startDesktop(const QString& key, const Item& item);
    void desktopUnanswered(const QString& key, const Item& item, int attempts);
    // Reported on a later turn of the owner's event loop, never inside send().
    void finishLater(const QString& key, const DeliveryResult& result);
    void finish(const QString& key, const DeliveryResult& result);
};

void ChannelDelivery::Private::startNext(const QString& key) {
    auto it = lanes.find(key);
    // Does nothing while closing, while the lane is busy or when its queue is empty; finish calls
    // it again.
    if (closing || it == lanes.end() || it->busy || it->queue.empty())
        return;
    Item item = std::move(it->queue.front());
    it->queue.pop_front();
    it->busy = true;
    if (item.channel.kind == ChannelKind::Desktop) {
        startDesktop(key, item);
        return;
    }
    // A refused address makes no request, yet it is still reported through finish, so the lane
    // moves on to its next item.
    const QString refusal = addressRefusal(item.channel);
    if (!refusal.isEmpty()) {
        DeliveryResult r = resultFor(item.channel, item.message);
        r.error = scrubbed(refusal, secretsOf(item.channel));
        finishLater(key, r);
        return;
    }
    // Robots, push services and apprise: at most robotMessagesPerWindow a window per channel.
    const ChannelKind kind = item.channel.kind;
    const bool rated = IsRobotKind(kind) || IsPushServiceKind(kind) || kind == ChannelKind::Apprise;
    startNetwork(key, item, rated ? it->robot : nullptr);
}

void ChannelDelivery::Private::startNetwork(const QString& key, const Item& item,
                                            std::shared_ptr<RobotWindow> robot) {
    // Made here, on the owner's thread: the Date header needs the local time zone.
    QByteArray mail;
    if (item.channel.kind == ChannelKind::Email) {
        const QDateTime date =
            item.message.time.isValid() ? item.message.time : QDateTime::currentDateTime();
        mail = EmailMessage(item.channel, item.message.subject, item.message.text,
                            date.toOffsetFromUtc(date.offsetFromUtc()));
    }
    // The item, a copy of the options and the secrets are all captured by value: a later
    // setOptions does not change a delivery already started.
    runner.start(QStringLiteral("delivery"),
                 [this, key, item, robot, mail, options = options,
                  secrets = secretsOf(item.channel), stopping = stopping](Job& job) {
                     DeliveryResult r = resultFor(item.channel, item.message);
                     // On cancellation nothing is delivered back and finish is never called.
                     if (!deliverOverNetwork(item.channel, item.message, mail, options, secrets,
                                             robot.get(), job, *stopping, &r))
                         return;
                     job.deliver([this, key, r] { finish(key, r); });
                 });
}

void ChannelDelivery::Private::startDesktop(const QString& key, const Item& item) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus there is no attempt, so the result counts 0 attempts.
    if (!bus.isConnected()) {
        desktopUnanswered(key, item, 0);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Urgency 2 is critical under the freedesktop notification hints.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2))); // critical
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tallyscope"));
    const QString summary =
        item.message.subject.isEmpty() ? QStringLiteral("Tallyscope") : item.message.subject;
    // Notify's arguments: app name, replaces id 0 (a new notification), icon, summary, body, no
    // actions, hints, and timeout -1 (the server's default).
    call << QStringLiteral("Tallyscope") << uint(0) << QStringLiteral("tallyscope") << summary
         << item.message.text << QStringList() << hints << int(-1);
    // The call's timeout is the delivery timeout, kept at 1 ms or more; the watcher is parented to
    // q.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, std::max(options.timeoutMs, 1)), q);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, q,
                     [this, key, item](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (closing)
                             return;
                         // A D-Bus error counts as one attempt that went unanswered.
                         if (w->isError()) {
                             desktopUnanswered(key, item, 1);
                             return;
                         }
                         DeliveryResult r = resultFor(item.channel, item.message);
                         r.delivered = true;
                         r.attempts = 1;
                         // Not from inside the watcher's signal: a receiver may delete us.
                         finishLater(key, r);
                     });
}

void ChannelDelivery::Private::desktopUnanswered(const QString& key, const Item& item,
                                                 int attempts) {
    DeliveryResult r = resultFor(item.channel, item.message);
    // With a fallback set, the message counts as delivered through it. Without one it is skipped
    // and reported with kDesktopSkipped.
    if (fallback) {
        r.delivered = true;
        r.viaFallback = true;
        r.attempts = attempts;
        // On a later turn, like every report: the fallback may open a box of its own.
        QTimer::singleShot(0, q, [this, key, r, message = item.message] {
            if (closing)
                return;
            if (fallback)
                fallback(message);
            finish(key, r);
        });
        return;
    }
    r.skipped = true;
    r.error = kDesktopSkipped;
    finishLater(key, r);
}

void ChannelDelivery::Private::finishLater(const QString& key, const DeliveryResult& result) {
    // The zero timer uses q as its context, so a report still waiting is dropped when q is
    // destroyed.
    QTimer::singleShot(0, q, [this, key, result] { finish(key, result); });
}

void ChannelDelivery::Private::finish(const QString& key, const DeliveryResult& result) {
    // After destruction has begun, nothing is started or emitted.
    if (closing)
        return;
    auto it = lanes.find(key);
    // The lane is freed and the next item started before the emit.
    if (it != lanes.end())
        it->busy = false;
    --pending;
    startNext(key);
    // Last: a receiver may destroy the delivery.
    Q_EMIT q->finished(result);
}

ChannelDelivery::ChannelDelivery(QObject* parent) : QObject(parent), d(new Private(this)) {
    // Registered so that DeliveryResult can travel through queued signal connections.
    qRegisterMetaType<ts::DeliveryResult>();
}

ChannelDelivery::~ChannelDelivery() {
    // closing is set first, so callbacks that arrive while jobs are cancelled do nothing.
    d->closing = true;
    d->runner.cancelAndWait();
}

void ChannelDelivery::setOptions(const DeliveryOptions& options) {
    // Read when each delivery starts: a job already running keeps the copy it took.
    d->options = options;
}
DeliveryOptions ChannelDelivery::options() const {
    return d->options;
}

void ChannelDelivery::setDesktopFallback(std::function<void(const OutgoingMessage&)> fallback) {
    d->fallback = std::move(fallback);
}

void ChannelDelivery::send(const Channel& channel, const OutgoingMessage& message) {
    const QString key = Private::laneKey(channel);
    // operator[] makes the lane on its first message.
    d->lanes[key].queue.push_back({channel, message});
    ++d->pending;
    // Never reports within send: refusals and desktop results come on a later turn, and network
    // results come back from a job.
    d->startNext(key);
}

int ChannelDelivery::pending() const {
    return d->pending;
}

QString DeliveryStoppedText() {
    return QStringLiteral("程序停止，尚未送达；下次启动时发送");
}

void ChannelDelivery::stopRetries() {
    // Only the waits check this flag: an attempt already in flight still runs to its end.
    d->stopping->store(true);
}

} // namespace ts
