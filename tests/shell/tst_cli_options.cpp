// The command-line option parser: values in both forms, limits, repeats, flags, mandatory
// options, and the usage and help texts made from the same declaration.

#include "cli/options.h"

#include <QtTest>

using namespace ts::cli;

namespace {

// Builds, once, the option list that every test parses against; its order matters, because the
// help checks below pick lines by index (help[5] is --unit-below, the sixth declared).
const QList<Option>& Declared() {
    static const QList<Option> options = {
        Option::text("--export", "FILE", "另存为表格", "文件名"),
        Option::integer("--limit", "N", "只查前 N 个", 0),
        Option::integer("--concurrency", "K", "同时最多 K 个请求", 1, 8).byDefault("2"),
        Option::numberAbove("--buy", "N", "买入至少 N 个单位", 0),
        Option::number("--interval", "SECONDS", "间隔", 0.01, 86400),
        Option::number("--unit-below", "X", "单价小于 X").mandatory(),
        Option::choice("--kind", "trades|orders|polls", "种类", {"trades", "orders", "polls"}),
        Option::text("--notify", "CHANNEL", "通知渠道").repeated(),
        Option::flag("--once", "只报警一次"),
    };
    return options;
}

} // namespace

// Each case calls ParseArgs with the command name "watch". An empty returned string means success;
// otherwise the string is the message, which for a missing mandatory option names that command.
class TestCliOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accepted_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("positional");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("values"); // the option's values after parsing, joined by "|"

        // Every row starts with --unit-below 5 because that option is mandatory; without it each
        // row would fail on the missing option rather than on what it tests.
        const QStringList base = {"--unit-below", "5"};
        QTest::newRow("value after the option") << base + QStringList{"a", "--export", "x.csv", "b"}
                                                << QStringList{"a", "b"} << "--export"
                                                << "x.csv";
        QTest::newRow("value after =")
            << base + QStringList{"--export=x.csv"} << QStringList{} << "--export"
            << "x.csv";
        QTest::newRow("empty value after =")
            << base + QStringList{"--export="} << QStringList{} << "--export"
            << "";
        // After a value-taking option, the next word is taken as its value even when it looks like
        // an option, so --once is not parsed as the flag here.
        QTest::newRow("the next word is the value, whatever it is")
            << base + QStringList{"--export", "--once"} << QStringList{} << "--export"
            << "--once";
        QTest::newRow("= inside the value")
            << base + QStringList{"--export=a=b.csv"} << QStringList{} << "--export"
            << "a=b.csv";
        QTest::newRow("repeatable, in order")
            << base + QStringList{"--notify", "a", "--notify=b"} << QStringList{} << "--notify"
            << "a|b";
        // A flag carries no value, so its values joined give an empty string, while the word after
        // it stays positional.
        QTest::newRow("flag") << base + QStringList{"--once", "n"} << QStringList{"n"} << "--once"
                              << "";
        // Both ends of a range are inclusive: 8 is the top of --concurrency's 1 to 8, and 0 is
        // --limit's lower bound.
        QTest::newRow("integer at its limits")
            << base + QStringList{"--concurrency", "8", "--limit=0"} << QStringList{}
            << "--concurrency"
            << "8";
        // The stored value keeps its blanks; only the numeric readers trim, as
        // readsNumbersAndFallbacks shows with " 7 " read as 7.
        QTest::newRow("number with blanks around it")
            << base + QStringList{"--interval", " 0.01 "} << QStringList{} << "--interval"
            << " 0.01 ";
        QTest::newRow("choice") << base + QStringList{"--kind=polls"} << QStringList{} << "--kind"
                                << "polls";
        // Only words that start with two dashes count as options, so "-5" lands among the
        // positional arguments and --unit-below keeps 5.
        QTest::newRow("a single dash is a positional argument")
            << base + QStringList{"-5"} << QStringList{"-5"} << "--unit-below"
            << "5";
    }
    void accepted() {
        QFETCH(QStringList, words);
        QFETCH(QStringList, positional);
        QFETCH(QString, option);
        QFETCH(QString, values);
        ParsedArgs parsed;
        QCOMPARE(ParseArgs(Declared(), QStringLiteral("watch"), words, &parsed), QString());
        QCOMPARE(parsed.positional, positional);
        QVERIFY(parsed.has(option));
        // all() returns the values in the order given, which the "a|b" row for the repeatable
        // --notify depends on.
        QCOMPARE(parsed.all(option).join(u'|'), values);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("problem");

        const QStringList base = {"--unit-below", "5"};
        QTest::newRow("unknown option") << base + QStringList{"--loud"} << "未知的选项 --loud";
        QTest::newRow("unknown option with a value")
            << base + QStringList{"--loud=yes"} << "未知的选项 --loud";
        QTest::newRow("missing text value")
            << base + QStringList{"--export"} << "--export 需要一个文件名";
        QTest::newRow("missing number value")
            << base + QStringList{"--concurrency"} << "--concurrency 需要 1 到 8 之间的整数";
        QTest::newRow("integer above its limit") << base + QStringList{"--concurrency", "9"}
                                                 << "--concurrency 需要 1 到 8 之间的整数：9";
        QTest::newRow("integer below its limit")
            << base + QStringList{"--limit=-1"} << "--limit 需要一个不小于 0 的整数：-1";
        QTest::newRow("not an integer")
            << base + QStringList{"--limit", "2.5"} << "--limit 需要一个不小于 0 的整数：2.5";
        QTest::newRow("integer beyond int") << base + QStringList{"--limit", "99999999999"}
                                            << "--limit 需要一个不小于 0 的整数：99999999999";
        // numberAbove's limit is exclusive: 0 is refused for "above 0", while integer's 0 lower
        // bound is met by --limit=0.
        QTest::newRow("number not above its exclusive limit")
            << base + QStringList{"--buy", "0"} << "--buy 需要一个大于 0 的数：0";
        QTest::newRow("infinite number")
            << base + QStringList{"--buy", "inf"} << "--buy 需要一个大于 0 的数：inf";
        // This row has no base, since --unit-below is itself the option under test; nan is refused
        // even for a number declared without limits.
        QTest::newRow("not a number, no limits")
            << QStringList{"--unit-below", "nan"} << "--unit-below 需要一个数：nan";
        QTest::newRow("number out of its range") << base + QStringList{"--interval", "0.001"}
                                                 << "--interval 需要 0.01 到 86400 之间的数：0.001";
        QTest::newRow("choice not among them") << base + QStringList{"--kind", "newgames"}
                                               << "--kind 只能是 trades、orders 或 polls：newgames";
        QTest::newRow("flag with a value") << base + QStringList{"--once=yes"} << "--once 不带值";
        QTest::newRow("given twice")
            << base + QStringList{"--export", "a.csv", "--export=b.csv"} << "--export 只能给一次";
        QTest::newRow("flag given twice")
            << base + QStringList{"--once", "--once"} << "--once 只能给一次";
        // With only a positional word and no options, the mandatory check reports the command name
        // and the missing option.
        QTest::newRow("mandatory option missing") << QStringList{"a"} << "watch 需要 --unit-below";
    }
    void refused() {
        QFETCH(QStringList, words);
        QFETCH(QString, problem);
        ParsedArgs parsed;
        QCOMPARE(ParseArgs(Declared(), QStringLiteral("watch"), words, &parsed), problem);
    }

    void readsNumbersAndFallbacks() {
        ParsedArgs parsed;
        QCOMPARE(ParseArgs(Declared(), "watch",
                           {"--unit-below", "5", "--limit", " 7 ", "--interval=2.5"}, &parsed),
                 QString());
        QCOMPARE(parsed.integer("--limit", -1), 7);
        // The declared default and the fallback passed here are both 2, so this row cannot show
        // which of the two the 2 came from.
        QCOMPARE(parsed.integer("--concurrency", 2), 2);
        QCOMPARE(parsed.number("--interval", 10), 2.5);
        // --buy was not given, so number() returns the caller's fallback of -1.
        QCOMPARE(parsed.number("--buy", -1), -1.0);
        QVERIFY(!parsed.has("--export"));
        QCOMPARE(parsed.text("--export"), QString());
    }

    void usageAndHelpComeFromTheDeclaration() {
        // Optional options appear in brackets, the mandatory --unit-below bare, and the repeatable
        // --notify is followed by "...".
        QCOMPARE(OptionsUsage(Declared()),
                 QStringLiteral("[--export FILE] [--limit N] [--concurrency K] [--buy N] "
                                "[--interval SECONDS] --unit-below X [--kind trades|orders|polls] "
                                "[--notify CHANNEL]... [--once]"));
        const QStringList help = OptionsHelp(Declared());
        // There is one help line per declared option, flags included, so there are nine lines.
        QCOMPARE(help.size(), Declared().size());
        // Names are padded so that descriptions start at column 26: two leading blanks plus
        // "--export FILE" (13 characters) is 15, followed by 11 blanks.
        QCOMPARE(help[0], QStringLiteral("  --export FILE           另存为表格"));
        QCOMPARE(help[2],
                 QStringLiteral(
                     "  --concurrency K         同时最多 K 个请求（1 到 8 之间的整数；默认 2）"));
        // The bracketed note gives the value's kind and, for a mandatory option, says that it must
        // be given.
        QCOMPARE(help[5], QStringLiteral("  --unit-below X          单价小于 X（数；必须给出）"));
        // "--kind trades|orders|polls" is 26 characters, which with its indent passes column 26,
        // so only two blanks separate it from the description.
        QCOMPARE(help[6],
                 QStringLiteral("  --kind trades|orders|polls  种类（trades、orders 或 polls）"));
        // A repeated option's note says it may be given more than once; this option has no value
        // kind or default to list.
        QCOMPARE(help[7], QStringLiteral("  --notify CHANNEL        通知渠道（可给多次）"));
    }
};

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_cli_options.moc"
