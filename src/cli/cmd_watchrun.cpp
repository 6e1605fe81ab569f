// tallyscope-cli watches run: a stand-in until the scheduler's front end lands.

#include "cli/cli.h"

namespace ts::cli {

int RunWatchesCommand(Context& ctx, const QStringList& args) {
    Q_UNUSED(args);
    return usageError(ctx, QStringLiteral("watches run 尚未提供"));
}

} // namespace ts::cli
