// tallyscope-cli history-info: which market history the commands use (an SQLite file or a
// PostgreSQL database), the version of its schema, the oldest schema version whose releases may
// still read and write it, and how many snapshots it holds. The
// location is shown without any password.

#include "cli/cli.h"
#include "history/historystore.h"

#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

int RunHistoryInfo(Context& ctx, const ParsedArgs&) {
    HistoryStore store(ctx.historyPath);
    if (const int code = openHistoryForReading(ctx, store); code != Success)
        return code;
    QString error;
    const int version = store.schemaVersion(&error);
    const int readableFrom = version < 0 ? -1 : store.readableFromVersion(&error);
    const qint64 snapshots = readableFrom < 0 ? -1 : store.snapshotCount(&error);
    const qint64 ledger = snapshots < 0 ? -1 : store.ledgerCount(&error);
    if (ledger < 0)
        return failure(ctx, QStringLiteral("历史记录无法读取：%1").arg(error));

    const HistoryLocation& l = store.location();
    if (ctx.json) {
        printJson(ctx, QJsonObject{{"engine", l.engineName()},
                                   {"location", store.displayLocation()},
                                   {"schema_version", version},
                                   {"readable_from", readableFrom},
                                   {"snapshots", snapshots},
                                   {"ledger_entries", ledger}});
        return Success;
    }
    ctx.out << "存储：" << (l.isPostgres() ? "PostgreSQL 数据库" : "SQLite 文件") << "\n"
            << "位置：" << terminalText(store.displayLocation()) << "\n"
            << "结构版本：" << version << "\n"
            << "可读写的最早版本：" << readableFrom << "\n"
            << "快照数：" << snapshots << "\n"
            << "账目数：" << ledger << "\n";
    ctx.out.flush();
    return Success;
}

const CliCommand reg("history-info", "",
                     "所用的市场历史记录：SQLite 文件或 PostgreSQL 数据库、结构版本、快照数", {},
                     RunHistoryInfo);

} // namespace
