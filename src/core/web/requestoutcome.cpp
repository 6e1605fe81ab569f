/*
 * Builds the one-line Chinese state text for a RequestOutcome. describe() picks a sentence by kind
 * and fills it from the host, status, limit and detail fields. Small helpers turn libcurl connect
 * codes, byte sizes, milliseconds and redirect targets into words.
 */
#include "web/requestoutcome.h"

#include <curl/curl.h>

namespace ts {

namespace {

// Why a connection could not be made, in the words of the state texts.
QString connectReason(int code) {
    // Only the codes named here get their own reason; any other libcurl code falls to the generic
    // connection failure.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("找不到主机");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("找不到代理服务器");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("连接被拒绝");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("超时");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("安全连接失败");
    default:
        return QStringLiteral("连接失败");
    }
}

// Whole mebibytes only: 2097152 gives "2 MiB", while 1500000 is not a whole multiple and is shown
// as a plain byte count.
QString sizeText(qint64 bytes) {
    const qint64 mib = 1024 * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    return QStringLiteral("%1 字节").arg(bytes);
}

// Seconds for a message: "300", "1.5".
QString secondsText(int ms) {
    // Six significant digits in the shortest form: 300000 ms gives "300" and 1500 ms gives "1.5".
    return QString::number(ms / 1000.0, 'g', 6);
}

// The scheme of an address as written ("ftp" for "ftp://host/x"), or the whole address when
// it has none.
QString schemeOf(const QString& address) {
    const qsizetype colon = address.indexOf(u':');
    // A colon at index 0, or no colon at all, counts as no scheme.
    return colon > 0 ? address.left(colon).toLower() : address;
}

} // namespace

QString RequestOutcome::describe() const {
    switch (kind) {
    case Ok:
        return {};
    case SetupFailed:
        return QStringLiteral("地址无效：%1").arg(detail.isEmpty() ? host : detail);
    case ConnectFailed:
        return QStringLiteral("无法连接 %1（%2）").arg(host, connectReason(clientCode));
    case TimedOut:
        // Three time-outs are told apart: an overall limit that ended the request; a stall after a
        // status line arrived, so the body is partial; and a stall before any reply, worded like a
        // failed connection.
        if (overallLimitMs > 0)
            return QStringLiteral("%1 回复用时过长（超过 %2 秒），已中断")
                .arg(host, secondsText(overallLimitMs));
        if (httpStatus != 0)
            return QStringLiteral("%1 回复中断（超时），内容不完整").arg(host);
        return QStringLiteral("无法连接 %1（超时）").arg(host);
    case HttpError:
        return QStringLiteral("%1 返回 HTTP %2").arg(host).arg(httpStatus);
    case Truncated:
        return QStringLiteral("回复超过 %1，已截断").arg(sizeText(limitBytes));
    case TooManyRedirects:
        return QStringLiteral("%1 重定向次数过多").arg(host);
    case RedirectRefused:
        return QStringLiteral("%1 重定向到 %2 地址，已拒绝（只读取 http/https 地址）")
            .arg(host, schemeOf(detail));
    case Cancelled:
        return QStringLiteral("已取消");
    case UnsafeRequest:
        return QStringLiteral("地址或请求头含控制字符，已拒绝（未发出请求）");
    // TransferFailed, and any kind value not listed, falls out of the switch to the generic read
    // failure below.
    case TransferFailed:
        break;
    }
    if (detail.isEmpty())
        return QStringLiteral("从 %1 读取失败").arg(host);
    return QStringLiteral("从 %1 读取失败（%2）").arg(host, detail);
}

} // namespace ts
