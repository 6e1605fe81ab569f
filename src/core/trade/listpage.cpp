#include "trade/listpage.h"

namespace ts {

QString ListPageAddress(const Sites& sites, const QString& g, const QString& r, const QString& s,
                        const QString& t, const QString& n, const QString& o) {
    return sites.dd373 + QStringLiteral("/list/") + g + u'-' + r + u'-' + s + u'-' + t +
           QStringLiteral("-0-0-0-") + n + u'-' + o + QStringLiteral("-0-0-0-0-0-0-0.html");
}

bool HasListBlock(const QString& page) {
    const QString left = QString::fromUtf16(kListBlockLeft);
    const qsizetype at = page.indexOf(left);
    return at >= 0 && page.indexOf(QString::fromUtf16(kListBlockRight), at + left.size()) >= 0;
}

QStringList ListRowPieces(const QString& page) {
    QStringList pieces;
    ListRowCursor cursor(page);
    for (QStringView piece; cursor.next(&piece);)
        pieces.append(piece.toString());
    return pieces;
}

// The block is what TextBetween gives between the markers; the pieces are what SplitText
// gives at "</tr>" without the last one: the text before each "</tr>", except before a
// "</tr>" that ends the block.
ListRowCursor::ListRowCursor(const QString& page) {
    const QStringView left(kListBlockLeft);
    const qsizetype at = page.indexOf(left);
    if (at < 0)
        return;
    const qsizetype from = at + left.size();
    const qsizetype to = page.indexOf(QStringView(kListBlockRight), from);
    if (to >= 0)
        m_block = QStringView(page).mid(from, to - from);
}

bool ListRowCursor::next(QStringView* piece) {
    static constexpr QStringView kRowEnd = u"</tr>";
    const qsizetype at = m_block.indexOf(kRowEnd, m_from);
    if (at < 0 || at + kRowEnd.size() == m_block.size())
        return false;
    *piece = m_block.mid(m_from, at - m_from);
    m_from = at + kRowEnd.size();
    return true;
}

QString PatternLine(int blanks, const QString& text) {
    return QString(blanks, u' ') + text;
}

QStringList RowPatternHead() {
    return {
        PatternLine(32, QStringLiteral("<a target=\"_blank\" href=\"(.*?)\" title=\"(.*?)\">")),
        PatternLine(36, QStringLiteral("(.*?)</a><br />")),
        PatternLine(32, QString()),
        PatternLine(32, QStringLiteral("<a class=\"staticfont\">信用等级：</a>(.*?)<br />")),
        PatternLine(32, QStringLiteral("<a class=\"staticfont\">物品种类：</a>(.*?)<br />")),
        PatternLine(32, QStringLiteral("<a class=\"staticfont\">游戏/区/服：</a>(.*?)")),
        PatternLine(28, QStringLiteral("</td>")),
        PatternLine(28, QStringLiteral("<td width=\"100\" align=\"center\">")),
        PatternLine(32, QStringLiteral("<span class=\"strongSTR\">")),
        PatternLine(36, QStringLiteral("(.*?)</span>")),
        PatternLine(28, QStringLiteral("</td>")),
        PatternLine(28, QStringLiteral("<td width=\"80\" align=\"center\">")),
    };
}

QString JoinPatternLines(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace ts
