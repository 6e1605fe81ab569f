#pragma once
// CatalogueWalk: chooses an entry of one catalogue set by its names, level by level, as a user
// clicking through the lists would: the game (narrowing the shown game list to its name when a
// letter or keyword has hidden it), then, once its lists are in, the product type and the
// region, then, once the servers are in, the server.
//
// The controller does not report these choices as list changes (a user's click made them);
// chose() says which level now has a new current item, so the window can show it. A newer
// walk replaces a running one; a game chosen by the user meanwhile ends the walk quietly.

#include "catalogue/cataloguecontroller.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace ts {

struct CatalogueNames {
    QString gameName, typeName, regionName, serverName;
};

class CatalogueWalk : public QObject {
    Q_OBJECT
public:
    CatalogueWalk(CatalogueController* catalogue, int set, QObject* parent = nullptr);

    // Starts walking to the entry; false (and finished(false, …) already emitted) when the
    // game is not in the game list.
    bool walkTo(const CatalogueNames& names);
    bool isWalking() const { return m_step != Idle; }

Q_SIGNALS:
    // The level's current item was chosen by the walk.
    void chose(int set, int level);
    // The shown game list was narrowed to the game's name (as the keyword search does).
    void narrowed(int set, const QString& keyword);
    // ok: every level is chosen. Otherwise `problem` says what was missing; it is empty when
    // the user chose another game meanwhile.
    void finished(bool ok, const QString& problem);

private:
    enum Step { Idle, WaitingForTypes, WaitingForServers };
    void onLoadFinished(int set, int level, bool ok);
    void end(bool ok, const QString& problem);
    // The row of name among the level's shown names, -1 when absent.
    int rowOf(Level level, const QString& name) const;

    QPointer<CatalogueController> m_catalogue;
    int m_set;
    CatalogueNames m_target;
    Step m_step = Idle;
    bool m_choosingGame = false;
};

} // namespace ts
