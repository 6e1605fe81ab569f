// games, regions, types, servers: the DD373 catalogue level by level.

#include "catalogue/cataloguefilter.h"
#include "catalogue/cataloguereader.h"
#include "catalogue/entrylookup.h"
#include "cli/cli.h"
#include "trade/completedtradequery.h"

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

namespace ts::cli {

namespace {

// Gives each level the caption that load() puts at the head of its failure message. ProductTypes
// breaks out to the return after the switch, so that return also covers any value the cases do not
// name.
const char* levelName(CatalogueCase level) {
    switch (level) {
    case CatalogueCase::Games:
        return "游戏名列表";
    case CatalogueCase::Regions:
        return "分区类型列表";
    case CatalogueCase::Servers:
        return "服务器列表";
    case CatalogueCase::ProductTypes:
        break;
    }
    return "商品类型列表";
}

// Loads one level; on failure prints what failed and returns nothing.
std::optional<QList<CatalogueEntry>> load(Context& ctx, CatalogueCase level, const QString& parent,
                                          int* exitCode) {
    // The parent is empty for the games, the game's GUID for its regions and types, and the
    // region's GUID for its servers.
    const CatalogueResult r = FetchCatalogue(ctx.sites, level, parent);
    // The exit code from failure() goes to the caller, which returns it unchanged; the empty
    // optional tells the caller to stop.
    if (!r.ok) {
        *exitCode = failure(ctx, QString::fromUtf8(levelName(level)) +
                                     QStringLiteral(" 载入失败：") + r.error);
        return std::nullopt;
    }
    return r.entries;
}

// The entry with exactly this name (the first one when names repeat). An empty name stands
// for "none chosen": an entry with empty GUID and id.
std::optional<CatalogueEntry> find(Context& ctx, const QList<CatalogueEntry>& entries,
                                   const QString& name, const QString& what, int* exitCode) {
    // An empty name gives a default-constructed entry instead of an error, so the caller goes on
    // with an empty GUID and id.
    if (name.isEmpty())
        return CatalogueEntry{};
    // `what` names the level in the error that PickCatalogueEntry writes when no entry matches.
    const CatalogueLookup found = PickCatalogueEntry(entries, name, what);
    if (found.ok)
        return found.entry;
    *exitCode = failure(ctx, found.error);
    return std::nullopt;
}

// Writes JSON {"entries": [{name, guid, id}…]} or a three-column table. It returns Success even
// for an empty list.
int print(Context& ctx, const QList<CatalogueEntry>& entries) {
    if (ctx.json) {
        QJsonArray list;
        for (const CatalogueEntry& e : entries)
            list.append(QJsonObject{{"name", e.name}, {"guid", e.guid}, {"id", e.id}});
        printJson(ctx, QJsonObject{{"entries", list}});
    } else {
        QList<QStringList> rows;
        for (const CatalogueEntry& e : entries)
            rows << QStringList{e.name, e.guid, e.id};
        printTable(ctx, {QStringLiteral("名称"), QStringLiteral("GUID"), QStringLiteral("ID")},
                   rows);
    }
    return Success;
}

// Both options are checked before anything is fetched, so a usage error costs no request.
int games(Context& ctx, const ParsedArgs& args) {
    std::optional<QChar> letter;
    std::optional<QString> keyword;
    if (args.has(QStringLiteral("--letter"))) {
        // Upper-casing lets "b" count as "B". "ab" (two characters) and "1" (outside A-Z) are
        // refused.
        const QString l = args.text(QStringLiteral("--letter")).toUpper();
        if (l.size() != 1 || l[0] < QLatin1Char('A') || l[0] > QLatin1Char('Z'))
            return usageError(ctx, QStringLiteral("--letter 只接受一个字母 A-Z"));
        letter = l[0];
    }
    if (args.has(QStringLiteral("--keyword")))
        keyword = args.text(QStringLiteral("--keyword"));
    // Giving both filters is a usage error; one filter at a time.
    if (letter && keyword)
        return usageError(ctx, QStringLiteral("games：--letter 与 --keyword 不能同时使用"));

    int code = Success;
    const auto all = load(ctx, CatalogueCase::Games, QString(), &code);
    if (!all)
        return code;
    // With no filter, the whole list is printed as loaded.
    if (!letter && !keyword)
        return print(ctx, *all);
    QStringList names;
    for (const CatalogueEntry& e : *all)
        names << e.name;
    // The row numbers index `names`, which was built in the same order as *all, so each number
    // picks the matching entry.
    const QList<int> rows = letter ? LetterRows(names, *letter) : KeywordRows(names, *keyword);
    QList<CatalogueEntry> shown;
    for (int r : rows)
        shown << all->at(r);
    return print(ctx, shown);
}

// Loads the games and finds GAME (args[0]).
std::optional<CatalogueEntry> game(Context& ctx, const QString& name, int* code) {
    // Only REGION and TYPE may be left unchosen; a level below no game is no list at all.
    if (name.isEmpty()) {
        *code = failure(ctx, MissingCompletedTradeChoiceMessage(false, true));
        return std::nullopt;
    }
    // The name is not empty here, so find() never takes its "none chosen" path for a game.
    const auto all = load(ctx, CatalogueCase::Games, QString(), code);
    if (!all)
        return std::nullopt;
    return find(ctx, *all, name, QStringLiteral("游戏"), code);
}

// Serves both regions and types: it takes exactly one GAME, loads the games, finds GAME, then
// loads the level under that game's GUID. Any failure along the way returns its own exit code.
int childrenOfGame(Context& ctx, const ParsedArgs& parsed, CatalogueCase level,
                   const QString& command) {
    const QStringList& args = parsed.positional;
    // Any other count of words prints this command's usage line.
    if (args.size() != 1)
        return commandUsageError(ctx, command);
    int code = Success;
    const auto g = game(ctx, args[0], &code);
    if (!g)
        return code;
    const auto entries = load(ctx, level, g->guid, &code);
    return entries ? print(ctx, *entries) : code;
}

int regions(Context& ctx, const ParsedArgs& args) {
    return childrenOfGame(ctx, args, CatalogueCase::Regions, QStringLiteral("regions"));
}

int types(Context& ctx, const ParsedArgs& args) {
    return childrenOfGame(ctx, args, CatalogueCase::ProductTypes, QStringLiteral("types"));
}

// Needs exactly two words. An empty REGION ("") still counts as a word, and it chooses every
// region.
int servers(Context& ctx, const ParsedArgs& parsed) {
    const QStringList& args = parsed.positional;
    if (args.size() != 2)
        return commandUsageError(ctx, QStringLiteral("servers"));
    int code = Success;
    const auto g = game(ctx, args[0], &code);
    if (!g)
        return code;
    // With an empty REGION, the servers of every region are listed region by region. Only the
    // servers are printed; their region names are dropped.
    if (args[1].isEmpty()) {
        // No region chosen: the servers of all the game's regions, as trades looks them up.
        QList<RegionServer> all;
        QString error;
        if (!LoadGameServers(ctx.sites, g->guid, &all, &error))
            return failure(ctx, error);
        QList<CatalogueEntry> entries;
        for (const RegionServer& rs : all)
            entries << rs.server;
        return print(ctx, entries);
    }
    // With a named REGION it takes three loads: the games, that game's regions, then the servers
    // under the region's GUID.
    const auto regionList = load(ctx, CatalogueCase::Regions, g->guid, &code);
    if (!regionList)
        return code;
    const auto region = find(ctx, *regionList, args[1], QStringLiteral("游戏分区"), &code);
    if (!region)
        return code;
    const auto entries = load(ctx, CatalogueCase::Servers, region->guid, &code);
    return entries ? print(ctx, *entries) : code;
}

// These objects register their commands from their constructors; nothing else refers to them.
// "games" takes no positional words.
const CliCommand regGames("games", "",
                          "游戏名列表，可按拼音首字母或关键字筛选（与窗口中的筛选相同）",
                          {Option::text("--letter", "A-Z",
                                        "只列拼音首字母为该字母的游戏（不能与 --keyword 同用）"),
                           Option::text("--keyword", "TEXT", "只列名称含 TEXT 的游戏")},
                          games);
const CliCommand regRegions("regions", "GAME", "游戏 GAME 的分区类型列表", {}, regions);
const CliCommand regTypes("types", "GAME", "游戏 GAME 的商品类型列表", {}, types);
const CliCommand
    regServers("servers", "GAME REGION",
               "游戏 GAME 的分区 REGION 的服务器列表；空的 REGION（\"\"）：全部分区的服务器", {},
               servers);

} // namespace

} // namespace ts::cli
