#pragma once
// The command-line front end: global options, the command registry and output helpers.
// Each command lives in its own file and registers itself with a static CliCommand.

#include "catalogue/cataloguereader.h"
#include "cli/options.h"
#include "history/historystore.h"
#include "trade/pricemonitor.h"
#include "watches/delivery.h"
#include "web/sites.h"

#include <QJsonDocument>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <atomic>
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

// A command's function gets its words parsed by the options it declared.
using CommandFn = int (*)(Context& ctx, const ParsedArgs& args);

// One way of calling a command: a command without subcommands has one, with an empty
// subcommand; `channels` has one per subcommand ("add", "list", ...).
struct CommandForm {
    QString subcommand;    // the first word after the command's name, or empty
    QString arguments;     // the positional arguments in the usage line ("GAME REGION")
    QList<Option> options; // parsing, usage line, help and usage errors come from these
    CommandFn fn;
    QString usage() const; // "add NAME --kind KIND [--url URL]"
};

struct CommandInfo {
    QString name;
    QString description; // one line, for the help
    QList<CommandForm> forms;
    QString usage() const;                        // "NAME FORM | FORM..."
    QString usage(const CommandForm& form) const; // "NAME FORM"
    // The options, of any form, that take the next word as their value.
    QStringList valueOptions() const;
};

// Registers a command at static-initialisation time: one without subcommands, or one form per
// subcommand.
struct CliCommand {
    CliCommand(const char* name, const char* arguments, const char* description,
               const QList<Option>& options, CommandFn fn);
    CliCommand(const char* name, const char* description, const QList<CommandForm>& forms);
};

const QList<CommandInfo>& commands();
const CommandInfo* findCommand(const QString& name);

// Runs a command with its words: picks the form by the subcommand, parses the rest by the form's
// options and calls its function; a problem is a usage error (the problem, then the usage line).
int runCommand(Context& ctx, const CommandInfo& command, const QStringList& args);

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
// "用法：tallyscope-cli NAME ARGUMENTS" on stderr (of one subcommand's form when given);
// returns UsageError.
int commandUsageError(Context& ctx, const QString& commandName, const QString& subcommand = {});
// The problem, then the usage line; returns UsageError.
int commandUsageError(Context& ctx, const QString& commandName, const QString& subcommand,
                      const QString& problem);
int failure(Context& ctx, const QString& message);

// --since: a date (from its start, local time) or a date and time in ISO 8601; invalid when
// it is neither.
QDateTime parseSince(const QString& text);
// --since DATE, and its value read by parseSince: Success, or the usage error of an invalid one.
Option SinceOption();
int takeSince(Context& ctx, const QString& command, const ParsedArgs& args, QDateTime* since);

// The monitor's price bands as `watch` and `replay` take them: --unit-below X (mandatory),
// [--unit-above X] [--price-below X] [--price-above X].
QList<Option> BandOptions();
// The bands given, over the window's start values for those not given.
MonitorBandTexts BandTexts(const ParsedArgs& args);

// The polite waits of the deal lists, as scan, newgames and `watches run` take them:
// --page-delay MS after each page, --game-delay MS between games.
Option PageDelayOption();
Option GameDelayOption();

// Opens ctx.historyPath for reading: a usage error without a history (--no-history), the open
// notice (a damaged file moved aside) on stderr, a failure naming why it cannot be opened.
// Success or the exit code.
int openHistoryForReading(Context& ctx, HistoryStore& store);

// Records the snapshot of a query that succeeded into ctx.historyPath (when set), after the
// output has gone out; a failure is a note on stderr and never changes the exit code.
void recordHistory(Context& ctx, const HistorySnapshot& snapshot);
// The same for several snapshots; each different note once.
void recordHistory(Context& ctx, const QVector<HistorySnapshot>& snapshots);

// `watches run [--max-seconds N] [--host-gap MS] ...`: runs the watch list of ctx.watchesPath
// (cmd_watchrun.cpp); its options are declared with the `watches` command.
// Sends one message through the channel and waits for the delivery's end, its retries and
// time-outs behind it (channels test, watches digest --send).
DeliveryResult deliverAndWait(const Channel& channel, const OutgoingMessage& message);

int RunWatchesCommand(Context& ctx, const ParsedArgs& args);
// `watches replay NAME [--days N]` (cmd_watchreplay.cpp): its form of the `watches` command.
CommandForm WatchReplayForm();
// `watches digest --channel NAME [--send]` (cmd_watchdigest.cpp).
CommandForm WatchDigestForm();
// `watches copy --from A --to B` and `watches runners` (cmd_watchteam.cpp).
CommandForm WatchCopyForm();
CommandForm WatchRunnersForm();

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
