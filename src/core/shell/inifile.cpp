/*
 * Edits and reads INI text as raw bytes, line by line, without decoding, so any encoding passes
 * through. splitLines keeps each line's ending beside its text, and rejoining text plus ending
 * restores the original bytes. SetIniValue finds the first matching section and key, replaces one
 * line or inserts lines, then rejoins. IniValue scans the same way with the same section and key
 * rules.
 */
#include "shell/inifile.h"

#include <QList>

namespace ts {

namespace {

struct Line {
    QByteArray text; // without its line ending
    QByteArray eol;  // "\r\n", "\n" or empty for a last line without one
};

// For example, "a\r\nb\nc" gives {"a","\r\n"}, {"b","\n"} and {"c",""}. "a\n" gives one line and
// no empty line after it, and empty content gives no lines.
QList<Line> splitLines(const QByteArray& content) {
    QList<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype nl = content.indexOf('\n', start);
        if (nl < 0) {
            lines.append({content.mid(start), QByteArray()});
            break;
        }
        qsizetype end = nl;
        if (end > start && content[end - 1] == '\r')
            --end;
        lines.append({content.mid(start, end - start), content.mid(end, nl + 1 - end)});
        start = nl + 1;
    }
    return lines;
}

// The section name of a "[name]" line, or nothing.
bool sectionName(const QByteArray& text, QByteArray* name) {
    const QByteArray t = text.trimmed();
    // "[]" is a section with an empty name, while "[a" is not a section.
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']'))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool isKeyLine(const QByteArray& text, const QByteArray& key) {
    const QByteArray t = text.trimmed();
    if (t.startsWith(';') || t.startsWith('#'))
        return false;
    const qsizetype eq = t.indexOf('=');
    // eq > 0 means a line such as "=x" has an empty key and matches no key.
    return eq > 0 && t.left(eq).trimmed() == key;
}

} // namespace

QByteArray SetIniValue(const QByteArray& content, const QByteArray& section, const QByteArray& key,
                       const QByteArray& value) {
    static const QByteArray bom("\xEF\xBB\xBF");
    const bool hasBom = content.startsWith(bom);
    QList<Line> lines = splitLines(hasBom ? content.mid(bom.size()) : content);
    // One CR LF anywhere makes every new line use CR LF.
    const QByteArray eol = content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const QByteArray keyLine = key + '=' + value;

    int sectionAt = -1;
    int lastFilled = -1; // last non-blank line of the section
    int keyAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (sectionName(lines[i].text, &name)) {
            // Only the first section with this name is searched. A later duplicate section is
            // never read or written.
            if (sectionAt >= 0)
                break; // past the end of our section
            if (name == section) {
                sectionAt = i;
                // lastFilled starts at the header, so a key added to an empty section goes right
                // after its header.
                lastFilled = i;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (!lines[i].text.trimmed().isEmpty())
            lastFilled = i;
        if (isKeyLine(lines[i].text, key)) {
            keyAt = i;
            break;
        }
    }

    if (keyAt >= 0) {
        lines[keyAt].text = keyLine;
    } else if (sectionAt >= 0) {
        // A last line without an ending gets one first, so the two lines do not merge. For
        // example, "[s]\na=1" with b=2 becomes "[s]\na=1\nb=2\n".
        if (lines[lastFilled].eol.isEmpty())
            lines[lastFilled].eol = eol;
        lines.insert(lastFilled + 1, {keyLine, eol});
    } else {
        // The same guard applies before a missing section is appended at the end.
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = eol;
        lines.append({'[' + section + ']', eol});
        lines.append({keyLine, eol});
    }

    QByteArray out = hasBom ? bom : QByteArray();
    for (const Line& l : lines)
        out += l.text + l.eol;
    return out;
}

std::optional<QByteArray> IniValue(const QByteArray& content, const QByteArray& section,
                                   const QByteArray& key) {
    static const QByteArray bom("\xEF\xBB\xBF");
    const QList<Line> lines =
        splitLines(content.startsWith(bom) ? content.mid(bom.size()) : content);
    bool inSection = false;
    for (const Line& line : lines) {
        QByteArray name;
        if (sectionName(line.text, &name)) {
            if (inSection)
                break; // the first such section only, as SetIniValue writes there
            inSection = name == section;
            continue;
        }
        if (inSection && isKeyLine(line.text, key)) {
            const QByteArray t = line.text.trimmed();
            // The value starts after the first '='. For example, "k = a=b" gives "a=b".
            return t.mid(t.indexOf('=') + 1).trimmed();
        }
    }
    return std::nullopt;
}

} // namespace ts
