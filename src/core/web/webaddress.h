#pragma once
// The one rule for addresses that leave the program (to the system browser, or into a web
// view): only an absolute http or https address with a host. A page, a list cell or a settings
// file could put anything else there (file:, javascript:, a local program).

#include <QUrl>

namespace ts {

inline bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace ts
