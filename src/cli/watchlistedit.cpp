#include "cli/watchlistedit.h"

namespace ts::cli {

bool SubcommandArgs::has(const QString& option) const {
    if (flags.contains(option))
        return true;
    for (const auto& [name, value] : values)
        if (name == option)
            return true;
    return false;
}

QString SubcommandArgs::value(const QString& option) const {
    QString last;
    for (const auto& [name, value] : values)
        if (name == option)
            last = value;
    return last;
}

QStringList SubcommandArgs::all(const QString& option) const {
    QStringList out;
    for (const auto& [name, value] : values)
        if (name == option)
            out << value;
    return out;
}

QString ParseSubcommandArgs(const QStringList& words, const QStringList& valueOptions,
                            const QStringList& flagOptions, const QStringList& repeatable,
                            SubcommandArgs* out) {
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (!w.startsWith(QLatin1String("--"))) {
            out->names << w;
            continue;
        }
        const qsizetype eq = w.indexOf(u'=');
        const QString name = eq < 0 ? w : w.left(eq);
        if (flagOptions.contains(name)) {
            if (eq >= 0)
                return QStringLiteral("%1 不带值").arg(name);
            if (out->flags.contains(name))
                return QStringLiteral("%1 只能给一次").arg(name);
            out->flags.insert(name);
            continue;
        }
        if (!valueOptions.contains(name))
            return QStringLiteral("未知的选项 %1").arg(name);
        QString value;
        if (eq >= 0) {
            value = w.mid(eq + 1);
        } else {
            if (i + 1 >= words.size())
                return QStringLiteral("%1 需要一个值").arg(name);
            value = words[++i];
        }
        if (!repeatable.contains(name) && out->has(name))
            return QStringLiteral("%1 只能给一次").arg(name);
        out->values.append({name, value});
    }
    return {};
}

bool ReadWatchList(Context& ctx, WatchList* list) {
    const WatchFileRead read = ReadWatchFile(ctx.watchesPath);
    if (!read.ok) {
        failure(ctx, read.error);
        return false;
    }
    *list = read.list;
    return true;
}

int EditWatchList(Context& ctx, const std::function<QString(WatchList&)>& edit,
                  const std::function<void()>& done) {
    const WatchFileEdit r = EditWatchFile(ctx.watchesPath, edit);
    switch (r.outcome) {
    case WatchFileEdit::Outcome::Refused:
        return usageError(ctx, r.message);
    case WatchFileEdit::Outcome::Failed:
        return failure(ctx, r.message);
    case WatchFileEdit::Outcome::Written:
        break;
    }
    done();
    return Success;
}

namespace {
template <typename T>
QString UnknownMessage(const QString& what, const QString& name, const QVector<T>& items) {
    QStringList known;
    for (const T& item : items)
        known << item.name;
    return known.isEmpty() ? QStringLiteral("没有名为 %1 的%2（还没有任何%2）。").arg(name, what)
                           : QStringLiteral("没有名为 %1 的%2（已有：%3）。")
                                 .arg(name, what, known.join(QStringLiteral("、")));
}
} // namespace

QString UnknownChannelMessage(const QString& name, const WatchList& list) {
    return UnknownMessage(QStringLiteral("通知渠道"), name, list.channels);
}

QString UnknownWatchMessage(const QString& name, const WatchList& list) {
    return UnknownMessage(QStringLiteral("监控"), name, list.watches);
}

} // namespace ts::cli
