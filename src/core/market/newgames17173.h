#pragma once
// The 17173 portal's list of new games in test: the page address, the rows of one page, the
// look-up of each listed game in the 5173 game list, and the gift-page address.

#include "market/deals5173.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

// The list's 13 columns: the ten read from the page, then the 5173 volume, id and deal count.
QStringList TestListColumns();
// Widths in pixels; 0 for the columns that are not seen (they are left out of the export).
QVector<int> TestListColumnWidths();
enum TestListColumn {
    kTestNumber = 0,
    kTestDate = 1,
    kTestReviewPath = 2,
    kTestGameName = 3,
    kTestPhase = 4,
    kTestNeedsCode = 5,
    kTestDeveloperAddress = 6,
    kTestDeveloper = 7,
    kTestOperatorAddress = 8,
    kTestOperator = 9,
    kTestVolume = 10,
    kTestGameId = 11,
    kTestDeals = 12,
    kTestColumnCount = 13,
};

// The exported columns (the hidden ones left out) and the default file name, without ending.
QVector<int> TestListExportColumns();
QString TestListExportName();

// Path of test-list page n on the 17173 new-game host.
QString TestListPath(int page);
// The row pattern (a break is CR LF TAB).
QString TestListRowPattern();
// The rows of a test-list page (decoded text), 13 cells each: column 0 numbers them from 1,
// columns 10-12 are empty. The reading runs under one page's work budget; *complete (when
// given) is false when it stopped at a work limit: the rows are then incomplete and the page is
// reported as PageTooLargeText().
QVector<QStringList> ReadTestListPage(const QString& page, bool* complete = nullptr);

// A game name with its ASCII letters in lower case, other characters as they are: how the
// look-up compares names, and how the history knows a game again.
QString FoldGameName(const QString& name);

// The 5173 id of the first game whose name contains `name` (ASCII letters in any case); empty
// when none does. An empty name matches no game.
QString FindGame5173(const QString& name, const QVector<Game5173>& games);

// The gift page of a review path: every "game" of the path becomes "sche".
QString GiftPath(const QString& reviewPath);

} // namespace ts
