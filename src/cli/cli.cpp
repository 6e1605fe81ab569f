#include "cli/cli.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ts::cli {

namespace {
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
    int w = 0;
    for (char32_t c : text.toUcs4())
        w += charWidth(c);
    return w;
}
} // namespace

QString CommandInfo::usage() const {
    return arguments.isEmpty() ? name : name + u' ' + arguments;
}

CliCommand::CliCommand(const char* name, const char* arguments, const char* description,
                       std::initializer_list<const char*> valueOptions, CommandFn fn) {
    QStringList options;
    for (const char* o : valueOptions)
        options << QString::fromUtf8(o);
    registry().append({QString::fromUtf8(name), QString::fromUtf8(arguments),
                       QString::fromUtf8(description), options, fn});
}

const QList<CommandInfo>& commands() {
    return registry();
}

const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

QString terminalText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out += isControl(c.unicode()) ? QChar(QChar::ReplacementCharacter) : c;
    return out;
}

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
    return terminalSafeJson(doc.toJson(QJsonDocument::Compact));
}
} // namespace

void printJson(Context& ctx, const QJsonObject& object) {
    ctx.out << compactJson(QJsonDocument(object)) << "\n"; // QTextStream reads it as UTF-8
    ctx.out.flush();
}

QJsonObject jsonSummary(const QMap<QString, QString>& captions) {
    QJsonObject summary;
    for (auto it = captions.begin(); it != captions.end(); ++it)
        summary.insert(it.key(), it.value());
    return summary;
}

void printJsonWithRows(Context& ctx, const QJsonObject& before, const QVector<QStringList>& rows,
                       const QJsonObject& rest) {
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
    auto cleaned = [](const QStringList& cells) {
        QStringList out;
        for (const QString& cell : cells)
            out << terminalText(cell);
        return out;
    };
    const QStringList head = cleaned(titles);
    QList<QStringList> body;
    for (const QStringList& row : rows)
        body << cleaned(row);

    QVector<int> widths(head.size(), 0);
    for (int c = 0; c < head.size(); ++c)
        widths[c] = displayWidth(head[c]);
    for (const QStringList& row : body)
        for (int c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = qMax(widths[c], displayWidth(row[c]));
    auto line = [&](const QStringList& cells) {
        QString s;
        for (int c = 0; c < widths.size(); ++c) {
            const QString cell = c < cells.size() ? cells[c] : QString();
            s += cell;
            if (c + 1 < widths.size())
                s += QString(widths[c] - displayWidth(cell) + 2, QLatin1Char(' '));
        }
        ctx.out << s << "\n";
    };
    line(head);
    for (const QStringList& row : body)
        line(row);
    ctx.out.flush();
}

int usageError(Context& ctx, const QString& message) {
    ctx.err << "tallyscope-cli: " << terminalText(message) << "\n";
    ctx.err.flush();
    return UsageError;
}

int commandUsageError(Context& ctx, const QString& commandName) {
    const CommandInfo* c = findCommand(commandName);
    return usageError(ctx,
                      QStringLiteral("用法：tallyscope-cli ") + (c ? c->usage() : commandName) +
                          QStringLiteral("（详见 tallyscope-cli %1 --help）").arg(commandName));
}

int failure(Context& ctx, const QString& message) {
    // Messages quote page text (the names that exist), so they are cleaned like table cells.
    ctx.err << "tallyscope-cli: " << terminalText(message) << "\n";
    ctx.err.flush();
    return Failure;
}

void recordHistory(Context& ctx, const HistorySnapshot& snapshot) {
    if (ctx.historyPath.isEmpty())
        return;
    HistoryStore store(ctx.historyPath);
    HistorySnapshot s = snapshot;
    QString error;
    const bool ok = store.open(&error) && store.record(s, &error);
    if (!store.openNotice().isEmpty())
        ctx.err << "tallyscope-cli: " << terminalText(store.openNotice()) << "\n";
    if (!ok)
        ctx.err << "tallyscope-cli: " << terminalText(HistoryFailureMessage(error)) << "\n";
    ctx.err.flush();
}

} // namespace ts::cli
