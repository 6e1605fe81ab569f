#pragma once
// Pages of the 5173 game-data and trading hosts and of the 17173 test list, written in the form
// the readers expect. The sample market serves them; tests build their fixtures with them.

#include "market/deals5173.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

// A game-data reply listing the games.
QString GameListReplyText(const QVector<Game5173>& games);
// A deal-list page with these amounts (as shown, e.g. "1,200"), the paging element
// "共 deals 单，共 pages 页" (left out when pages < 0) and an empty deal block when there are none.
QString DealListPageText(const QStringList& amounts, int deals, int pages);

// One listed game of the test list: date, review path, name, phase, activation code, developer
// address, developer, operator address, operator.
struct TestListEntry {
    QString date, reviewPath, name, phase, needsCode, developerAddress, developer, operatorAddress,
        operatorName;
};
QString TestListPageText(const QVector<TestListEntry>& entries);

// The sample market's 5173 games (about fifty; some names contain others, ASCII in mixed case).
QVector<Game5173> DemoGames5173();
// The sample amounts of one game, all its pages together (80 per page); none for some games.
QStringList DemoDealAmounts(const QString& gameId);
// The sample test list: page 1 and 2 hold games, later pages none.
QVector<TestListEntry> DemoTestList(int page, const QString& base);

} // namespace ts
