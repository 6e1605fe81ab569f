/*
 * Turns reply bytes into text and text into GBK bytes: charset names are first folded to one
 * spelling, UTF-8 goes through Qt's own UTF-8 decoder, and any other name that Qt's decoders know
 * is used as given.
 */
#include "web/charsets.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ts {

namespace {

// GB2312 and the Windows code page are subsets of GBK; decode them all as GBK.
QByteArray canonicalCharset(const QByteArray& charset) {
    const QByteArray c = charset.trimmed().toLower();
    if (c == "gb2312" || c == "gbk" || c == "x-gbk" || c == "cp936" || c == "windows-936")
        return "GBK";
    if (c == "utf8")
        return "utf-8";
    return c;
}

bool isUtf8(const QByteArray& charset) {
    return canonicalCharset(charset) == "utf-8";
}

} // namespace

QString Utf8ToGbk(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}

QByteArray GbkEncode(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString GbkDecode(const QByteArray& bytes) {
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

// Tries the given charset, then the fallback, and skips blank names; a name Qt cannot decode moves
// on to the next one, and when neither works the body is read as UTF-8.
QString DecodeBody(const QByteArray& body, const QByteArray& charset, const QByteArray& fallback) {
    for (const QByteArray& name : {charset, fallback}) {
        if (name.trimmed().isEmpty())
            continue;
        if (isUtf8(name))
            return Utf8ToGbk(body);
        QStringDecoder decoder(canonicalCharset(name).constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return Utf8ToGbk(body);
}

} // namespace ts
