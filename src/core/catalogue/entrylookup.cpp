#include "catalogue/entrylookup.h"

#include <QStringList>

namespace ts {

CatalogueLookup FindCatalogueEntry(const Sites& sites, CatalogueCase level,
                                   const QString& parentGuid, const QString& name,
                                   const QString& what) {
    CatalogueLookup out;
    const CatalogueResult result = FetchCatalogue(sites, level, parentGuid);
    if (!result.ok) {
        out.error = QStringLiteral("%1列表载入失败：%2").arg(what, result.error);
        return out;
    }
    QStringList names;
    for (const CatalogueEntry& e : result.entries) {
        if (e.name == name) {
            out.ok = true;
            out.entry = e;
            return out;
        }
        names << e.name;
    }
    out.error =
        QStringLiteral("没有名为“%1”的%2。现有的%2：%3")
            .arg(name, what,
                 names.isEmpty() ? QStringLiteral("（无）") : names.join(QStringLiteral("、")));
    return out;
}

} // namespace ts
