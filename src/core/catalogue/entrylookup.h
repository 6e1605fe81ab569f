#pragma once
// Choosing a catalogue entry by its exact name, as the command line does: one fetch of the
// level, then the entry whose name is the given one. An unknown name is an error that lists
// the names that exist.

#include "catalogue/cataloguereader.h"

namespace ts {

struct CatalogueLookup {
    bool ok = false;
    CatalogueEntry entry;
    QString error; // the failed load, or the unknown name with the names that exist
};

// `what` names the level in the error ("游戏", "游戏分区", "服务器", "商品类型").
CatalogueLookup FindCatalogueEntry(const Sites& sites, CatalogueCase level,
                                   const QString& parentGuid, const QString& name,
                                   const QString& what);

} // namespace ts
