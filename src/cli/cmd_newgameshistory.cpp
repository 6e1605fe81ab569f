// tallyscope-cli newgames-history: the new games the market history has followed, each with
// the time it was first seen, its last test phase and every look-up of its 5173 volume, oldest
// first. Reads only the history; a game is named whole, ASCII letters in any case.

#include "cli/cli.h"
#include "history/newgamehistory.h"

#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

QString localTime(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void printRecords(Context& ctx, const QVector<NewGameRecord>& records) {
    bool first = true;
    for (const NewGameRecord& r : records) {
        if (!first)
            ctx.out << "\n";
        first = false;
        ctx.out << terminalText(r.name) << "　首次出现：" << localTime(r.firstSeen)
                << "　测试阶段：" << terminalText(r.phase.isEmpty() ? QStringLiteral("—") : r.phase)
                << "　5173游戏ID："
                << terminalText(r.id5173.isEmpty() ? QStringLiteral("—") : r.id5173) << "\n";
        QList<QStringList> rows;
        for (const NewGamePoint& p : r.points)
            rows << QStringList{localTime(p.time),
                                p.failed() ? QStringLiteral("查询失败") : p.volumeText,
                                p.deals ? QString::number(*p.deals) : QString(), p.error};
        printTable(ctx, {"时间", "5173成交量", "交易笔数", "说明"}, rows);
    }
    ctx.out.flush();
}

int RunNewGamesHistory(Context& ctx, const ParsedArgs& args) {
    const QStringList& names = args.positional;
    QDateTime since;
    if (const int code = takeSince(ctx, QStringLiteral("newgames-history"), args, &since);
        code != Success)
        return code;
    if (names.size() > 1)
        return commandUsageError(ctx, "newgames-history");
    HistoryStore store(ctx.historyPath);
    if (const int code = openHistoryForReading(ctx, store); code != Success)
        return code;
    QString error;
    QVector<NewGameRecord> records;
    if (!ReadNewGameHistory(store, names, since, &records, &error))
        return failure(ctx, QStringLiteral("历史记录无法读取：%1").arg(error));

    if (!names.isEmpty() && records.isEmpty()) {
        // Say whether the game is unknown or only quiet since --since.
        QVector<NewGameRecord> ever;
        if (since.isValid() && ReadNewGameHistory(store, names, {}, &ever, &error) &&
            !ever.isEmpty())
            return failure(
                ctx,
                QStringLiteral("新游戏“%1”在 %2 之后没有记录").arg(names[0], localTime(since)));
        return failure(ctx, QStringLiteral("历史记录中没有新游戏“%1”").arg(names[0]));
    }
    if (ctx.json) {
        printJson(ctx, NewGameHistoryJson(records));
        return Success;
    }
    if (records.isEmpty()) {
        ctx.out << "历史记录中还没有新游戏（新游戏测试表查询成交量后会记录）\n";
        ctx.out.flush();
        return Success;
    }
    printRecords(ctx, records);
    return Success;
}

const CliCommand
    reg("newgames-history", "[NAME]",
        "历史记录中跟踪的新游戏：首次出现时间、测试阶段和每次查询的5173成交量，最早的在前",
        {SinceOption()}, RunNewGamesHistory);

} // namespace
