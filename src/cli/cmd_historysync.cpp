// tallyscope-cli history-sync: sends what waits in the local spool of the history server
// (snapshots and ledger entries recorded while the server could not be written) to the server,
// in order and with their own times. Exit 0 when the spool is empty afterwards, 1 while the
// server still cannot be written. When another program is sending the spool, waits for it to finish
// (up to kWaitForSenderMs) and sends what is left.

#include "cli/cli.h"
#include "history/historyspool.h"

#include <QFileInfo>
#include <QJsonObject>
#include <algorithm>

using namespace ts;
using namespace ts::cli;

namespace {

constexpr int kWaitForSenderMs = 30000;

int RunHistorySync(Context& ctx, const ParsedArgs&) {
    if (ctx.historyPath.isEmpty())
        return usageError(ctx, QStringLiteral("没有历史记录可同步（--no-history）"));
    HistoryStore server(ctx.historyPath);
    if (!server.dialect().spoolsFailedWrites())
        return usageError(ctx, QStringLiteral("历史记录 %1 是本地文件，没有暂存的记录需要同步")
                                   .arg(server.displayLocation()));
    auto report = [&ctx](const SpoolSync& s) {
        if (ctx.json) {
            QJsonObject o{{"sent", s.sent}, {"left", s.left}};
            if (!s.ok)
                o[QStringLiteral("error")] = s.error;
            printJson(ctx, o);
        } else {
            ctx.out << terminalText(
                           QStringLiteral("已发送 %1 条暂存的记录（快照和账目），仍暂存 %2 条")
                               .arg(s.sent)
                               .arg(s.left))
                    << "\n";
            ctx.out.flush();
        }
    };
    QString error;
    if (!server.open(&error)) {
        SpoolSync none;
        HistoryStore spool(HistorySpoolPath(ctx.historyPath));
        if (QFileInfo::exists(spool.path()) && spool.open())
            none.left = int(std::max<qint64>(0, spool.snapshotCount()) +
                            std::max<qint64>(0, spool.ledgerCount()));
        none.error = error;
        report(none);
        return failure(ctx, QStringLiteral("历史记录服务器仍无法写入：%1").arg(error));
    }
    const SpoolSync s = SyncHistorySpool(server, kWaitForSenderMs);
    report(s);
    if (!s.ok)
        return failure(ctx, QStringLiteral("暂存的记录未能全部发送：%1").arg(s.error));
    return Success;
}

const CliCommand reg("history-sync", "",
                     "把历史记录服务器无法写入时暂存在本地的快照和账目发送到服务器", {},
                     RunHistorySync);

} // namespace
