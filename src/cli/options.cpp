/*
 * Declares command options with small builders that return changed copies. ParseArgs matches a
 * command's words against those declarations, checks each value with Option::check and stores
 * name/value pairs in ParsedArgs in the order given. The ParsedArgs accessors scan that list. The
 * same Option fields also produce the usage line, the --help lines and the error messages, so a
 * limit shown to the user is built from the same min and max that check enforces.
 */
#include "cli/options.h"

#include <cmath>

namespace ts::cli {

namespace {

// Integer bounds equal to the int limits count as no bound, so ValueText prints no limit on that
// side. Number options use infinity for the same purpose.
constexpr double kIntMin = std::numeric_limits<int>::min();
constexpr double kIntMax = std::numeric_limits<int>::max();

// Uses 15 significant digits in 'g' form, so 0.01 prints as "0.01" and 86400 as "86400", with no
// trailing zeros.
QString LimitText(double v) {
    return QString::number(v, 'g', 15);
}

// What the value is, without "一个": "文件名", "不小于 0 的整数", "0.01 到 86400 之间的数".
QString ValueText(const Option& o) {
    // Both bound flags are worked out before the switch, but only the Integer and Number cases
    // fall through to use them.
    const bool integer = o.kind == Option::Kind::Integer;
    const QString what = integer ? QStringLiteral("整数") : QStringLiteral("数");
    const bool low = integer ? o.min > kIntMin : std::isfinite(o.min);
    const bool high = integer ? o.max < kIntMax : std::isfinite(o.max);
    switch (o.kind) {
    case Option::Kind::Flag:
        return {};
    case Option::Kind::Text:
        return o.noun;
    case Option::Kind::Choice:
        return AlternativesText(o.choices);
    case Option::Kind::Integer:
    case Option::Kind::Number:
        break;
    }
    // The lower bound reads "大于" for numberAbove options and "不小于" otherwise.
    const QString lowText =
        (o.minExclusive ? QStringLiteral("大于 %1") : QStringLiteral("不小于 %1"))
            .arg(LimitText(o.min));
    // With both bounds set, an inclusive range reads like "0.01 到 86400 之间的数". An exclusive lower
    // bound cannot use that form, so it reads "大于 0、不大于 5 的数".
    if (low && high)
        return o.minExclusive
                   ? QStringLiteral("%1、不大于 %2 的%3").arg(lowText, LimitText(o.max), what)
                   : QStringLiteral("%1 到 %2 之间的%3")
                         .arg(LimitText(o.min), LimitText(o.max), what);
    if (low)
        return QStringLiteral("%1 的%2").arg(lowText, what);
    if (high)
        return QStringLiteral("不大于 %1 的%2").arg(LimitText(o.max), what);
    // With no bound on either side, only "整数" or "数" remains.
    return what;
}

// Converts the UTF-8 literals. Every field not set here keeps the default of Option.
Option Make(Option::Kind kind, const char* name, const char* placeholder, const char* help) {
    Option o;
    o.kind = kind;
    o.name = QString::fromUtf8(name);
    o.placeholder = QString::fromUtf8(placeholder);
    o.help = QString::fromUtf8(help);
    return o;
}

// Bounds are stored as double for both kinds; an int bound converts to it exactly.
Option Ranged(Option::Kind kind, const char* name, const char* placeholder, const char* help,
              double min, double max) {
    Option o = Make(kind, name, placeholder, help);
    o.min = min;
    o.max = max;
    return o;
}

// Columns of a line for --help: the option names are ASCII, the help after them is not.
constexpr qsizetype kHelpColumn = 26;

} // namespace

Option Option::flag(const char* name, const char* help) {
    return Make(Kind::Flag, name, "", help);
}

Option Option::text(const char* name, const char* placeholder, const char* help, const char* noun) {
    Option o = Make(Kind::Text, name, placeholder, help);
    o.noun = QString::fromUtf8(noun);
    return o;
}

Option Option::integer(const char* name, const char* placeholder, const char* help, int min,
                       int max) {
    return Ranged(Kind::Integer, name, placeholder, help, min, max);
}

Option Option::number(const char* name, const char* placeholder, const char* help, double min,
                      double max) {
    return Ranged(Kind::Number, name, placeholder, help, min, max);
}

// Calls number() without max, so max takes number()'s default argument. minExclusive then makes
// check require n > min.
Option Option::numberAbove(const char* name, const char* placeholder, const char* help,
                           double min) {
    Option o = number(name, placeholder, help, min);
    o.minExclusive = true;
    return o;
}

Option Option::choice(const char* name, const char* placeholder, const char* help,
                      const QStringList& choices) {
    Option o = Make(Kind::Choice, name, placeholder, help);
    o.choices = choices;
    return o;
}

// repeated, mandatory and byDefault each return a changed copy, so they chain after a builder, as
// in Option::text(...).mandatory().
Option Option::repeated() const {
    Option o = *this;
    o.repeatable = true;
    return o;
}

Option Option::mandatory() const {
    Option o = *this;
    o.required = true;
    return o;
}

Option Option::byDefault(const QString& value) const {
    Option o = *this;
    o.fallback = value;
    return o;
}

// For a choice this gives "只能是 a、b 或 c". For an inclusive two-sided range it gives "需要 1 到 8
// 之间的整数", found by looking for " 到 " in ValueText. Everything else gets "需要一个" in front, as in
// "需要一个不小于 0 的整数".
QString Option::requirement() const {
    if (kind == Kind::Choice)
        return QStringLiteral("只能是 ") + ValueText(*this);
    // "需要 1 到 8 之间的整数", "需要一个不小于 0 的整数"
    const bool range = (kind == Kind::Integer || kind == Kind::Number) && !minExclusive &&
                       ValueText(*this).contains(QStringLiteral(" 到 "));
    return (range ? QStringLiteral("需要 ") : QStringLiteral("需要一个")) + ValueText(*this);
}

// An empty result means the value is acceptable. Flag and Text values are never checked. A failure
// message has the form "<name> <requirement>：<value>".
QString Option::check(const QString& value) const {
    bool ok = true;
    switch (kind) {
    case Kind::Flag:
    case Kind::Text:
        return {};
    case Kind::Choice:
        ok = choices.contains(value);
        break;
    case Kind::Integer: {
        // toInt fails on text that is not a whole number or does not fit in an int. The bounds are
        // then compared against the double min and max.
        const int n = value.trimmed().toInt(&ok);
        ok = ok && n >= min && n <= max;
        break;
    }
    case Kind::Number: {
        const double n = value.trimmed().toDouble(&ok);
        ok = ok && std::isfinite(n) && (minExclusive ? n > min : n >= min) && n <= max;
        break;
    }
    }
    return ok ? QString() : QStringLiteral("%1 %2：%3").arg(name, requirement(), value);
}

// A required option prints as "--from FILE_OR_URI". An optional one is wrapped as "[--x N]", and a
// repeatable one gets "..." appended.
QString Option::usage() const {
    QString text = takesValue() ? name + u' ' + placeholder : name;
    if (!required)
        text = u'[' + text + u']';
    return repeatable ? text + QStringLiteral("...") : text;
}

// The accessors scan the stored pairs in order. text() returns the last value given, and an empty
// string when the option is absent.
bool ParsedArgs::has(const QString& name) const {
    for (const auto& [option, value] : m_values)
        if (option == name)
            return true;
    return false;
}

QString ParsedArgs::text(const QString& name) const {
    QString last;
    for (const auto& [option, value] : m_values)
        if (option == name)
            last = value;
    return last;
}

QStringList ParsedArgs::all(const QString& name) const {
    QStringList values;
    for (const auto& [option, value] : m_values)
        if (option == name)
            values << value;
    return values;
}

int ParsedArgs::integer(const QString& name, int fallback) const {
    return has(name) ? text(name).trimmed().toInt() : fallback;
}

double ParsedArgs::number(const QString& name, double fallback) const {
    return has(name) ? text(name).trimmed().toDouble() : fallback;
}

// Appends, so the order of the words and any repeats are kept, which all() needs.
void ParsedArgs::add(const QString& name, const QString& value) {
    m_values.append({name, value});
}

// Returns the first problem as a message, or an empty string on success; out may already hold some
// pairs when it fails. Only words starting with "--" are options, and either "--name=value" or
// "--name value" is accepted.
QString ParseArgs(const QList<Option>& options, const QString& command, const QStringList& words,
                  ParsedArgs* out) {
    const auto find = [&options](const QString& name) -> const Option* {
        for (const Option& o : options)
            if (o.name == name)
                return &o;
        return nullptr;
    };
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // Any other word, including one with a single dash, becomes positional; each command
        // decides whether it allows those.
        if (!w.startsWith(QLatin1String("--"))) {
            out->positional << w;
            continue;
        }
        const qsizetype eq = w.indexOf(u'=');
        const QString name = eq < 0 ? w : w.left(eq);
        const Option* option = find(name);
        if (!option)
            return QStringLiteral("未知的选项 %1").arg(name);
        QString value;
        if (!option->takesValue()) {
            if (eq >= 0)
                return QStringLiteral("%1 不带值").arg(name);
        } else if (eq >= 0) {
            value = w.mid(eq + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken as the value even when it starts with "--", so "--keyword
            // --json" gives --keyword the value "--json".
            value = words[++i];
        } else {
            return name + u' ' + option->requirement();
        }
        if (const QString problem = option->check(value); !problem.isEmpty())
            return problem;
        // A repeat of a non-repeatable option is rejected only after its value has passed check.
        if (!option->repeatable && out->has(name))
            return QStringLiteral("%1 只能给一次").arg(name);
        out->add(name, value);
    }
    // Required options are checked only after every word has been read, so their order on the
    // command line does not matter.
    for (const Option& o : options)
        if (o.required && !out->has(o.name))
            return QStringLiteral("%1 需要 %2").arg(command, o.name);
    return {};
}

QString OptionsUsage(const QList<Option>& options) {
    QStringList parts;
    for (const Option& o : options)
        parts << o.usage();
    return parts.join(u' ');
}

QStringList OptionsHelp(const QList<Option>& options) {
    QStringList lines;
    for (const Option& o : options) {
        QString head =
            QStringLiteral("  ") + (o.takesValue() ? o.name + u' ' + o.placeholder : o.name);
        // Pads the head so the help starts at column 26, or adds two spaces when it is too long.
        // For example, "  --from FILE_OR_URI" has 20 characters, and 20 + 2 ≤ 26, so 6 spaces are
        // added.
        head += head.size() + 2 <= kHelpColumn ? QString(kHelpColumn - head.size(), u' ')
                                               : QStringLiteral("  ");
        QStringList notes;
        // The notes, such as the value range or choices, the default, "必须给出" and "可给多次", are
        // joined with "；" inside "（…）" after the help text.
        if (o.kind == Option::Kind::Integer || o.kind == Option::Kind::Number ||
            o.kind == Option::Kind::Choice)
            notes << ValueText(o);
        if (!o.fallback.isEmpty())
            notes << QStringLiteral("默认 %1").arg(o.fallback);
        if (o.required)
            notes << QStringLiteral("必须给出");
        if (o.repeatable)
            notes << QStringLiteral("可给多次");
        lines << head + o.help +
                     (notes.isEmpty()
                          ? QString()
                          : QStringLiteral("（%1）").arg(notes.join(QStringLiteral("；"))));
    }
    return lines;
}

// No words give "" and one word gives that word. ["a","b","c"] gives "a、b 或 c".
QString AlternativesText(const QStringList& words) {
    if (words.size() < 2)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QStringLiteral("、")) + QStringLiteral(" 或 ") +
           words.last();
}

} // namespace ts::cli
