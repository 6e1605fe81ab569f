// tallyscope-cli check-update: asks the maker's site for the newest version, as the sixth
// tab's 自动更新 does; writes and starts nothing.

#include "cli/cli.h"
#include "shell/startupfiles.h"
#include "shell/updatecheck.h"

#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

// Resolves the maker site's version page address first and fails with a message if there is none;
// otherwise it asks once for the newest version and prints it beside the running one. A failed
// request is the only network outcome that gives a failure exit code.
int RunCheckUpdate(Context& ctx, const ParsedArgs&) {
    // This check comes before `CheckForUpdate`, so no request is made when the sites carry no
    // maker address, and the message names the missing site instead of a connection error.
    if (VersionPageAddress(ctx.sites.maker).isEmpty())
        return failure(ctx, NoMakerSiteText() + QStringLiteral("，无法检查更新"));

    const UpdateCheckResult result = CheckForUpdate(ctx.sites.maker);
    if (result.kind == UpdateCheckResult::Failed)
        return failure(ctx, QStringLiteral("无法连接更新网站，未能检查更新：") + result.failure);

    // Only `NewVersion` counts as an available update; any other kind that reaches this line is
    // reported as up to date.
    const bool available = result.kind == UpdateCheckResult::NewVersion;
    if (ctx.json) {
        printJson(ctx, QJsonObject{{"current", ProgramVersionText()},
                                   {"latest", result.latest},
                                   {"update_available", available}});
        // Both outcomes exit with `Success`, so scripts must read `update_available` or the text
        // line, not the exit code, to learn whether an update exists.
        return Success;
    }
    printTable(ctx, {QStringLiteral("当前版本"), QStringLiteral("最新版本")},
               {{ProgramVersionText(), result.latest}});
    ctx.out << (available ? QStringLiteral("系统检测有新的版本程序已发布")
                          : QStringLiteral("当前版本已是最新版本"))
            << "\n";
    ctx.out.flush();
    return Success;
}

const CliCommand reg("check-update", "", "检查软件作者网站上是否有新的版本（与“自动更新”相同）", {},
                     RunCheckUpdate);

} // namespace
