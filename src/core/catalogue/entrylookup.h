#pragma once
// Choosing a catalogue entry by its exact name: one fetch of the level, then the entry whose
// name is the given one. Three outcomes, which the callers tell apart: found; an unknown name
// (the error lists the names that exist: a usage error on the command line); a level that could
// not be loaded (a failure).

#include "catalogue/cataloguereader.h"

#include <atomic>

namespace ts {

struct CatalogueLookup {
    enum class Outcome { Found, UnknownName, LoadFailed };
    Outcome outcome = Outcome::LoadFailed;
    bool ok = false; // found
    CatalogueEntry entry;
    QString error; // the failed load, or the unknown name with the names that exist
};

// `what` names the level in the error ("游戏", "游戏分区", "服务器", "商品类型"). `cancel` stops
// the fetch (the outcome is then LoadFailed).
CatalogueLookup FindCatalogueEntry(const Sites& sites, CatalogueCase level,
                                   const QString& parentGuid, const QString& name,
                                   const QString& what, const std::atomic_bool* cancel = nullptr);

// The entry named `name` among a level already read (the first when names repeat).
CatalogueLookup PickCatalogueEntry(const QList<CatalogueEntry>& entries, const QString& name,
                                   const QString& what);

} // namespace ts
