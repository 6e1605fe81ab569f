#pragma once
// The maker's pages that the update check and the updater use, relative to the maker's site
// (Sites::maker), and how the program tells the updater where that site is. Header only,
// QtCore only: the updater includes it without linking the core.

#include <QString>

namespace ts {

// Its reply body is the newest version as plain text ("1.000").
inline QString VersionPagePath() {
    return QStringLiteral("/NetWork/orvensoft/DD373/ver.asp");
}
// Where the newest version is offered for download.
inline QString SoftwarePagePath() {
    return QStringLiteral("/index.php/archives/category/orvensoft");
}
// The updater takes no arguments; the program hands it the maker's site in this variable.
inline const char* MakerSiteVariable() {
    return "TSC_MAKER_SITE";
}
// The updater's file name in the program's data directory (ProgramDataDir).
inline QString UpdaterFileName() {
    return QStringLiteral("TscUpdate");
}

} // namespace ts
