/*
 * Walks a catalogue set to named entries as a small state machine driven by the controller's
 * loadFinished signal. walkTo chooses the game and waits for the product types, which arrive after
 * the regions; then it chooses type and region and waits for the servers, chooses the server and
 * ends. Every way out goes through end or an early finished signal, and a game chosen by hand in
 * the same set ends the walk with an empty problem.
 */
#include "catalogue/cataloguewalk.h"

namespace ts {

CatalogueWalk::CatalogueWalk(CatalogueController* catalogue, int set, QObject* parent)
    : QObject(parent), m_catalogue(catalogue), m_set(set) {
    connect(catalogue, &CatalogueController::loadFinished, this, &CatalogueWalk::onLoadFinished);
    // m_choosingGame tells the walk's own chooseGame call, which also emits gameChosen, apart from
    // a user's choice.
    connect(catalogue, &CatalogueController::gameChosen, this, [this](int set) {
        // Another game chosen by hand while the walk waits for lists: the user's choice wins.
        if (set == m_set && m_step != Idle && !m_choosingGame)
            end(false, QString());
    });
}

int CatalogueWalk::rowOf(Level level, const QString& name) const {
    // Searches only the shown names, so an entry hidden by a filter counts as absent; with
    // duplicate names the first row wins.
    return int(m_catalogue->set(m_set).level(level).names().indexOf(name));
}

bool CatalogueWalk::walkTo(const CatalogueNames& names) {
    // Resetting the step and target first lets a newer walk replace a running one; late loads are
    // then judged against the new target.
    m_step = Idle;
    m_target = names;
    if (!m_catalogue) {
        Q_EMIT finished(false, QStringLiteral("游戏列表不可用"));
        return false;
    }
    int row = rowOf(Level::Game, names.gameName);
    if (row < 0 && m_catalogue->set(m_set).games.fullNames().contains(names.gameName)) {
        // Hidden by the letter filter or an earlier keyword: show the games of that name.
        m_catalogue->searchKeyword(m_set, names.gameName);
        Q_EMIT narrowed(m_set, names.gameName);
        row = rowOf(Level::Game, names.gameName);
    }
    if (row < 0) {
        Q_EMIT finished(false, QStringLiteral("游戏列表中没有“%1”").arg(names.gameName));
        return false;
    }
    // The step is set before chooseGame because its signals come during the call; if the walk ends
    // meanwhile, the step is Idle again and chose is not emitted.
    m_step = WaitingForTypes;
    m_choosingGame = true;
    m_catalogue->chooseGame(m_set, row);
    m_choosingGame = false;
    if (m_step == WaitingForTypes)
        Q_EMIT chose(m_set, int(Level::Game));
    return true;
}

void CatalogueWalk::onLoadFinished(int set, int level, bool ok) {
    if (set != m_set || m_step == Idle || !m_catalogue)
        return;
    const CatalogueSet& data = m_catalogue->set(m_set);
    if (m_step == WaitingForTypes && level == int(Level::ProductType)) {
        // The regions came in before the product types, both for the game just chosen.
        if (data.games.currentName() != m_target.gameName)
            return end(false, QString());
        // Type and region are both looked up before either is chosen, so a missing one leaves the
        // set's choices as they were; an empty region list is reported as a failed load.
        const int type = rowOf(Level::ProductType, m_target.typeName);
        if (type < 0)
            return end(false, ok ? QStringLiteral("商品类型列表中没有“%1”").arg(m_target.typeName)
                                 : QStringLiteral("商品类型列表载入失败"));
        const int region = rowOf(Level::Region, m_target.regionName);
        if (region < 0)
            return end(false, data.regions.count() > 0
                                  ? QStringLiteral("分区列表中没有“%1”").arg(m_target.regionName)
                                  : QStringLiteral("分区列表载入失败"));
        m_catalogue->chooseProductType(m_set, type);
        Q_EMIT chose(m_set, int(Level::ProductType));
        // The step moves on before chooseRegion, so the servers' loadFinished is recognised
        // whenever it arrives.
        m_step = WaitingForServers;
        m_catalogue->chooseRegion(m_set, region);
        Q_EMIT chose(m_set, int(Level::Region));
    } else if (m_step == WaitingForServers && level == int(Level::Server)) {
        // A region chosen by hand meanwhile loaded these servers: leave them to the user.
        if (data.games.currentName() != m_target.gameName ||
            data.regions.currentName() != m_target.regionName)
            return end(false, QString());
        const int server = rowOf(Level::Server, m_target.serverName);
        if (server < 0)
            return end(false, ok ? QStringLiteral("服务器列表中没有“%1”").arg(m_target.serverName)
                                 : QStringLiteral("服务器列表载入失败"));
        m_catalogue->chooseServer(m_set, server);
        Q_EMIT chose(m_set, int(Level::Server));
        end(true, QString());
    }
}

void CatalogueWalk::end(bool ok, const QString& problem) {
    m_step = Idle;
    Q_EMIT finished(ok, problem);
}

} // namespace ts
