#pragma once
// CatalogueController: the two catalogue sets of the main window and what the user does with
// them: loading each level from the catalogue service, choosing an entry at each level, the
// letter filter and the keyword search. Lives on the GUI thread; has no widgets.
//
// Loads run as jobs (jobs/job.h) and hand their entries back on this object's thread. Every
// level of every set (and the game list, which fills both sets) keeps its latest load: starting
// a load, or emptying the level because its parent changed, cancels the older one, whose
// entries are then dropped, so two loads of one level never mix their entries and the newer
// choice always wins.

#include "catalogue/cataloguelevel.h"
#include "jobs/job.h"
#include "web/sites.h"

#include <QObject>
#include <array>
#include <functional>

namespace ts {

enum CatalogueSetId { CompletedTradeSet = 0, OpenOrderSet = 1 };
constexpr int kCatalogueSetCount = 2;

class CatalogueController : public QObject {
    Q_OBJECT
public:
    explicit CatalogueController(const Sites& sites, QObject* parent = nullptr);
    ~CatalogueController() override; // stops the jobs and waits for them

    const CatalogueSet& set(int set) const { return m_sets[set]; }
    CatalogueChoice choice(int set) const { return m_sets[set].choice(); }

    // Jobs started and not yet handed back (stale ones included).
    int jobsRunning() const { return m_jobs.running(); }

    // Empties the game lists of both sets (full copies included) and the lower levels of the
    // completed-trade set, then loads the game list into both sets.
    void loadGameList();

    // Handlers of the user's choices. A row outside the shown list is ignored.
    // Game: empties the set's product types, regions and servers, then loads the regions and,
    // once they are in, the product types.
    void chooseGame(int set, int row);
    // Region: empties the set's servers and loads the servers of the region.
    void chooseRegion(int set, int row);
    void chooseProductType(int set, int row);
    void chooseServer(int set, int row);

    // An item of the set's letter combo box: "全部游戏ALL" reloads the game list; a letter
    // shows the games of the full copy whose first two bytes have that initial.
    void chooseLetterItem(int set, const QString& item);
    // Shows the games of the full copy whose name holds the keyword (case counts).
    void searchKeyword(int set, const QString& keyword);

    // Asks every running job to stop; their results are dropped.
    void cancelAll();

Q_SIGNALS:
    // A level's lists changed (emptied, filled or filtered); views reread them.
    void levelChanged(int set, int level);
    // State text: "游戏名列表 载入中..." and the like.
    void statusText(const QString& text);
    // A game was chosen in a set (the open-order set also empties its result list).
    void gameChosen(int set);
    // A load handed back its entries (set -1: the game list of both sets).
    void loadFinished(int set, int level, bool ok);

private:
    using Slot = JobHandle; // the level's latest load
    using Deliver = std::function<void(const CatalogueResult&)>;

    // The narrowing last applied to a set's game list; applied again when the list arrives.
    struct GameFilter {
        enum Kind { None, Letter, Keyword } kind = None;
        QString text;
    };

    void applyGameFilter(int set);
    void invalidate(Slot& slot);
    void startJob(Slot& slot, CatalogueCase level, const QString& parentGuid, Deliver deliver);
    void emptyLevel(int set, Level level);
    void loadRegions(int set);
    void loadProductTypes(int set, const QString& gameGuid);
    void loadServers(int set);

    Sites m_sites;
    std::array<CatalogueSet, kCatalogueSetCount> m_sets;
    std::array<std::array<Slot, kLevelCount>, kCatalogueSetCount> m_slots;
    std::array<GameFilter, kCatalogueSetCount> m_filters;
    Slot m_gameListSlot;
    JobRunner m_jobs{this};
};

} // namespace ts
