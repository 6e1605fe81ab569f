#include "history/historylocation.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace ts {

namespace {

const QString kSchemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};

int schemeLength(const QString& text) {
    for (const QString& s : kSchemes)
        if (text.startsWith(s, Qt::CaseInsensitive))
            return int(s.size());
    return 0;
}

QString decoded(QStringView text) {
    // Decodes through UTF-8 bytes, so a character sent as several %XX escapes comes back as one
    // character.
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Percent-encodes only what would change how the address reads (and control characters), so
// that names in Chinese stay readable.
QString encoded(const QString& text) {
    QString out;
    for (const QChar c : text) {
        // Each listed character becomes upper-case %XX; '/' gives %2F, which display() turns back
        // into slashes for a socket directory.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("%@:/?&#=[] ").contains(c))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

bool parsePort(const QString& text, int* port) {
    bool ok = false;
    const int p = text.toInt(&ok);
    // toInt accepts a leading '+', so it is refused here; *port is left untouched on any failure.
    if (!ok || p < 1 || p > 65535 || text.startsWith(u'+'))
        return false;
    *port = p;
    return true;
}

} // namespace

bool IsHistoryServerAddress(const QString& text) {
    return schemeLength(text) > 0;
}

QString HistoryLocation::engineName() const {
    return isPostgres() ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

QString HistoryLocation::display() const {
    if (!isPostgres())
        return path;
    QString out = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        out += encoded(user) + u'@';
    const bool socket = host.startsWith(u'/');
    if (!socket)
        out += host.contains(u':') ? u'[' + host + u']' : encoded(host);
    if (port > 0)
        out += u':' + QString::number(port);
    out += u'/' + encoded(database);
    if (socket)
        out += QStringLiteral("?host=") +
               encoded(host).replace(QStringLiteral("%2F"), QStringLiteral("/"));
    return out;
}

std::optional<HistoryLocation> ParseHistoryLocation(const QString& text, QString* error) {
    HistoryLocation loc;
    const int scheme = schemeLength(text);
    // Without a scheme parsing cannot fail, and *error is not touched.
    if (scheme == 0) {
        loc.path = text;
        return loc;
    }
    auto fail = [&](const QString& why) -> std::optional<HistoryLocation> {
        if (error)
            *error = QStringLiteral("历史数据库地址无效（%1）：%2")
                         .arg(HistoryAddressWithoutPassword(text), why);
        return std::nullopt;
    };
    loc.engine = HistoryEngine::Postgres;
    QStringView rest = QStringView(text).mid(scheme);
    QStringView query;
    // The query is cut off at the first '?' first, so a '/' or '@' inside query values is never
    // read as database or user info.
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    const qsizetype slash = rest.indexOf(u'/');
    const QStringView authority = slash >= 0 ? rest.left(slash) : rest;
    if (slash >= 0)
        loc.database = decoded(rest.mid(slash + 1));

    QStringView hostPort = authority;
    // The last '@' ends the user info, and the first ':' in it starts the password, so
    // u:p@[::1]:5433 gives user u, password p, host ::1, port 5433.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QStringView userInfo = authority.left(at);
        hostPort = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(u':');
        loc.user = decoded(colon >= 0 ? userInfo.left(colon) : userInfo);
        if (colon >= 0)
            loc.password = decoded(userInfo.mid(colon + 1));
    }
    QStringView portText;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return fail(QStringLiteral("主机地址缺少“]”"));
        loc.host = hostPort.mid(1, close - 1).toString();
        const QStringView after = hostPort.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return fail(QStringLiteral("主机地址后有多余的文字"));
        portText = after.mid(1);
    } else if (const qsizetype colon = hostPort.lastIndexOf(u':'); colon >= 0) {
        loc.host = decoded(hostPort.left(colon));
        portText = hostPort.mid(colon + 1);
    } else {
        loc.host = decoded(hostPort);
    }
    if (!portText.isEmpty() && !parsePort(portText.toString(), &loc.port))
        return fail(QStringLiteral("端口“%1”不是 1 到 65535 之间的数").arg(portText));

    // Query keys come after the address and replace host, port, database and user it gave; a key
    // without '=' gets an empty value, and an unknown key fails the parse.
    if (!query.isEmpty()) {
        for (QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(u'=');
            const QString key = decoded(eq >= 0 ? pair.left(eq) : pair);
            const QString value = eq >= 0 ? decoded(pair.mid(eq + 1)) : QString();
            if (key == u"host") {
                loc.host = value;
            } else if (key == u"port") {
                if (!parsePort(value, &loc.port))
                    return fail(QStringLiteral("端口“%1”不是 1 到 65535 之间的数").arg(value));
            } else if (key == u"dbname") {
                loc.database = value;
            } else if (key == u"user") {
                loc.user = value;
            } else if (key == u"password") {
                loc.password = value;
            } else if (key == u"sslmode") {
                static const QStringList modes{"disable", "allow",     "prefer",
                                               "require", "verify-ca", "verify-full"};
                if (!modes.contains(value))
                    return fail(QStringLiteral("sslmode“%1”未知").arg(value));
                loc.sslMode = value;
            } else if (key == u"connect_timeout") {
                bool ok = false;
                loc.connectTimeout = value.toInt(&ok);
                if (!ok || loc.connectTimeout < 1)
                    return fail(QStringLiteral("connect_timeout 需要一个正整数（秒）"));
            } else {
                return fail(QStringLiteral("不认识的参数“%1”").arg(key));
            }
        }
    }
    // Checked only after the query, so ?dbname= can supply the database.
    if (loc.database.isEmpty())
        return fail(QStringLiteral("缺少数据库名（…/数据库名）"));
    return loc;
}

QString HistoryAddressWithoutPassword(const QString& text) {
    const int scheme = schemeLength(text);
    if (scheme == 0)
        return text;
    QString out = text;
    qsizetype end = out.size();
    for (const QChar c : {u'/', u'?'}) {
        const qsizetype i = out.indexOf(c, scheme);
        if (i >= 0 && i < end)
            end = i;
    }
    const qsizetype at = out.lastIndexOf(u'@', end - 1);
    if (at >= scheme) {
        const qsizetype colon = out.indexOf(u':', scheme);
        if (colon >= 0 && colon < at)
            out.remove(colon, at - colon);
    }
    static const QRegularExpression queryPassword(QStringLiteral("([?&])password=[^&]*(&?)"));
    // The separator before the pair is kept, so a last pair leaves a trailing '&' or '?' for the
    // chop below.
    out.replace(queryPassword, QStringLiteral("\\1"));
    if (out.endsWith(u'&') || out.endsWith(u'?'))
        out.chop(1);
    return out;
}

} // namespace ts
