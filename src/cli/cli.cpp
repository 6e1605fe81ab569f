/*
 * Keeps a registry of CLI commands, turns an argument list into a call to the chosen form's
 * function, and writes answers to the terminal as padded tables or compact JSON. Static CliCommand
 * objects fill the registry; findCommand and runCommand read it, and runCommand picks a form,
 * parses its options with ParseArgs and reports bad input through commandUsageError. Every text
 * headed for a terminal passes through terminalText or terminalSafeJson first, and long cells are
 * streamed in 65536-unit pieces so they are not held several times. History helpers, a SIGINT flag
 * and a blocking delivery wait round out the shared command plumbing.
 */
#include "cli/cli.h"

#include "history/historyspool.h"

#include <QEventLoop>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <limits>

namespace ts::cli {

namespace {
// A function-local static is built on first use, so CliCommand constructors running during static
// initialisation in other files always find the list constructed, whatever the initialisation
// order.
QList<CommandInfo>& registry() {
    static QList<CommandInfo> list;
    return list;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Columns a terminal gives one character: two for the East Asian wide and full-width ranges,
// one otherwise.
int charWidth(char32_t c) {
    // For example U+4E2D falls in 0x4E00..0x9FFF and takes 2 columns, while 'A' (0x41) matches no
    // range and takes 1.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

int displayWidth(const QString& text) {
    qint64 w = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A valid surrogate pair is joined into one code point and counted once, so a character
        // above U+FFFF gets one width rather than two; a lone surrogate is counted as its own unit
        // of width 1.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        w += charWidth(c);
    }
    // The sum is kept in 64 bits and clamped, so a huge cell yields INT_MAX rather than a wrapped
    // negative width.
    return int(qMin<qint64>(w, std::numeric_limits<int>::max()));
}
} // namespace

// Empty parts are dropped before joining, so a form with no subcommand or arguments gives just the
// options text, with no stray blanks.
QString CommandForm::usage() const {
    QStringList parts;
    for (const QString& part : {subcommand, arguments, OptionsUsage(options)})
        if (!part.isEmpty())
            parts << part;
    return parts.join(u' ');
}

// Forms are joined with " | " after the name; when every form gives empty text, the name stands
// alone.
QString CommandInfo::usage() const {
    QStringList parts;
    for (const CommandForm& f : forms)
        parts << f.usage();
    const QString all = parts.join(QStringLiteral(" | "));
    return all.isEmpty() ? name : name + u' ' + all;
}

QString CommandInfo::usage(const CommandForm& form) const {
    const QString text = form.usage();
    return text.isEmpty() ? name : name + u' ' + text;
}

// Gathers option names across all forms, each name once, in first-seen order, keeping only options
// that take a value.
QStringList CommandInfo::valueOptions() const {
    QStringList names;
    for (const CommandForm& f : forms)
        for (const Option& o : f.options)
            if (o.takesValue() && !names.contains(o.name))
                names << o.name;
    return names;
}

// Registers a command with a single form whose subcommand is empty, which runCommand treats as a
// command without subcommands.
CliCommand::CliCommand(const char* name, const char* arguments, const char* description,
                       const QList<Option>& options, CommandFn fn) {
    registry().append({QString::fromUtf8(name),
                       QString::fromUtf8(description),
                       {{QString(), QString::fromUtf8(arguments), options, fn}}});
}

CliCommand::CliCommand(const char* name, const char* description, const QList<CommandForm>& forms) {
    registry().append({QString::fromUtf8(name), QString::fromUtf8(description), forms});
}

const QList<CommandInfo>& commands() {
    return registry();
}

// Linear search: the first command registered under a name wins, and nullptr means no such
// command.
const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

// The mapping is one UTF-16 unit for one, so the result has the same length as the input.
QString terminalText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out += isControl(c.unicode()) ? QChar(QChar::ReplacementCharacter) : c;
    return out;
}

// Regions are fetched first, then the servers of each region, and each server is paired with its
// region's name. The first failed fetch stops the walk with a prefixed error, leaving in servers
// whatever earlier regions already added.
bool LoadGameServers(const Sites& sites, const QString& gameGuid, QList<RegionServer>* servers,
                     QString* error) {
    const CatalogueResult regions = FetchCatalogue(sites, CatalogueCase::Regions, gameGuid);
    if (!regions.ok) {
        *error = QStringLiteral("分区类型列表 载入失败：") + regions.error;
        return false;
    }
    for (const CatalogueEntry& region : regions.entries) {
        const CatalogueResult list = FetchCatalogue(sites, CatalogueCase::Servers, region.guid);
        if (!list.ok) {
            *error = QStringLiteral("服务器列表 载入失败：") + list.error;
            return false;
        }
        for (const CatalogueEntry& e : list.entries)
            servers->append({region.name, e});
    }
    return true;
}

namespace {
// QJsonDocument escapes C0 controls but writes DEL and the C1 controls (U+0080..U+009F, in
// UTF-8 0xC2 0x80..0x9F) as they are; a terminal would act on them. They can only stand
// inside strings, where "\u00XX" means the same.
QByteArray terminalSafeJson(const QByteArray& json) {
    QByteArray safe;
    safe.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto b = static_cast<unsigned char>(json[i]);
        if (b == 0x7F) {
            safe += "\\u007f";
        } else if (b == 0xC2 && i + 1 < json.size() &&
                   static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
            safe +=
                QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(json[++i]), 16);
        } else {
            safe += json[i];
        }
    }
    return safe;
}

QByteArray compactJson(const QJsonDocument& doc) {
    // All JSON leaving this file goes through here, so every output path gets the DEL and C1
    // escaping.
    return terminalSafeJson(doc.toJson(QJsonDocument::Compact));
}

// Writes text through out in pieces: the stream encodes what it holds in one go, with room for
// three bytes a character, so a cell of millions of characters would be held again several
// times over.
void writeText(QTextStream& out, QStringView text) {
    constexpr qsizetype kPiece = 1 << 16;
    while (!text.isEmpty()) {
        qsizetype n = qMin(kPiece, text.size());
        // If the cut would separate a high surrogate from its partner, the piece is shortened by
        // one: with 70000 units and a high surrogate at index 65535, the first piece is 65535
        // units.
        if (n < text.size() && text[n - 1].isHighSurrogate())
            --n; // a surrogate pair stays whole
        out << text.first(n);
        text = text.sliced(n);
    }
}

// Writes UTF-8 bytes as they are to the stream's device (after what the stream holds), so that
// a large document is not decoded and encoded again on the way out.
void writeUtf8(QTextStream& out, const QByteArray& utf8) {
    // Flushing first sends text already buffered in the stream to the device before the raw bytes,
    // so output keeps its order.
    out.flush();
    if (QIODevice* device = out.device()) {
        device->write(utf8);
        return;
    }
    // A stream without a device (writing into a string) has nowhere to take bytes, so the UTF-8 is
    // decoded and written as text.
    writeText(out, QString::fromUtf8(utf8));
}
} // namespace

void writeJson(Context& ctx, const QJsonValue& value) {
    // QJsonDocument holds only an object or array, so a bare value is wrapped in a one-element
    // array: "x" gives ["x"] (5 bytes), and sliced(1, 3) leaves "x".
    QByteArray json = compactJson(QJsonDocument(QJsonArray{value}));
    writeUtf8(ctx.out, json.sliced(1, json.size() - 2)); // without the array's brackets
}

void writeJsonString(Context& ctx, QStringView text) {
    // Escaping goes character by character (a surrogate pair stays in one piece), so the pieces
    // written one after the other are the whole string as QJsonDocument writes it.
    constexpr qsizetype kPiece = 1 << 16;
    ctx.out << '"';
    while (!text.isEmpty()) {
        qsizetype n = qMin(kPiece, text.size());
        if (n < text.size() && text[n - 1].isHighSurrogate())
            --n;
        const QByteArray json =
            compactJson(QJsonDocument(QJsonArray{text.first(n).toString()})); // ["…"]
        // Each piece is written as ["…"]; sliced(2, size - 4) strips the bracket and quote on both
        // sides, so ab from ["ab"] (6 bytes) is sliced(2, 2). The enclosing quotes are written
        // once, around all pieces.
        writeUtf8(ctx.out, json.sliced(2, json.size() - 4));
        text = text.sliced(n);
    }
    ctx.out << '"';
}

// Each cell is streamed through writeJsonString, so neither a long cell nor the whole table is
// ever held as one JSON text.
void writeJsonRows(Context& ctx, const QList<QStringList>& rows) {
    ctx.out << '[';
    for (qsizetype r = 0; r < rows.size(); ++r) {
        ctx.out << (r > 0 ? ",[" : "[");
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            if (c > 0)
                ctx.out << ',';
            writeJsonString(ctx, rows[r][c]);
        }
        ctx.out << ']';
    }
    ctx.out << ']';
}

void printJson(Context& ctx, const QJsonObject& object) {
    // One object per line, newline-terminated and flushed, so a reader can take each answer as
    // soon as it is complete.
    writeUtf8(ctx.out, compactJson(QJsonDocument(object)));
    ctx.out << "\n";
    ctx.out.flush();
}

// QMap iterates in key order, so the object is filled in sorted key order.
QJsonObject jsonSummary(const QMap<QString, QString>& captions) {
    QJsonObject summary;
    for (auto it = captions.begin(); it != captions.end(); ++it)
        summary.insert(it.key(), it.value());
    return summary;
}

void printJsonWithRows(Context& ctx, const QJsonObject& before, const QVector<QStringList>& rows,
                       const QJsonObject& rest) {
    // The rows are spliced between the two objects: head loses its closing brace and tail its
    // opening one. {"a":1} and {"b":2} give {"a":1,"rows":[…],"b":2}; an empty before leaves just
    // "{" and no comma, and an empty rest leaves "}" with no comma.
    QByteArray head = compactJson(QJsonDocument(before));
    head.chop(1); // "}"
    ctx.out << head << (before.isEmpty() ? "\"rows\":[" : ",\"rows\":[");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            ctx.out << ',';
        ctx.out << compactJson(QJsonDocument(QJsonArray::fromStringList(rows[i])));
    }
    QByteArray tail = compactJson(QJsonDocument(rest));
    tail.remove(0, 1); // "{"
    ctx.out << ']' << (rest.isEmpty() ? "" : ",") << tail << "\n";
    ctx.out.flush();
}

void printTable(Context& ctx, const QStringList& titles, const QList<QStringList>& rows) {
    // Cells are cleaned one at a time as they are measured and written, never all at once: a
    // list of many rows or of very long cells is not held twice.
    QVector<int> widths(titles.size(), 0);
    // A first pass fixes each column's width from the titles and every row, counting wide
    // characters as two; cells beyond the number of titles are never measured or written.
    for (int c = 0; c < titles.size(); ++c)
        widths[c] = displayWidth(terminalText(titles[c]));
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = qMax(widths[c], displayWidth(terminalText(row[c])));
    // Every column but the last is padded to its width plus two blanks: with width 4, a cell "ab"
    // of width 2 gets 4 blanks. Missing cells are written empty and still padded.
    auto line = [&](const QStringList& cells) {
        for (int c = 0; c < widths.size(); ++c) {
            const QString cell = c < cells.size() ? terminalText(cells[c]) : QString();
            writeText(ctx.out, cell);
            // Blanks in pieces too: next to a cell of millions of characters they are as many.
            for (qint64 pad = qint64(widths[c]) - displayWidth(cell) + 2;
                 c + 1 < widths.size() && pad > 0; pad -= 4096)
                ctx.out << QString(int(qMin<qint64>(pad, 4096)), QLatin1Char(' '));
        }
        ctx.out << "\n";
    };
    line(titles);
    for (const QStringList& row : rows)
        line(row);
    ctx.out.flush();
}

int usageError(Context& ctx, const QString& message) {
    ctx.err << "tallyscope-cli: " << terminalText(message) << "\n";
    ctx.err.flush();
    // Returns the UsageError code, so callers can return this call's result straight away.
    return UsageError;
}

// An unknown command name falls back to the name itself; otherwise the form whose subcommand
// matches is shown, or every form when none matches.
int commandUsageError(Context& ctx, const QString& commandName, const QString& subcommand) {
    const CommandInfo* c = findCommand(commandName);
    QString usage = commandName;
    if (c) {
        usage = c->usage();
        for (const CommandForm& f : c->forms)
            if (!subcommand.isEmpty() && f.subcommand == subcommand)
                usage = c->usage(f);
    }
    return usageError(ctx,
                      QStringLiteral("用法：tallyscope-cli ") + usage +
                          QStringLiteral("（详见 tallyscope-cli %1 --help）").arg(commandName));
}

int commandUsageError(Context& ctx, const QString& commandName, const QString& subcommand,
                      const QString& problem) {
    // The problem line is printed first and its return value dropped; the usage line follows, and
    // its code is returned.
    usageError(ctx, problem);
    return commandUsageError(ctx, commandName, subcommand);
}

int runCommand(Context& ctx, const CommandInfo& command, const QStringList& args) {
    const CommandForm* form = nullptr;
    QStringList words = args;
    // A single form without a subcommand takes every word; otherwise the first word must name a
    // form, and an empty or unknown word is a usage error listing the alternatives.
    if (command.forms.size() == 1 && command.forms[0].subcommand.isEmpty()) {
        form = &command.forms[0];
    } else {
        const QString sub = args.value(0);
        QStringList subcommands;
        for (const CommandForm& f : command.forms) {
            subcommands << f.subcommand;
            if (f.subcommand == sub)
                form = &f;
        }
        if (!form)
            return commandUsageError(
                ctx, command.name, {},
                sub.isEmpty()
                    ? QStringLiteral("%1 需要 %2").arg(command.name, AlternativesText(subcommands))
                    : QStringLiteral("未知的 %1 子命令 %2").arg(command.name, sub));
        // The subcommand word is removed so ParseArgs sees only options and positional words.
        words.removeFirst();
    }
    ParsedArgs parsed;
    const QString who =
        form->subcommand.isEmpty() ? command.name : command.name + u' ' + form->subcommand;
    // ParseArgs reports a problem as non-empty text; an empty string means parsed is filled.
    if (const QString problem = ParseArgs(form->options, who, words, &parsed); !problem.isEmpty())
        return commandUsageError(ctx, command.name, form->subcommand, problem);
    // A form that declares no arguments takes none.
    if (form->arguments.isEmpty() && !parsed.positional.isEmpty())
        return commandUsageError(ctx, command.name, form->subcommand,
                                 QStringLiteral("%1 不带参数：%2").arg(who, parsed.positional[0]));
    return form->fn(ctx, parsed);
}

int failure(Context& ctx, const QString& message) {
    // Messages quote page text (the names that exist), so they are cleaned like table cells.
    ctx.err << "tallyscope-cli: " << terminalText(message) << "\n";
    ctx.err.flush();
    return Failure;
}

// The full ISO date-time with milliseconds is tried first; only if that fails is the text read as
// a bare date, taken at the start of that day. When neither parses, the result is invalid.
QDateTime parseSince(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid())
            t = d.startOfDay();
    }
    return t;
}

QList<Option> BandOptions() {
    return {Option::number("--unit-below", "X", "报警条件：最低单价小于 X").mandatory(),
            Option::number("--unit-above", "X", "报警条件：最低单价大于 X").byDefault("0"),
            Option::number("--price-below", "X", "报警条件：最低金额小于 X").byDefault("10000"),
            Option::number("--price-above", "X", "报警条件：最低金额大于 X").byDefault("0")};
}

MonitorBandTexts BandTexts(const ParsedArgs& args) {
    MonitorBandTexts bands;
    // Only options that are present overwrite their field, trimmed of surrounding blanks; the
    // others keep the value MonitorBandTexts starts with.
    for (auto [name, band] :
         {std::pair{"--unit-below", &bands.unitBelow}, std::pair{"--unit-above", &bands.unitAbove},
          std::pair{"--price-below", &bands.priceBelow},
          std::pair{"--price-above", &bands.priceAbove}})
        if (args.has(QLatin1String(name)))
            *band = args.text(QLatin1String(name)).trimmed();
    return bands;
}

Option PageDelayOption() {
    return Option::integer("--page-delay", "MS", "读完成交列表的一页后等待的毫秒数", 0)
        .byDefault("1000");
}

Option GameDelayOption() {
    return Option::integer("--game-delay", "MS", "两个游戏之间等待的毫秒数", 0).byDefault("2000");
}

Option SinceOption() {
    return Option::text("--since", "DATE",
                        "只列此后的记录：日期（如 2026-12-01，本地时间）或 ISO 8601 时间", "日期");
}

// Without --since the result is a null QDateTime and Success; a given but unparseable value is a
// usage error naming the text.
int takeSince(Context& ctx, const QString& command, const ParsedArgs& args, QDateTime* since) {
    const QString text = args.text(QStringLiteral("--since"));
    *since = args.has(QStringLiteral("--since")) ? parseSince(text) : QDateTime();
    if (args.has(QStringLiteral("--since")) && !since->isValid())
        return commandUsageError(
            ctx, command, {},
            QStringLiteral("--since 需要一个日期（如 2026-12-01）：%1").arg(text));
    return Success;
}

int openHistoryForReading(Context& ctx, HistoryStore& store) {
    // An empty history path means history is off, which is a usage error here rather than a
    // failure.
    if (ctx.historyPath.isEmpty())
        return usageError(ctx, QStringLiteral("没有历史记录可读（--no-history）"));
    QString error;
    const bool opened = store.open(&error);
    // A damaged file moved aside leaves a new, empty store: say so before any answer from it.
    if (!store.openNotice().isEmpty()) {
        ctx.err << "tallyscope-cli: " << terminalText(store.openNotice()) << "\n";
        ctx.err.flush();
    }
    if (!opened)
        return failure(ctx, QStringLiteral("历史记录无法打开：%1").arg(error));
    return Success;
}

void recordHistory(Context& ctx, const HistorySnapshot& snapshot) {
    recordHistory(ctx, QVector<HistorySnapshot>{snapshot});
}

void recordHistory(Context& ctx, const QVector<HistorySnapshot>& snapshots) {
    if (ctx.historyPath.isEmpty())
        return;
    // One writer serves all snapshots, and each distinct message is printed once even if several
    // writes return it.
    HistoryWriter writer(ctx.historyPath);
    QStringList told;
    for (const HistorySnapshot& snapshot : snapshots) {
        const HistoryWrite w = writer.write(snapshot);
        if (w.message.isEmpty() || told.contains(w.message))
            continue;
        told << w.message;
        ctx.err << "tallyscope-cli: " << terminalText(w.message) << "\n";
    }
    ctx.err.flush();
}

namespace {
std::atomic_bool g_interrupted{false};
// The handler does nothing but store to an atomic flag; long-running commands are expected to poll
// InterruptFlag.
extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}
} // namespace

std::atomic_bool& InterruptFlag() {
    return g_interrupted;
}

// The flag is cleared on entry so an earlier interrupt does not stop a new command; the previous
// SIGINT action is saved and the destructor puts it back.
InterruptGuard::InterruptGuard() {
    g_interrupted.store(false);
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previous);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &m_previous, nullptr);
}

DeliveryResult deliverAndWait(const Channel& channel, const OutgoingMessage& message) {
    ChannelDelivery delivery;
    QEventLoop loop;
    DeliveryResult result;
    // Blocks in a local event loop until the delivery emits finished; the lambda copies the result
    // and ends the loop, so the connection is made before send.
    QObject::connect(&delivery, &ChannelDelivery::finished, &loop, [&](const DeliveryResult& r) {
        result = r;
        loop.quit();
    });
    delivery.send(channel, message);
    loop.exec();
    return result;
}

} // namespace ts::cli
