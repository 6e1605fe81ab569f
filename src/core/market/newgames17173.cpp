/*
 * Turns the 17173 portal's new-game test list into table rows, then links each listed game to the
 * 5173 game list. ReadTestListPage runs the regular pattern from TestListRowPattern over a decoded
 * page inside a WorkBudget and maps its ten capture groups onto the 13 columns. Those columns are
 * described by TestListColumns, TestListColumnWidths and TestListExportColumns. FoldGameName and
 * FindGame5173 fill the 5173 columns by a case-folded substring match. GiftPath derives a second
 * page from a review path.
 */
#include "market/newgames17173.h"

#include "web/patternmatcher.h"
#include "web/textrules.h"
#include "web/workbudget.h"

namespace ts {

QStringList TestListColumns() {
    return {QStringLiteral("序号"),
            QStringLiteral("测试时间"),
            QStringLiteral("17173评测页"),
            QStringLiteral("游戏名称"),
            QStringLiteral("测试名称"),
            QStringLiteral("是否需激活码"),
            QStringLiteral("17173开发商介绍"),
            QStringLiteral("开发商"),
            QStringLiteral("17173运营商介绍"),
            QStringLiteral("运营商"),
            QStringLiteral("5173成交量"),
            QStringLiteral("5173游戏ID"),
            QStringLiteral("交易笔数")};
}

QVector<int> TestListColumnWidths() {
    // The zero widths sit at columns 2, 6, 8 and 11. TestListExportColumns lists every other
    // index, so the two functions must change together.
    return {40, 80, 0, 100, 100, 90, 0, 100, 0, 100, 100, 0, 60};
}

QVector<int> TestListExportColumns() {
    return {0, 1, 3, 4, 5, 7, 9, 10, 12};
}

QString TestListExportName() {
    return QStringLiteral("17173新游戏测试行情-OrvenhalLedgerkite") + CurrentDateTimeText();
}

QString TestListPath(int page) {
    return QStringLiteral("/testing-list.html?page=") + QString::number(page) +
           QStringLiteral("&type=0&theme=0&frame=0");
}

// Every cell must be preceded by exactly CR LF TAB and 16 spaces, and the row must close with CR
// LF TAB and 12 spaces. A page indented any other way yields no rows. The pattern has ten groups
// in this order: cell text, then href, title and link text, then two plain cells, then two
// href/text link pairs.
QString TestListRowPattern() {
    const QString brk = QStringLiteral("\r\n\t");
    const QString b16 = brk + QString(16, QLatin1Char(' '));
    const QString b12 = brk + QString(12, QLatin1Char(' '));
    const QString link2 = QStringLiteral("<td><a href=\"(.*?)\" target=\"_blank\">(.*?)</a></td>");
    return QStringLiteral("<tr>") + b16 + QStringLiteral("<td >(.*?)</td>") + b16 +
           QStringLiteral(
               "<td><a href=\"(.*?)\" target=\"_blank\" title=\"(.*?)\">(.*?)</a></td>") +
           b16 + QStringLiteral("<td>(.*?)</td>") + b16 + QStringLiteral("<td>(.*?)</td>") + b16 +
           link2 + b16 + link2 + b12;
}

QVector<QStringList> ReadTestListPage(const QString& page, bool* complete) {
    QVector<QStringList> rows;
    WorkBudget budget;
    PatternMatcher matcher(&budget);
    matcher.MatchAll(TestListRowPattern(), page);
    // Rows matched before the limit was hit are still returned. Only the flag tells the caller
    // they are partial.
    if (complete)
        *complete = !matcher.LimitHit();
    // Group → column; group 4 (the link text of the name) is not used.
    static const int kColumnOfGroup[] = {0, 1, 2, 3, -1, 4, 5, 6, 7, 8, 9};
    // Each row starts with 13 empty strings, so columns 10 to 12 stay empty for the caller to
    // fill. Number n is the match's position on this page, not a position across pages.
    for (int n = 1; n <= matcher.MatchCount(); ++n) {
        QStringList row(kTestColumnCount);
        row[kTestNumber] = QString::number(n);
        for (int g = 1; g <= 10; ++g)
            if (kColumnOfGroup[g] >= 0)
                row[kColumnOfGroup[g]] = matcher.GroupText(n, g);
        rows.append(row);
    }
    return rows;
}

// Only A to Z are shifted, by adding 32. For example, "WoW 魔兽" becomes "wow 魔兽", while full-width
// or other non-ASCII letters stay unchanged.
QString FoldGameName(const QString& name) {
    QString s = name;
    for (QChar& c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return s;
}

QString FindGame5173(const QString& name, const QVector<Game5173>& games) {
    // An empty string is contained in every name, so without this check the first game would
    // always match.
    if (name.isEmpty())
        return QString();
    const QString wanted = FoldGameName(name);
    // The order of `games` decides ties. "wow" matches the first name that contains it, such as
    // "WoW怀旧服", even when a later entry is an exact match.
    for (const Game5173& game : games)
        if (FoldGameName(game.name).contains(wanted))
            return game.id;
    return QString();
}

QString GiftPath(const QString& reviewPath) {
    QString path = reviewPath;
    return path.replace(QStringLiteral("game"), QStringLiteral("sche"));
}

} // namespace ts
