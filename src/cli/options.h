#pragma once
// A command's options, declared once: the parsing of its words, its usage line, the option list
// of its --help and its usage errors all come from the same declaration.
//
// An option is "--name"; one that takes a value takes the next word whatever it is, or the text
// after "=" ("--name=VALUE"). Words that do not start with "--" are positional arguments, kept
// in order. A number is checked against its limits when parsed, so a command reads it as given.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <limits>

namespace ts::cli {

struct Option {
    enum class Kind {
        Flag,    // no value
        Text,    // any text, the empty one included
        Integer, // a whole number in [min, max]
        Number,  // a finite number in [min, max] (above min when minExclusive)
        Choice,  // one of `choices`
    };

    QString name;        // "--limit"
    QString placeholder; // the value in the usage line ("N"); empty for a flag
    QString help;        // one line for --help
    Kind kind = Kind::Flag;
    QString noun; // Text: what the value is ("文件名"), for "--export 需要一个文件名"
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    bool minExclusive = false;
    QStringList choices;
    QString fallback;        // for --help: the value when not given, if it has one
    bool repeatable = false; // else a second one is a usage error
    bool required = false;

    static Option flag(const char* name, const char* help);
    static Option text(const char* name, const char* placeholder, const char* help,
                       const char* noun = "值");
    // Without limits: any int.
    static Option integer(const char* name, const char* placeholder, const char* help,
                          int min = std::numeric_limits<int>::min(),
                          int max = std::numeric_limits<int>::max());
    // Without limits: any finite number.
    static Option number(const char* name, const char* placeholder, const char* help,
                         double min = -std::numeric_limits<double>::infinity(),
                         double max = std::numeric_limits<double>::infinity());
    // A finite number greater than min.
    static Option numberAbove(const char* name, const char* placeholder, const char* help,
                              double min);
    static Option choice(const char* name, const char* placeholder, const char* help,
                         const QStringList& choices);

    Option repeated() const;  // may be given more than once; every value is kept
    Option mandatory() const; // must be given
    Option byDefault(const QString& value) const; // shown in --help as the default

    bool takesValue() const { return kind != Kind::Flag; }
    // What the value must be, after the option's name: "需要一个不小于 0 的整数",
    // "只能是 trades、orders 或 polls". The message of a missing value; a wrong one adds "：VALUE".
    QString requirement() const;
    // The value's problem, or the empty text.
    QString check(const QString& value) const;
    // "--limit N", "[--limit N]", "[--notify CHANNEL]..."
    QString usage() const;
};

// What the words of a command hold once parsed.
class ParsedArgs {
public:
    QStringList positional;

    bool has(const QString& name) const;
    // The value given (the last one of a repeatable option); the empty text when not given.
    QString text(const QString& name) const;
    QStringList all(const QString& name) const; // every value, in the order given
    // A number option's value (already checked by the parser), or fallback when not given.
    int integer(const QString& name, int fallback) const;
    double number(const QString& name, double fallback) const;

    void add(const QString& name, const QString& value);

private:
    QList<QPair<QString, QString>> m_values; // option, value (a flag: empty); in the order given
};

// Parses words by options. Returns the empty text, or the problem: an unknown option, a missing
// or wrong value, a value given to a flag, an option given twice, a mandatory one missing
// (`command` names who needs it: "watch 需要 --unit-below").
QString ParseArgs(const QList<Option>& options, const QString& command, const QStringList& words,
                  ParsedArgs* out);

// The options of a usage line, in declaration order: "--kind KIND [--url URL] [--once]".
QString OptionsUsage(const QList<Option>& options);
// One line per option for --help: name and value, then the help and the value's limits.
QStringList OptionsHelp(const QList<Option>& options);

// "a、b 或 c"
QString AlternativesText(const QStringList& words);

} // namespace ts::cli
