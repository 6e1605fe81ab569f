// The sample market's webhook inbox (see demomarket.h): what the watch list's "示例Webhook"
// channel posts to, shown on a page a browser can keep open.

#include "demo/demomarket.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <deque>
#include <memory>
#include <mutex>

namespace ts {

namespace {

// One received post as the inbox page needs it: the fields read out of the JSON object, kept
// beside the raw bytes so the page can show both.
struct WebhookMessage {
    QDateTime received;
    QString text;    // the message's own text, "" when it has none
    QString kind;    // "alert", "test", … when the body says
    QString watch;   // the watch it is about, when the body says
    QByteArray body; // as received (at most kDemoWebhookMaxBody bytes)
};

// The last kDemoWebhookKept messages; the server's worker threads post and read at once.
class WebhookInbox {
public:
    // Trims from the front, so the oldest message leaves first. Once kDemoWebhookKept messages are
    // held, each new one pushes out exactly one.
    void add(WebhookMessage m) {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(m));
        while (m_messages.size() > size_t(kDemoWebhookKept))
            m_messages.pop_front();
    }
    // Returns a copy taken under the lock, so a page is built from a snapshot while posts keep
    // arriving on other threads.
    std::deque<WebhookMessage> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    // Mutable so the const messages() can lock it.
    mutable std::mutex m_mutex;
    std::deque<WebhookMessage> m_messages;
};

// The text a body carries: Tallyscope's webhook ("text"), WeCom and DingTalk robots
// ("text":{"content"}), Feishu ("content":{"text"}), apprise's json:// service ("message").
QString MessageText(const QJsonObject& o) {
    // The keys are tried in a fixed order and the first string found wins: a body with both a
    // "message" string and a "text" string gives "message". If nothing matches, the result is
    // empty, and the page shows that as a message without text.
    const QJsonValue message = o.value(QStringLiteral("message"));
    if (message.isString())
        return message.toString();
    const QJsonValue text = o.value(QStringLiteral("text"));
    if (text.isString())
        return text.toString();
    if (text.isObject() && text.toObject().value(QStringLiteral("content")).isString())
        return text.toObject().value(QStringLiteral("content")).toString();
    const QJsonValue content = o.value(QStringLiteral("content"));
    if (content.isObject() && content.toObject().value(QStringLiteral("text")).isString())
        return content.toObject().value(QStringLiteral("text")).toString();
    return {};
}

// Only a string value counts. A number, an object or a missing key gives an empty string, which
// the page treats as absent.
QString StringField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Every reply, error or success, is a JSON body in UTF-8.
void Reply(httplib::Response& res, int status, const QByteArray& json) {
    res.status = status;
    res.set_content(json.toStdString(), "application/json; charset=utf-8");
}

// Walks the deque backwards so the newest message comes first. Every value taken from a body is
// HTML-escaped before it goes into the page. With no messages, a hint naming the full inbox URL
// (base plus kDemoWebhookPath) takes the list's place.
QString InboxPage(const std::deque<WebhookMessage>& messages, const QString& base) {
    QString items;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        const WebhookMessage& m = *it;
        QString about;
        if (!m.kind.isEmpty())
            about += QStringLiteral("类型：%1").arg(m.kind.toHtmlEscaped());
        // The watch part gets a full-width space before it only when a kind precedes it, so kind
        // only, watch only and both all read without a leading gap.
        if (!m.watch.isEmpty())
            about += QStringLiteral("%1监控：%2")
                         .arg(about.isEmpty() ? QString() : QStringLiteral("　"),
                              m.watch.toHtmlEscaped());
        const QString text = m.text.isEmpty()
                                 ? QStringLiteral("<span class=\"none\">（消息中没有 text）</span>")
                                 : m.text.toHtmlEscaped();
        // %2 is the kind and watch line with its own leading full-width space, or nothing when
        // both are empty.
        items += QStringLiteral("<div class=\"message\">\n<div class=\"time\">%1%2</div>\n"
                                "<div class=\"text\">%3</div>\n"
                                "<details><summary>收到的 JSON</summary><pre>%4</pre></details>\n"
                                "</div>\n")
                     .arg(m.received.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          about.isEmpty() ? QString() : QStringLiteral("　") + about, text,
                          QString::fromUtf8(m.body).toHtmlEscaped());
    }
    if (items.isEmpty())
        items = QStringLiteral("<p class=\"none\">还没有收到消息。监控报警或“测试通知”发到 %1 "
                               "后会出现在这里（本页每 5 秒刷新）。</p>\n")
                    .arg((base + QLatin1String(kDemoWebhookPath)).toHtmlEscaped());
    // The meta refresh reloads the page every 5 seconds, the interval the empty-inbox hint
    // promises.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
               "<meta http-equiv=\"refresh\" content=\"5\">"
               "<title>示例Webhook 收件箱</title>"
               "<style>body{font-family:sans-serif;margin:16px;color:#222}"
               "h1{font-size:20px;color:#1d5cb4}.message{border-bottom:1px dashed #bbb;"
               "padding:8px 0}.time{color:#888;font-size:13px}.text{font-size:18px;"
               "font-weight:bold;margin:4px 0;white-space:pre-wrap;word-break:break-all}"
               ".none{color:#888}pre{white-space:pre-wrap;word-break:break-all;font-size:12px}"
               "</style></head>\n<body>\n<h1>示例Webhook 收件箱</h1>\n"
               "<p>示例市场收到的最近 %1 条 Webhook 消息，最新的在前。</p>\n%2</body></html>\n")
        .arg(kDemoWebhookKept)
        .arg(items);
}

} // namespace

// Registers POST and GET on one path, sharing one inbox: POST stores a message and GET shows the
// page. Both handlers hold the shared_ptr, so the inbox lives as long as either handler does.
void InstallDemoWebhook(httplib::Server& server, const QString& base) {
    auto inbox = std::make_shared<WebhookInbox>();
    // Because this handler takes a ContentReader, httplib hands over the body in pieces instead of
    // buffering all of it first.
    server.Post(kDemoWebhookPath, [inbox](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        // The body is read here piece by piece, so a body without a length is bounded too.
        std::string body;
        bool tooLarge = false;
        // complete is false when the callback stopped the read or the read failed; tooLarge tells
        // the first case apart.
        const bool complete = reader([&](const char* data, size_t length) {
            // The check comes before the append, so body never exceeds the bound. For example,
            // with 100 bytes held, a bound of 120 and a 30-byte piece, 130 > 120, so the read
            // stops and none of that piece is kept.
            if (body.size() + length > size_t(kDemoWebhookMaxBody)) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        // A declared length over the bound ends the read before any piece arrives.
        tooLarge = tooLarge ||
                   req.get_header_value<uint64_t>("Content-Length") > quint64(kDemoWebhookMaxBody);
        // Size is tested before completeness, so an oversized body gets 413 rather than the 400
        // its stopped read would otherwise give.
        if (tooLarge) {
            Reply(res, 413, R"({"errcode":413,"errmsg":"body too large"})");
            return;
        }
        if (!complete) {
            Reply(res, 400, R"({"errcode":400,"errmsg":"body not read"})");
            return;
        }
        const QByteArray bytes = QByteArray::fromStdString(body);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // A body that parses as an array or a scalar is refused as well; only an object has the
        // fields read below.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            Reply(res, 400, R"({"errcode":400,"errmsg":"not a JSON object"})");
            return;
        }
        const QJsonObject o = doc.object();
        // Stores the bytes as received, not a re-serialised form of the parsed object.
        inbox->add({QDateTime::currentDateTime(), MessageText(o), StringField(o, "kind"),
                    StringField(o, "watch"), bytes});
        // Both the errcode/errmsg pair and the code/msg pair report success, so a sender that
        // checks either pair sees the post accepted.
        Reply(res, 200, R"({"errcode":0,"errmsg":"ok","code":0,"msg":"ok"})");
    });
    // base is captured by value only for the empty-inbox hint.
    server.Get(kDemoWebhookPath, [inbox, base](const httplib::Request&, httplib::Response& res) {
        res.set_content(InboxPage(inbox->messages(), base).toStdString(),
                        "text/html; charset=utf-8");
    });
}

} // namespace ts
