/*
 * Holds the shared rules for watches and notification channels. A single kind table maps channel
 * kinds to names in both directions. ChannelRefusal and WatchRefusal validate, returning an empty
 * string when they accept and a user-facing message for the first problem otherwise.
 * WatchToJson/WatchFromJson and ChannelToJson/ChannelFromJson convert to and from stored JSON, and
 * the listing variants give display forms that add market fields or mask secrets. The From
 * functions chain the read* helpers with &&. The first type error stops the chain with *error set,
 * and the output is assigned only after every field has been read. Loading never validates, so
 * callers run the Refusal functions separately.
 */
#include "watches/watch.h"

#include "trade/completedtrades.h"
#include "trade/pricemonitor.h"
#include "watches/minerule.h"
#include "web/textrules.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace ts {

namespace {

// One row of the kind table: a channel kind paired with the name used in stored JSON.
struct KindName {
    ChannelKind kind;
    const char* name;
};
// The only source of kind names. A kind without a row here gets an empty name from
// ChannelKindName, cannot be read back by ChannelKindFromName, and would be saved with an empty
// "kind". The row order is the order ChannelKindNames lists.
constexpr KindName kKinds[] = {
    {ChannelKind::Desktop, "desktop"},       {ChannelKind::Webhook, "webhook"},
    {ChannelKind::Wecom, "wecom"},           {ChannelKind::Dingtalk, "dingtalk"},
    {ChannelKind::Feishu, "feishu"},         {ChannelKind::Email, "email"},
    {ChannelKind::ServerChan, "serverchan"}, {ChannelKind::PushPlus, "pushplus"},
    {ChannelKind::WxPusher, "wxpusher"},     {ChannelKind::Bark, "bark"},
    {ChannelKind::Apprise, "apprise"}};

// Catches C0 controls, including tab and newline, and DEL. Characters outside ASCII pass.
bool hasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// An address with a scheme from `schemes` and a host, nothing a request line or header could
// be split by.
bool isAddressWithScheme(const QString& url, const QStringList& schemes) {
    if (hasControlCharacter(url) || url.contains(u' '))
        return false;
    static const QRegularExpression form(QStringLiteral("^([a-z]+)://[^/?#@\\s]*@?[^/?#\\s]+"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(url);
    return m.hasMatch() && schemes.contains(m.captured(1).toLower());
}

QJsonValue optionalNumber(const std::optional<double>& v) {
    // An unset value is written as an explicit JSON null rather than left out.
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// An absent or null key clears the value. Any JSON number is accepted, including negative ones;
// range checks are left to WatchRefusal.
bool readOptionalNumber(const QJsonObject& o, const char* key, std::optional<double>* out,
                        QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out->reset();
        return true;
    }
    if (!v.isDouble()) {
        *error = QStringLiteral("“%1”应为数字或 null").arg(QLatin1String(key));
        return false;
    }
    *out = v.toDouble();
    return true;
}

// When the key is absent or null, a required key is an error and an optional one clears *out. An
// empty string "" satisfies required.
bool readString(const QJsonObject& o, const char* key, bool required, QString* out,
                QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required) {
            *error = QStringLiteral("缺少“%1”").arg(QLatin1String(key));
            return false;
        }
        out->clear();
        return true;
    }
    if (!v.isString()) {
        *error = QStringLiteral("“%1”应为文字").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString();
    return true;
}

// *out is cleared first, so an absent or null key gives an empty list. A single non-string item
// rejects the whole list.
bool readStringList(const QJsonObject& o, const char* key, QStringList* out, QString* error) {
    out->clear();
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray()) {
        *error = QStringLiteral("“%1”应为文字列表").arg(QLatin1String(key));
        return false;
    }
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) {
            *error = QStringLiteral("“%1”应为文字列表").arg(QLatin1String(key));
            return false;
        }
        out->append(item.toString());
    }
    return true;
}

// Only an absent key takes the fallback; null is an error. The NaN default makes any non-number
// fail the checks. Whole numbers within ±1e9 pass, which is safely inside int, so 60 is accepted
// and 60.5 or 3e9 are refused.
bool readInt(const QJsonObject& o, const char* key, int fallback, int* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        *out = fallback;
        return true;
    }
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || d != std::floor(d) || std::abs(d) > 1e9) {
        *error = QStringLiteral("“%1”应为整数").arg(QLatin1String(key));
        return false;
    }
    *out = int(d);
    return true;
}

// An absent, null or empty "digest_at" leaves c->digestAt untouched. Any other text must parse as
// a digest time or the read fails.
bool readDigest(const QJsonObject& o, Channel* c, QString* error) {
    QString text;
    if (!readString(o, "digest_at", false, &text, error))
        return false;
    if (text.isEmpty())
        return true;
    const std::optional<QTime> at = ParseDigestTime(text);
    if (!at) {
        *error = QStringLiteral("“digest_at”应为 HH:MM 形式的时间");
        return false;
    }
    c->digestAt = *at;
    return true;
}

// Null clears the value here, which readInt alone would refuse. A present value goes through
// readInt's whole-number checks, so its fallback of 0 is never used.
bool readOptionalInt(const QJsonObject& o, const char* key, std::optional<int>* out,
                     QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out->reset();
        return true;
    }
    int value = 0;
    if (!readInt(o, key, 0, &value, error))
        return false;
    *out = value;
    return true;
}

// Only a real JSON boolean is accepted. An absent key takes the fallback, while null or 0/1 is an
// error.
bool readBool(const QJsonObject& o, const char* key, bool fallback, bool* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        *out = fallback;
        return true;
    }
    if (!v.isBool()) {
        *error = QStringLiteral("“%1”应为 true 或 false").arg(QLatin1String(key));
        return false;
    }
    *out = v.toBool();
    return true;
}

// A push channel without an address posts to the public service.
void fillDefaultUrl(Channel* c) {
    // Only a truly empty url is filled, and non-push kinds get DefaultPushServiceUrl's empty
    // string, so they stay empty.
    if (c->url.isEmpty())
        c->url = DefaultPushServiceUrl(c->kind);
}

} // namespace

QStringList ChannelKindNames() {
    QStringList names;
    for (const KindName& k : kKinds)
        names << QLatin1String(k.name);
    return names;
}

QString ChannelKindName(ChannelKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return {};
}

// The match is exact and case-sensitive, so "Bark" is not read as "bark".
std::optional<ChannelKind> ChannelKindFromName(const QString& name) {
    for (const KindName& k : kKinds)
        if (name == QLatin1String(k.name))
            return k.kind;
    return std::nullopt;
}

bool IsRobotKind(ChannelKind kind) {
    return kind == ChannelKind::Wecom || kind == ChannelKind::Dingtalk ||
           kind == ChannelKind::Feishu;
}

bool IsPushServiceKind(ChannelKind kind) {
    return kind == ChannelKind::ServerChan || kind == ChannelKind::PushPlus ||
           kind == ChannelKind::WxPusher || kind == ChannelKind::Bark;
}

// Push kinds get their public service address and every other kind gets an empty string. The
// ServerChan address ends in '/' because the key is appended after it.
QString DefaultPushServiceUrl(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::ServerChan:
        return QStringLiteral("https://sctapi.ftqq.com/");
    case ChannelKind::PushPlus:
        return QStringLiteral("https://www.pushplus.plus/send");
    case ChannelKind::WxPusher:
        return QStringLiteral("https://wxpusher.zjiecode.com/api/send/message");
    case ChannelKind::Bark:
        return QStringLiteral("https://api.day.app");
    default:
        return {};
    }
}

bool Watch::isCurrency() const {
    return type == kCurrencyTypeName;
}

// Market and mine watches show game/region/server/type joined by '/', while new-game watches show
// their page count instead.
QString Watch::entryText() const {
    if (isNewGames())
        return QStringLiteral("17173新游戏（前%1页）").arg(pages);
    return QStringList{game, region, server, type}.join(u'/');
}

QString Watch::newGameTermsText() const {
    QString text = QStringLiteral("新游戏");
    if (volumeAbove)
        text += QStringLiteral("；交易量超过 ") + NumberToText(*volumeAbove);
    return text;
}

QString Watch::mineTermsText() const {
    if (orders.isEmpty())
        return QStringLiteral("没有订单");
    QString text = QStringLiteral("我的订单 %1 个").arg(orders.size());
    if (undercutBy > 0)
        text += QStringLiteral("；压价超过 ") + NumberToText(undercutBy) + u'%';
    return text;
}

// Mine watches use their own summary. Otherwise each set bound or rule adds one part in a fixed
// order, and the parts are joined by a full-width semicolon. A watch with nothing set gives an
// empty string.
QString Watch::bandsText() const {
    if (isMine())
        return mineTermsText();
    QStringList parts;
    const auto put = [&parts](const char* what, const std::optional<double>& v) {
        if (v)
            parts << QString::fromUtf8(what) + u' ' + NumberToText(*v);
    };
    put("单价小于", bands.unitBelow);
    put("单价大于", bands.unitAbove);
    put("价格小于", bands.priceBelow);
    put("价格大于", bands.priceAbove);
    if (belowMedian)
        parts << QStringLiteral("低于 %1 日中位 ").arg(baselineDays) + NumberToText(*belowMedian) +
                     u'%';
    if (newLow)
        parts << QStringLiteral("%1 日新低").arg(baselineDays);
    if (lowestAbove)
        parts << QStringLiteral("最低单价升至 ") + NumberToText(*lowestAbove) +
                     QStringLiteral(" 以上");
    if (salesAbove)
        parts << QStringLiteral("近 1 小时成交超过 %1 笔").arg(*salesAbove);
    return parts.join(QStringLiteral("；"));
}

std::optional<QTime> ParseDigestTime(const QString& text) {
    // Hours 0–23 with an optional leading zero and minutes as exactly two digits. After trimming,
    // "7:05" gives 07:05, while "24:00" and "7:5" are refused.
    static const QRegularExpression form(QStringLiteral("^([01]?[0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return QTime(m.captured(1).toInt(), m.captured(2).toInt());
}

// Only kind, name and interval are set; the rest keep Watch's defaults. WatchFromJson starts
// new-game watches from this.
Watch NewGameWatch(const QString& name) {
    Watch w;
    w.kind = WatchKind::NewGames;
    w.name = name;
    w.intervalSeconds = kDefaultNewGameIntervalSeconds;
    return w;
}

QString ParseWatchBand(const QString& what, const QString& text, std::optional<double>* band) {
    // The band is cleared first, so both a blank text and a refused one leave it unset. Blank is
    // not an error.
    band->reset();
    if (text.trimmed().isEmpty())
        return {};
    const double value = TextToNumber(text);
    // Text that reads as a number but is not finite, such as an overflowing one, is refused as
    // well.
    if (!IsNumberText(text) || !std::isfinite(value))
        return BandNotNumberMessage(what, text);
    *band = value;
    return {};
}

// Checks the name first and then the kind's own fields, returning the first problem found. It
// never changes the channel.
QString ChannelRefusal(const Channel& c) {
    if (c.name.trimmed().isEmpty())
        return QStringLiteral("通知渠道的名称不能为空。");
    if (hasControlCharacter(c.name))
        return QStringLiteral("通知渠道的名称不能含控制字符。");
    switch (c.kind) {
    case ChannelKind::Desktop:
        return {};
    case ChannelKind::Webhook:
    case ChannelKind::Wecom:
    case ChannelKind::Dingtalk:
    case ChannelKind::Feishu:
        if (c.url.isEmpty())
            return QStringLiteral("通知渠道 %1（%2）需要地址（--url）。")
                .arg(c.name, ChannelKindName(c.kind));
        if (!isAddressWithScheme(c.url, {QStringLiteral("http"), QStringLiteral("https")}))
            return QStringLiteral("通知渠道 %1 的地址只能是 http:// 或 https:// 地址。")
                .arg(c.name);
        return {};
    case ChannelKind::ServerChan:
    case ChannelKind::PushPlus:
    case ChannelKind::WxPusher:
    case ChannelKind::Bark: {
        // The error names the command-line option: --token for PushPlus and WxPusher, --key for
        // ServerChan and Bark.
        const QString keyOption = c.kind == ChannelKind::PushPlus || c.kind == ChannelKind::WxPusher
                                      ? QStringLiteral("--token")
                                      : QStringLiteral("--key");
        if (c.key.trimmed().isEmpty())
            return QStringLiteral("通知渠道 %1（%2）需要密钥（%3）。")
                .arg(c.name, ChannelKindName(c.kind), keyOption);
        if (hasControlCharacter(c.key) || c.key.contains(u' ') || c.key.contains(u'/'))
            return QStringLiteral("通知渠道 %1 的密钥（%2）含空格、斜杠或控制字符。")
                .arg(c.name, keyOption);
        // An empty url fails here, unlike the robot kinds, which have their own empty-address
        // message. Channels loaded by ChannelFromJson already have the default url filled in.
        if (!isAddressWithScheme(c.url, {QStringLiteral("http"), QStringLiteral("https")}))
            return QStringLiteral("通知渠道 %1 的地址只能是 http:// 或 https:// 地址。")
                .arg(c.name);
        if (c.kind != ChannelKind::WxPusher)
            return {};
        // WxPusher needs at least one uid or topic; either alone is enough.
        if (c.uids.isEmpty() && c.topics.isEmpty())
            return QStringLiteral("WxPusher 渠道 %1 至少需要一个用户（--uid）或主题（--topic）。")
                .arg(c.name);
        for (const QString& uid : c.uids)
            if (uid.trimmed().isEmpty() || hasControlCharacter(uid))
                return QStringLiteral("WxPusher 渠道 %1 的用户“%2”无效。").arg(c.name, uid);
        // 1 to 15 digits keeps each topic exact when PushServiceRequest sends it as a JSON number.
        static const QRegularExpression topicId(QStringLiteral("^[0-9]{1,15}$"));
        for (const QString& topic : c.topics)
            if (!topicId.match(topic).hasMatch())
                return QStringLiteral("WxPusher 渠道 %1 的主题“%2”应为数字。").arg(c.name, topic);
        return {};
    }
    case ChannelKind::Apprise: {
        if (c.urls.isEmpty())
            return QStringLiteral("Apprise 渠道 %1 至少需要一个 Apprise 地址（--url）。")
                .arg(c.name);
        // Each Apprise url needs a scheme that starts with a letter and may contain letters,
        // digits, '+', '.' or '-', followed by "://" and at least one character. Whitespace
        // anywhere is refused.
        static const QRegularExpression form(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://\\S+$"));
        for (const QString& url : c.urls)
            if (hasControlCharacter(url) || !form.match(url).hasMatch())
                return QStringLiteral("Apprise 渠道 %1 的地址应为 scheme://… 形式（如 "
                                      "tgram://、ntfys://、json://），且不含空格或控制字符。")
                    .arg(c.name);
        return {};
    }
    case ChannelKind::Email:
        if (!isAddressWithScheme(c.url, {QStringLiteral("smtp"), QStringLiteral("smtps")}))
            return QStringLiteral("邮件渠道 %1 的地址应为 smtp://（要求 STARTTLS）或 smtps:// "
                                  "邮件服务器地址。")
                .arg(c.name);
        // A blank sender is refused, but user and password may be empty; they are only checked for
        // control characters.
        if (c.from.trimmed().isEmpty() || hasControlCharacter(c.from))
            return QStringLiteral("邮件渠道 %1 需要发件人（--from）。").arg(c.name);
        if (c.to.isEmpty())
            return QStringLiteral("邮件渠道 %1 至少需要一个收件人（--to）。").arg(c.name);
        for (const QString& to : c.to)
            if (to.trimmed().isEmpty() || hasControlCharacter(to))
                return QStringLiteral("邮件渠道 %1 的收件人“%2”无效。").arg(c.name, to);
        if (hasControlCharacter(c.user) || hasControlCharacter(c.password))
            return QStringLiteral("邮件渠道 %1 的用户名或密码含控制字符。").arg(c.name);
        return {};
    }
    // Kinds not named in the switch are accepted.
    return {};
}

namespace {

// Returns a message for the first name in notify that matches no channel name exactly; an empty
// notify list passes. The message lists the existing names, or says there are none.
QString UnknownChannelRefusal(const QStringList& notify, const QVector<Channel>& channels) {
    QStringList known;
    for (const Channel& c : channels)
        known << c.name;
    for (const QString& name : notify)
        if (!known.contains(name))
            return known.isEmpty()
                       ? QStringLiteral("没有名为 %1 的通知渠道（还没有任何通知渠道）。").arg(name)
                       : QStringLiteral("没有名为 %1 的通知渠道（已有：%2）。")
                             .arg(name, known.join(QStringLiteral("、")));
    return {};
}

QString NewGameWatchRefusal(const Watch& w, const QVector<Channel>& channels) {
    if (const QString refusal = WatchIntervalRefusal(w); !refusal.isEmpty())
        return refusal;
    // Pages must lie in 1..kMaxNewGamePages.
    if (w.pages < 1 || w.pages > kMaxNewGamePages)
        return QStringLiteral("新游戏监控读取的测试表页数应在 1 到 %1 之间（现为 %2）。")
            .arg(kMaxNewGamePages)
            .arg(w.pages);
    if (w.volumeAbove && (!std::isfinite(*w.volumeAbove) || *w.volumeAbove < 0))
        return QStringLiteral("交易量的界限不能为负数，且必须是有限的数。");
    return UnknownChannelRefusal(w.notify, channels);
}

// Mine watches need the full game/region/server/type path. An empty order list is allowed, and
// mineTermsText reports it.
QString MineWatchRefusal(const Watch& w, const QVector<Channel>& channels) {
    if (w.game.isEmpty() || w.region.isEmpty() || w.server.isEmpty() || w.type.isEmpty())
        return QStringLiteral("监控 %1 需要游戏、区、服和商品类型。").arg(w.name);
    if (const QString refusal = WatchIntervalRefusal(w); !refusal.isEmpty())
        return refusal;
    // The undercut percentage must lie in [0, 100). The isfinite check also refuses NaN, which
    // would slip past both comparisons.
    if (!std::isfinite(w.undercutBy) || w.undercutBy < 0 || w.undercutBy >= 100)
        return QStringLiteral("压价的百分比应不小于 0 且小于 100（现为 %1）。")
            .arg(NumberToText(w.undercutBy));
    QSet<QString> keys;
    for (const QString& order : w.orders) {
        // Duplicates are compared by OrderAddressKey, not by raw text, so two texts with the same
        // key count as the same order.
        const QString key = OrderAddressKey(order);
        if (key.isEmpty() || hasControlCharacter(order))
            return QStringLiteral("订单地址“%1”无效：应为列表上的交易地址或其末段。").arg(order);
        if (keys.contains(key))
            return QStringLiteral("订单 %1 重复。").arg(order);
        keys.insert(key);
    }
    return UnknownChannelRefusal(w.notify, channels);
}

} // namespace

// A mine watch is not a new-game watch, so it must meet both kMinMineIntervalSeconds and
// kMinWatchIntervalSeconds. The first check that fails supplies the message.
QString WatchIntervalRefusal(const Watch& w) {
    if (w.isNewGames() && w.intervalSeconds < kMinNewGameIntervalSeconds)
        return QStringLiteral("新游戏监控的检查间隔至少 %1 秒（1 小时，现为 %2 秒）。")
            .arg(kMinNewGameIntervalSeconds)
            .arg(w.intervalSeconds);
    if (w.isMine() && w.intervalSeconds < kMinMineIntervalSeconds)
        return QStringLiteral("我的订单监控的检查间隔至少 %1 秒（现为 %2 秒）。")
            .arg(kMinMineIntervalSeconds)
            .arg(w.intervalSeconds);
    if (!w.isNewGames() && w.intervalSeconds < kMinWatchIntervalSeconds)
        return QStringLiteral("检查间隔至少 %1 秒（现为 %2 秒）。")
            .arg(kMinWatchIntervalSeconds)
            .arg(w.intervalSeconds);
    return {};
}

// Name checks come first, then new-game and mine watches go to their own checks. Market watches
// then go through required fields, interval, cooldown, the need for at least one band or rule,
// currency-only limits, rule ranges, finiteness, bands with no room between their bounds, and
// finally channel names.
QString WatchRefusal(const Watch& w, const QVector<Channel>& channels) {
    if (w.name.trimmed().isEmpty())
        return QStringLiteral("监控的名称不能为空。");
    if (hasControlCharacter(w.name))
        return QStringLiteral("监控的名称不能含控制字符。");
    if (w.isNewGames())
        return NewGameWatchRefusal(w, channels);
    if (w.isMine())
        return MineWatchRefusal(w, channels);
    if (w.game.isEmpty() || w.region.isEmpty() || w.server.isEmpty() || w.type.isEmpty())
        return QStringLiteral("监控 %1 需要游戏、区、服和商品类型。").arg(w.name);
    if (const QString refusal = WatchIntervalRefusal(w); !refusal.isEmpty())
        return refusal;
    if (w.cooldownSeconds < 0)
        return QStringLiteral("冷却时间不能为负数。");
    if (w.bands.empty() && !w.hasMarketRules())
        return QStringLiteral("监控 %1 没有任何价格区间或行情规则，请至少设置单价或价格的一个上限或"
                              "下限，或一条行情规则。")
            .arg(w.name);
    if (!w.isCurrency() && (w.bands.unitBelow || w.bands.unitAbove))
        return QStringLiteral("单价区间只适用于 游戏币，%1 只能设置价格区间。").arg(w.type);
    if (!w.isCurrency() && w.hasMarketRules())
        return QStringLiteral("行情规则（低于中位、新低、最低单价升至、成交笔数）只适用于 游戏币，"
                              "%1 只能设置价格区间。")
            .arg(w.type);
    // Written as !(x > 0 && x < 100) so that NaN is refused too.
    if (w.belowMedian && !(*w.belowMedian > 0 && *w.belowMedian < 100))
        return QStringLiteral("低于中位的百分比应大于 0 且小于 100（现为 %1）。")
            .arg(NumberToText(*w.belowMedian));
    // baselineDays is range-checked even when no rule uses it.
    if (w.baselineDays < 1 || w.baselineDays > kMaxBaselineDays)
        return QStringLiteral("基准天数应在 1 到 %1 之间（现为 %2）。")
            .arg(kMaxBaselineDays)
            .arg(w.baselineDays);
    if (w.lowestAbove && (!std::isfinite(*w.lowestAbove) || *w.lowestAbove < 0))
        return QStringLiteral("最低单价的界限不能为负数，且必须是有限的数。");
    if (w.salesAbove && *w.salesAbove < 0)
        return QStringLiteral("成交笔数的界限不能为负数。");
    for (const auto& v :
         {w.bands.unitBelow, w.bands.unitAbove, w.bands.priceBelow, w.bands.priceAbove})
        if (v && !std::isfinite(*v))
            return QStringLiteral("价格区间必须是有限的数。");
    // Both bounds set with no room between them (exclusive, with the tolerance): a watch that
    // could never fire.
    const auto empty = [](const std::optional<double>& below, const std::optional<double>& above) {
        // If the midpoint of the two bounds is not inside the band, no value is. For example,
        // below 10 and above 5 test 7.5.
        return below && above && !InsideBand((*below + *above) / 2, *above, *below);
    };
    if (empty(w.bands.unitBelow, w.bands.unitAbove))
        return QStringLiteral("单价小于 %1 且大于 %2：没有单价能落在这个区间内。")
            .arg(NumberToText(*w.bands.unitBelow), NumberToText(*w.bands.unitAbove));
    if (empty(w.bands.priceBelow, w.bands.priceAbove))
        return QStringLiteral("价格小于 %1 且大于 %2：没有价格能落在这个区间内。")
            .arg(NumberToText(*w.bands.priceBelow), NumberToText(*w.bands.priceAbove));
    return UnknownChannelRefusal(w.notify, channels);
}

// Writes three shapes. New-game watches are written as "newgames", mine watches as "mine", and
// market watches get no "kind" at all, which WatchFromJson reads as a market watch.
QJsonObject WatchToJson(const Watch& w) {
    QJsonObject o;
    if (w.isNewGames()) {
        o[QStringLiteral("kind")] = QStringLiteral("newgames");
        o[QStringLiteral("name")] = w.name;
        o[QStringLiteral("pages")] = w.pages;
        o[QStringLiteral("volume_above")] = optionalNumber(w.volumeAbove);
        o[QStringLiteral("interval")] = w.intervalSeconds;
        o[QStringLiteral("enabled")] = w.enabled;
        o[QStringLiteral("notify")] = QJsonArray::fromStringList(w.notify);
        return o;
    }
    if (w.isMine()) {
        o[QStringLiteral("name")] = w.name;
        o[QStringLiteral("kind")] = QStringLiteral("mine");
        o[QStringLiteral("game")] = w.game;
        o[QStringLiteral("region")] = w.region;
        o[QStringLiteral("server")] = w.server;
        o[QStringLiteral("type")] = w.type;
        o[QStringLiteral("orders")] = QJsonArray::fromStringList(w.orders);
        o[QStringLiteral("undercut_by")] = w.undercutBy;
        o[QStringLiteral("interval")] = w.intervalSeconds;
        o[QStringLiteral("enabled")] = w.enabled;
        o[QStringLiteral("notify")] = QJsonArray::fromStringList(w.notify);
        return o;
    }
    o[QStringLiteral("name")] = w.name;
    o[QStringLiteral("game")] = w.game;
    o[QStringLiteral("region")] = w.region;
    o[QStringLiteral("server")] = w.server;
    o[QStringLiteral("type")] = w.type;
    o[QStringLiteral("unit_below")] = optionalNumber(w.bands.unitBelow);
    o[QStringLiteral("unit_above")] = optionalNumber(w.bands.unitAbove);
    o[QStringLiteral("price_below")] = optionalNumber(w.bands.priceBelow);
    o[QStringLiteral("price_above")] = optionalNumber(w.bands.priceAbove);
    // An empty title filter is written as null, and readString reads null back as empty.
    o[QStringLiteral("title_has")] =
        w.titleHas.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(w.titleHas);
    o[QStringLiteral("interval")] = w.intervalSeconds;
    o[QStringLiteral("cooldown")] = w.cooldownSeconds;
    o[QStringLiteral("once")] = w.once;
    // The market rules only when set: a file without them reads and writes as before.
    if (w.belowMedian)
        o[QStringLiteral("below_median")] = *w.belowMedian;
    // Only a non-default baseline is written; reading a missing key gives the default back, so the
    // round trip holds.
    if (w.baselineDays != kDefaultBaselineDays)
        o[QStringLiteral("baseline_days")] = w.baselineDays;
    if (w.newLow)
        o[QStringLiteral("new_low")] = true;
    if (w.lowestAbove)
        o[QStringLiteral("lowest_above")] = *w.lowestAbove;
    if (w.salesAbove)
        o[QStringLiteral("sales_above")] = *w.salesAbove;
    o[QStringLiteral("enabled")] = w.enabled;
    o[QStringLiteral("notify")] = QJsonArray::fromStringList(w.notify);
    return o;
}

// For market watches, every market-rule key is present even when unset (as null, false or the
// default), so listings have a fixed shape. New-game and mine watches are listed exactly as
// stored.
QJsonObject WatchListingJson(const Watch& w) {
    QJsonObject o = WatchToJson(w);
    if (w.isNewGames() || w.isMine())
        return o;
    o[QStringLiteral("below_median")] = optionalNumber(w.belowMedian);
    o[QStringLiteral("baseline_days")] = w.baselineDays;
    o[QStringLiteral("new_low")] = w.newLow;
    o[QStringLiteral("lowest_above")] = optionalNumber(w.lowestAbove);
    o[QStringLiteral("sales_above")] =
        w.salesAbove ? QJsonValue(*w.salesAbove) : QJsonValue(QJsonValue::Null);
    return o;
}

// Absent, null or empty "kind", or "market", loads a market watch, and any other unknown kind is
// an error. *w is assigned only through the final comma expression, so on failure it is left
// unchanged and *error holds the reason.
bool WatchFromJson(const QJsonObject& o, Watch* w, QString* error) {
    Watch r;
    QString kind;
    if (!readString(o, "kind", false, &kind, error))
        return false;
    if (kind == QLatin1String("newgames")) {
        r = NewGameWatch(QString());
        return readString(o, "name", true, &r.name, error) &&
               readInt(o, "pages", kDefaultNewGamePages, &r.pages, error) &&
               readOptionalNumber(o, "volume_above", &r.volumeAbove, error) &&
               readInt(o, "interval", kDefaultNewGameIntervalSeconds, &r.intervalSeconds, error) &&
               readBool(o, "enabled", true, &r.enabled, error) &&
               readStringList(o, "notify", &r.notify, error) && (*w = r, true);
    }
    if (kind == QLatin1String("mine")) {
        r.kind = WatchKind::Mine;
        r.intervalSeconds = kDefaultMineIntervalSeconds;
        std::optional<double> undercut;
        return readString(o, "name", true, &r.name, error) &&
               readString(o, "game", true, &r.game, error) &&
               readString(o, "region", true, &r.region, error) &&
               readString(o, "server", true, &r.server, error) &&
               readString(o, "type", true, &r.type, error) &&
               readStringList(o, "orders", &r.orders, error) &&
               readOptionalNumber(o, "undercut_by", &undercut, error) &&
               (r.undercutBy = undercut.value_or(0), true) &&
               readInt(o, "interval", kDefaultMineIntervalSeconds, &r.intervalSeconds, error) &&
               readBool(o, "enabled", true, &r.enabled, error) &&
               readStringList(o, "notify", &r.notify, error) && (*w = r, true);
    }
    if (!kind.isEmpty() && kind != QLatin1String("market")) {
        *error = QStringLiteral("未知的监控类型“%1”").arg(kind);
        return false;
    }
    return readString(o, "name", true, &r.name, error) &&
           readString(o, "game", true, &r.game, error) &&
           readString(o, "region", true, &r.region, error) &&
           readString(o, "server", true, &r.server, error) &&
           readString(o, "type", true, &r.type, error) &&
           readOptionalNumber(o, "unit_below", &r.bands.unitBelow, error) &&
           readOptionalNumber(o, "unit_above", &r.bands.unitAbove, error) &&
           readOptionalNumber(o, "price_below", &r.bands.priceBelow, error) &&
           readOptionalNumber(o, "price_above", &r.bands.priceAbove, error) &&
           readString(o, "title_has", false, &r.titleHas, error) &&
           readInt(o, "interval", kDefaultWatchIntervalSeconds, &r.intervalSeconds, error) &&
           readInt(o, "cooldown", kDefaultWatchCooldownSeconds, &r.cooldownSeconds, error) &&
           readBool(o, "once", false, &r.once, error) &&
           readOptionalNumber(o, "below_median", &r.belowMedian, error) &&
           readInt(o, "baseline_days", kDefaultBaselineDays, &r.baselineDays, error) &&
           readBool(o, "new_low", false, &r.newLow, error) &&
           readOptionalNumber(o, "lowest_above", &r.lowestAbove, error) &&
           readOptionalInt(o, "sales_above", &r.salesAbove, error) &&
           readBool(o, "enabled", true, &r.enabled, error) &&
           readStringList(o, "notify", &r.notify, error) && (*w = r, true);
}

// Empty strings and empty lists are left out. The url is written even when it came from
// fillDefaultUrl. Topics are stored under "topic_ids", and the digest time as "HH:mm" only when
// valid.
QJsonObject ChannelToJson(const Channel& c) {
    QJsonObject o;
    o[QStringLiteral("name")] = c.name;
    o[QStringLiteral("kind")] = ChannelKindName(c.kind);
    const auto put = [&o](const char* key, const QString& v) {
        if (!v.isEmpty())
            o[QLatin1String(key)] = v;
    };
    put("url", c.url);
    put("secret", c.secret);
    put("from", c.from);
    if (!c.to.isEmpty())
        o[QStringLiteral("to")] = QJsonArray::fromStringList(c.to);
    put("user", c.user);
    put("password", c.password);
    put("ca_file", c.caFile);
    put("key", c.key);
    if (!c.uids.isEmpty())
        o[QStringLiteral("uids")] = QJsonArray::fromStringList(c.uids);
    if (!c.topics.isEmpty())
        o[QStringLiteral("topic_ids")] = QJsonArray::fromStringList(c.topics);
    if (!c.urls.isEmpty())
        o[QStringLiteral("urls")] = QJsonArray::fromStringList(c.urls);
    if (c.digestAt.isValid())
        o[QStringLiteral("digest_at")] = c.digestAt.toString(QStringLiteral("HH:mm"));
    put("digest_sent", c.digestSent);
    return o;
}

// Name and kind are required, and the kind must match a table name exactly. After every field
// reads, a push channel without a url gets its service's default address. ChannelRefusal is not
// applied here.
bool ChannelFromJson(const QJsonObject& o, Channel* c, QString* error) {
    Channel r;
    QString kind;
    if (!readString(o, "name", true, &r.name, error) || !readString(o, "kind", true, &kind, error))
        return false;
    const std::optional<ChannelKind> k = ChannelKindFromName(kind);
    if (!k) {
        *error = QStringLiteral("未知的渠道类型“%1”").arg(kind);
        return false;
    }
    r.kind = *k;
    return readString(o, "url", false, &r.url, error) &&
           readString(o, "secret", false, &r.secret, error) &&
           readString(o, "from", false, &r.from, error) && readStringList(o, "to", &r.to, error) &&
           readString(o, "user", false, &r.user, error) &&
           readString(o, "password", false, &r.password, error) &&
           readString(o, "ca_file", false, &r.caFile, error) &&
           readString(o, "key", false, &r.key, error) &&
           readStringList(o, "uids", &r.uids, error) &&
           readStringList(o, "topic_ids", &r.topics, error) &&
           readStringList(o, "urls", &r.urls, error) && readDigest(o, &r, error) &&
           readString(o, "digest_sent", false, &r.digestSent, error) &&
           (*c = r, fillDefaultUrl(c), true);
}

// Shows only name, kind, the masked address and the digest time. Key, secret, password and user
// are never included.
QJsonObject ChannelListingJson(const Channel& c) {
    QJsonObject o;
    o[QStringLiteral("name")] = c.name;
    o[QStringLiteral("kind")] = ChannelKindName(c.kind);
    o[QStringLiteral("url")] = ChannelAddressText(c);
    if (c.digestAt.isValid())
        o[QStringLiteral("digest_at")] = c.digestAt.toString(QStringLiteral("HH:mm"));
    return o;
}

QString ChannelAddressText(const Channel& c) {
    if (c.kind != ChannelKind::Apprise)
        return MaskedChannelUrl(c.url);
    QStringList shown;
    for (const QString& url : c.urls)
        shown << url.section(QStringLiteral("://"), 0, 0).left(20) + QStringLiteral("://***");
    return shown.join(QStringLiteral(", "));
}

// Three replacements hide three things. Values of the named query parameters are hidden,
// case-insensitively. The segment after "/hook/" is hidden. A password in the user info is hidden:
// "u:pw@" becomes "u:***@", while user info without a colon is left alone. The host and path are
// kept, so "?token=abc&a=1" becomes "?token=***&a=1".
QString MaskedChannelUrl(const QString& url) {
    static const QRegularExpression query(
        QStringLiteral("([?&](?:key|access_token|token|secret|sign|password)=)[^&#]*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hook(QStringLiteral("(/hook/)[^/?#]+"));
    static const QRegularExpression userInfo(QStringLiteral("^([a-z]+://[^/?#@:]*:)[^/?#@]*@"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString masked = url;
    masked.replace(query, QStringLiteral("\\1***"));
    masked.replace(hook, QStringLiteral("\\1***"));
    masked.replace(userInfo, QStringLiteral("\\1***@"));
    return masked;
}

} // namespace ts
