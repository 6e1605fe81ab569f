/*
 * Drives the two catalogue sets through their levels: each user choice empties the levels below it
 * and starts loads whose delivered entries fill the set and emit signals. Every load is held in
 * one slot per set and level, plus one for the game list, and replacing or emptying a slot cancels
 * the job it held. Regions load first and then product types of the same game; servers follow a
 * chosen region. Letter and keyword filters are stored per set and applied again whenever the game
 * list arrives.
 */
#include "catalogue/cataloguecontroller.h"

#include "catalogue/cataloguefilter.h"

namespace ts {

namespace {

QString failed(const QString& what, const CatalogueResult& r) {
    return what + QStringLiteral(" 载入失败：") + r.error;
}

} // namespace

CatalogueController::CatalogueController(const Sites& sites, QObject* parent)
    : QObject(parent), m_sites(sites) {}

CatalogueController::~CatalogueController() {
    // Jobs hand their results to this object: none may still run once it is gone.
    m_jobs.cancelAndWait();
}

void CatalogueController::cancelAll() {
    invalidate(m_gameListSlot);
    for (auto& levels : m_slots)
        for (Slot& slot : levels)
            invalidate(slot);
}

// Cancels the level's job and forgets its handle, so the slot is free for the next load.
void CatalogueController::invalidate(Slot& slot) {
    slot.cancel();
    slot = Slot();
}

void CatalogueController::startJob(Slot& slot, CatalogueCase level, const QString& parentGuid,
                                   Deliver deliver) {
    invalidate(slot);
    // The fetch runs inside the job, so it works on copies of sites, level and guid; only the
    // delivered callback, back on this object's thread, touches the slot and the sets.
    slot = m_jobs.start(QStringLiteral("catalogue-load"), [sites = m_sites, level, parentGuid,
                                                           slotPtr = &slot,
                                                           deliver = std::move(deliver)](Job& job) {
        CatalogueResult result = FetchCatalogue(sites, level, parentGuid, job.cancelFlag());
        // Dropped when a newer load or an emptying of this level came first.
        job.deliver([result = std::move(result), slotPtr, deliver] {
            *slotPtr = Slot();
            deliver(result);
        });
    });
}

void CatalogueController::emptyLevel(int set, Level level) {
    invalidate(m_slots[set][static_cast<int>(level)]);
    m_sets[set].level(level).clear();
    Q_EMIT levelChanged(set, static_cast<int>(level));
}

void CatalogueController::loadGameList() {
    for (int s = 0; s < kCatalogueSetCount; ++s) {
        // clearAll also empties the full copy, so a filter applied before the new list arrives has
        // nothing to show.
        m_sets[s].games.clearAll();
        Q_EMIT levelChanged(s, static_cast<int>(Level::Game));
    }
    // Only the completed-trade set loses its lower levels here; the open-order set keeps its
    // product types, regions and servers.
    emptyLevel(CompletedTradeSet, Level::ProductType);
    emptyLevel(CompletedTradeSet, Level::Region);
    emptyLevel(CompletedTradeSet, Level::Server);
    Q_EMIT statusText(QStringLiteral("游戏名列表 载入中..."));

    startJob(m_gameListSlot, CatalogueCase::Games, QString(), [this](const CatalogueResult& r) {
        for (int s = 0; s < kCatalogueSetCount; ++s) {
            m_sets[s].games.setEntries(r.entries);
            // A letter or keyword chosen while the list was on its way still holds.
            applyGameFilter(s);
        }
        Q_EMIT statusText(r.ok ? QStringLiteral("游戏名列表 载入完成！")
                               : failed(QStringLiteral("游戏名列表"), r));
        Q_EMIT loadFinished(-1, static_cast<int>(Level::Game), r.ok);
    });
}

void CatalogueController::chooseGame(int set, int row) {
    // setCurrent accepts -1 (nothing chosen) and returns true for it, so a negative row is
    // rejected here separately; a row past the end already fails setCurrent.
    if (!m_sets[set].games.setCurrent(row) || row < 0)
        return;
    emptyLevel(set, Level::Server);
    emptyLevel(set, Level::ProductType);
    emptyLevel(set, Level::Region);
    Q_EMIT gameChosen(set);
    loadRegions(set);
}

void CatalogueController::loadRegions(int set) {
    Q_EMIT statusText(QStringLiteral("分区类型列表 载入中..."));
    // The guid is taken now, so regions and product types both belong to the game chosen at this
    // moment even if the current game changes before they arrive.
    const QString gameGuid = m_sets[set].games.currentGuid();
    startJob(m_slots[set][static_cast<int>(Level::Region)], CatalogueCase::Regions, gameGuid,
             [this, set, gameGuid](const CatalogueResult& r) {
                 m_sets[set].regions.setEntries(r.entries);
                 Q_EMIT levelChanged(set, static_cast<int>(Level::Region));
                 Q_EMIT statusText(r.ok ? QStringLiteral("分区类型列表 载入完成！")
                                        : failed(QStringLiteral("分区类型列表"), r));
                 Q_EMIT loadFinished(set, static_cast<int>(Level::Region), r.ok);
                 // Product types follow the regions, whatever became of them, and belong to
                 // the same game even when a filter has since left no game chosen.
                 loadProductTypes(set, gameGuid);
             });
}

void CatalogueController::loadProductTypes(int set, const QString& gameGuid) {
    startJob(m_slots[set][static_cast<int>(Level::ProductType)], CatalogueCase::ProductTypes,
             gameGuid, [this, set](const CatalogueResult& r) {
                 m_sets[set].types.setEntries(r.entries);
                 Q_EMIT levelChanged(set, static_cast<int>(Level::ProductType));
                 if (!r.ok)
                     Q_EMIT statusText(failed(QStringLiteral("商品类型列表"), r));
                 Q_EMIT loadFinished(set, static_cast<int>(Level::ProductType), r.ok);
             });
}

void CatalogueController::chooseRegion(int set, int row) {
    // Same guard as for games: only a real row of the shown regions starts a server load.
    if (!m_sets[set].regions.setCurrent(row) || row < 0)
        return;
    loadServers(set);
}

void CatalogueController::loadServers(int set) {
    Q_EMIT statusText(QStringLiteral("服务器列表 载入中..."));
    // Servers are emptied before the load, and the load's parent is the region chosen now.
    emptyLevel(set, Level::Server);
    startJob(m_slots[set][static_cast<int>(Level::Server)], CatalogueCase::Servers,
             m_sets[set].regions.currentGuid(), [this, set](const CatalogueResult& r) {
                 m_sets[set].servers.setEntries(r.entries);
                 Q_EMIT levelChanged(set, static_cast<int>(Level::Server));
                 Q_EMIT statusText(r.ok ? QStringLiteral("服务器列表 载入完成！")
                                        : failed(QStringLiteral("服务器列表"), r));
                 Q_EMIT loadFinished(set, static_cast<int>(Level::Server), r.ok);
             });
}

void CatalogueController::chooseProductType(int set, int row) {
    // No loads follow a product type or server choice; only the current row changes, and an
    // out-of-range row keeps the old one.
    m_sets[set].types.setCurrent(row);
}

void CatalogueController::chooseServer(int set, int row) {
    m_sets[set].servers.setCurrent(row);
}

void CatalogueController::chooseLetterItem(int set, const QString& item) {
    // The "all games" item clears this set's filter and reloads the game lists of both sets.
    if (item == AllGamesItem()) {
        m_filters[set] = GameFilter();
        loadGameList();
        return;
    }
    // Any other item must be a single character; anything longer or empty is ignored and the
    // stored filter stays.
    if (item.size() != 1)
        return;
    m_filters[set] = {GameFilter::Letter, item};
    applyGameFilter(set);
}

void CatalogueController::searchKeyword(int set, const QString& keyword) {
    m_filters[set] = {GameFilter::Keyword, keyword};
    applyGameFilter(set);
}

void CatalogueController::applyGameFilter(int set) {
    CatalogueLevel& games = m_sets[set].games;
    const GameFilter& f = m_filters[set];
    // With no filter the shown list stays as loaded; a letter filter uses the first character of
    // its stored text.
    if (f.kind == GameFilter::Letter)
        games.showFullRows(LetterRows(games.fullNames(), f.text.at(0)));
    else if (f.kind == GameFilter::Keyword)
        games.showFullRows(KeywordRows(games.fullNames(), f.text));
    Q_EMIT levelChanged(set, static_cast<int>(Level::Game));
}

} // namespace ts
