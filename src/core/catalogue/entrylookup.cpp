/*
 * Looks up a catalogue entry by exact name, either in a given list or in a freshly fetched level,
 * and on a miss returns an error that lists every name present.
 */
#include "catalogue/entrylookup.h"

#include <QStringList>

namespace ts {

CatalogueLookup PickCatalogueEntry(const QList<CatalogueEntry>& entries, const QString& name,
                                   const QString& what) {
    CatalogueLookup out;
    QStringList names;
    for (const CatalogueEntry& e : entries) {
        // The comparison is exact and case-sensitive, and the first match wins, so later
        // duplicates are never returned.
        if (e.name == name) {
            out.outcome = CatalogueLookup::Outcome::Found;
            out.ok = true;
            out.entry = e;
            return out;
        }
        names << e.name;
    }
    out.outcome = CatalogueLookup::Outcome::UnknownName;
    out.error =
        QStringLiteral("没有名为“%1”的%2。现有的%2：%3")
            .arg(name, what,
                 names.isEmpty() ? QStringLiteral("（无）") : names.join(QStringLiteral("、")));
    return out;
}

CatalogueLookup FindCatalogueEntry(const Sites& sites, CatalogueCase level,
                                   const QString& parentGuid, const QString& name,
                                   const QString& what, const std::atomic_bool* cancel) {
    const CatalogueResult result = FetchCatalogue(sites, level, parentGuid, cancel);
    // A failed fetch leaves outcome at its default and ok false; the error names the list and
    // carries the fetch's own message.
    if (!result.ok) {
        CatalogueLookup out;
        out.error = QStringLiteral("%1列表载入失败：%2").arg(what, result.error);
        return out;
    }
    return PickCatalogueEntry(result.entries, name, what);
}

} // namespace ts
