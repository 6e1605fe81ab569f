#pragma once
// The command-line front end: global options, the command registry and output helpers.
// Each command lives in its own file and registers itself with a static CliCommand.

#include "catalogue/cataloguereader.h"
#include "history/historystore.h"
#include "web/sites.h"

#include <QJsonDocument>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <initializer_list>
#include <signal.h>

namespace ts::cli {

// Exit codes.
enum ExitCode { Success = 0, Failure = 1, UsageError = 2, WatchNoAlarm = 3 };

struct Context {
    Sites sites;
    bool json = false;
    QTextStream& out;
    QTextStream& err;
    QString historyPath{}; // the market history file; empty: --no-history
    QString watchesPath{}; // the watch list: --watches FILE, the demo's own, or the default
    QString demoBaseUrl{}; // with --demo: the sample market's address ("http://127.0.0.1:PORT")
};

using CommandFn = int (*)(Context& ctx, const QStringList& args);

struct CommandInfo {
    QString name;
    QString arguments;        // what follows the name in the usage line
    QString description;      // one line, for the help
    QStringList valueOptions; // the command's options that take the next word as their value
    CommandFn fn;
    QString usage() const; // "NAME ARGUMENTS"
};

// Registers a command at static-initialisation time.
struct CliCommand {
    CliCommand(const char* name, const char* arguments, const char* description,
               std::initializer_list<const char*> valueOptions, CommandFn fn);
};

const QList<CommandInfo>& commands();
const CommandInfo* findCommand(const QString& name);

// Text for a terminal: every C0 control character (line breaks and tabs included: a table cell
// is one line), DEL and every C1 control character becomes U+FFFD, so page text can never
// move the cursor, recolour or retitle the terminal.
QString terminalText(const QString& text);

// The servers of every region of a game, region by region: what an empty REGION ("none
// chosen") offers. On failure *error says which list failed to load.
struct RegionServer {
    QString regionName;
    CatalogueEntry server;
};
bool LoadGameServers(const Sites& sites, const QString& gameGuid, QList<RegionServer>* servers,
                     QString* error);

// Output helpers shared by the commands.
void printJson(Context& ctx, const QJsonObject& object);
// Pieces of one JSON document written in turn, for documents that hold large texts: each
// writes exactly the bytes printJson would write for it, without holding the text again as a
// JSON tree. The caller writes the punctuation between them, keys sorted as printJson sorts them.
void writeJson(Context& ctx, const QJsonValue& value);
void writeJsonString(Context& ctx, QStringView text);
void writeJsonRows(Context& ctx, const QList<QStringList>& rows); // [[cells…]…]

// A summary's captions by key ("count", "min_price", ...) as the JSON object "summary".
QJsonObject jsonSummary(const QMap<QString, QString>& captions);
// The document {before…, "rows": [...], rest…}, written row by row so that a page of large
// rows is not held again as one JSON tree and one text. The keys of `before` must sort before
// "rows" and those of `rest` after it: the bytes are those printJson would write for the whole
// object, which sorts its keys.
void printJsonWithRows(Context& ctx, const QJsonObject& before, const QVector<QStringList>& rows,
                       const QJsonObject& rest);
// A readable table: titles, then rows, columns padded to their display width. Cells pass
// through terminalText().
void printTable(Context& ctx, const QStringList& titles, const QList<QStringList>& rows);
// A message on stderr (through terminalText()); return UsageError and Failure.
int usageError(Context& ctx, const QString& message);
// "用法：tallyscope-cli NAME ARGUMENTS" on stderr; returns UsageError.
int commandUsageError(Context& ctx, const QString& commandName);
int failure(Context& ctx, const QString& message);

// --name VALUE or --name=VALUE at args[*i]; true when it was this option (*i then at its
// value). *missing when the value is missing.
bool takeValue(const QStringList& args, int* i, const QString& name, QString* value, bool* missing);
// --since: a date (from its start, local time) or a date and time in ISO 8601; invalid when
// it is neither.
QDateTime parseSince(const QString& text);

// Opens ctx.historyPath for reading: a usage error without a history (--no-history), the open
// notice (a damaged file moved aside) on stderr, a failure naming why it cannot be opened.
// Success or the exit code.
int openHistoryForReading(Context& ctx, HistoryStore& store);

// Records the snapshot of a query that succeeded into ctx.historyPath (when set), after the
// output has gone out; a failure is a note on stderr and never changes the exit code.
void recordHistory(Context& ctx, const HistorySnapshot& snapshot);
// The same for several snapshots; each different note once.
void recordHistory(Context& ctx, const QVector<HistorySnapshot>& snapshots);

// `watches run [--max-seconds N] [--host-gap MS]`: runs the watch list of ctx.watchesPath
// (cmd_watchrun.cpp). `args` are the words after "run".
int RunWatchesCommand(Context& ctx, const QStringList& args);

// Ctrl-C while a long command runs (scan, look-up, sweep): while a guard lives, SIGINT sets
// InterruptFlag() instead of ending the process, so the command stops after the request under way
// and still prints what it read. The previous handler comes back when the guard goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction m_previous = {};
};
// Set by Ctrl-C under a guard; also usable as the cancel flag of requests.
std::atomic_bool& InterruptFlag();

} // namespace ts::cli
