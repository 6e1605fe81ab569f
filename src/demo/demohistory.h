#pragma once
// A few days of made-up history for the sample market, so that a new user of --demo sees the
// history chart and the band replay at work on first start: for the game currency of every
// server of the first sample game, completed trades, open orders and full polls every few
// hours along a random walk of the unit price, with a few bargains on the way. And a few weeks
// of new-game look-ups for the games of the first page of the sample test list, twice a day:
// most flat or without deals, one ("Eternal") without deals for its first days and then taking
// off, with one look-up on the way that failed. And the sample ledger of the last four weeks
// (demoledger.h).

#include <QDateTime>
#include <QString>

namespace ts {

// Records into the store at path the snapshots of the `days` days before now (the new-game
// look-ups: of the last 24 days). Deterministic for a given now. False with *error when the store
// could not be written.
bool FillDemoHistory(const QString& path, const QDateTime& now, int days, QString* error);

} // namespace ts
