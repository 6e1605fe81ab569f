// tallyscope-cli history-copy --from FILE_OR_URI --to FILE_OR_URI: copies every snapshot of one
// market history into another (an SQLite file into a team's PostgreSQL database, say). A
// snapshot the target already holds is skipped: a second run adds nothing. On a terminal the
// progress is shown on stderr; Ctrl-C stops between entries, keeping what was copied.

#include "cli/cli.h"
#include "history/historycopy.h"

#include <QJsonObject>
#include <unistd.h>

using namespace ts;
using namespace ts::cli;

namespace {

int Usage(Context& ctx, const QString& problem) {
    return commandUsageError(ctx, QStringLiteral("history-copy"), {}, problem);
}

int RunHistoryCopy(Context& ctx, const ParsedArgs& args) {
    const QString from = args.text(QStringLiteral("--from"));
    const QString to = args.text(QStringLiteral("--to"));
    if (from.isEmpty() || to.isEmpty())
        return Usage(ctx, QStringLiteral("history-copy 需要 --from 和 --to"));

    HistoryStore source(from), target(to);
    QString error;
    if (!source.open(&error))
        return failure(ctx, QStringLiteral("来源历史记录无法打开：%1").arg(error));
    if (!target.open(&error))
        return failure(ctx, QStringLiteral("目标历史记录无法打开：%1").arg(error));
    if (source.displayLocation() == target.displayLocation())
        return Usage(ctx, QStringLiteral("来源和目标是同一个历史记录"));

    const bool terminal = isatty(STDERR_FILENO) == 1;
    InterruptGuard interrupt;
    const HistoryCopyResult r = CopyHistory(
        source, target,
        [&](qint64 done, qint64 total) {
            if (!terminal)
                return;
            ctx.err << QStringLiteral("\r已处理 %1 / %2 个快照").arg(done).arg(total);
            ctx.err.flush();
        },
        &InterruptFlag());
    if (terminal) {
        ctx.err << "\n";
        ctx.err.flush();
    }
    const QString summary =
        QStringLiteral("从 %1 复制到 %2：新复制 %3 个快照，%4 个已在目标中；账目新复制 %5 条，%6 "
                       "条已在目标中")
            .arg(source.displayLocation(), target.displayLocation())
            .arg(r.copied)
            .arg(r.skipped)
            .arg(r.ledgerCopied)
            .arg(r.ledgerSkipped);
    if (!r.ok)
        return failure(ctx, summary + QStringLiteral("；未完成：") + r.error);
    if (ctx.json) {
        printJson(ctx, QJsonObject{{"copied", double(r.copied)},
                                   {"skipped", double(r.skipped)},
                                   {"ledger_copied", double(r.ledgerCopied)},
                                   {"ledger_skipped", double(r.ledgerSkipped)}});
    } else {
        ctx.out << terminalText(summary) << "\n";
        ctx.out.flush();
    }
    return Success;
}

const CliCommand
    reg("history-copy", "", "把一个市场历史记录的全部快照和账目复制到另一个（已有的跳过）",
        {Option::text("--from", "FILE_OR_URI", "来源：历史记录文件或 postgresql:// 地址",
                      "文件或 postgresql:// 地址")
             .mandatory(),
         Option::text("--to", "FILE_OR_URI", "目标：历史记录文件或 postgresql:// 地址",
                      "文件或 postgresql:// 地址")
             .mandatory()},
        RunHistoryCopy);

} // namespace
