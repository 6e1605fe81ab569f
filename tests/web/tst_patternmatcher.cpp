/*
 * Checks PatternMatcher, which runs a pattern over a subject and keeps every match for 1-based
 * lookup by match and group. Table rows vary case sensitivity, global matching and the quote
 * marker, and compare the group-1 texts. Other tests cover a rejected pattern clearing earlier
 * results, a second run replacing the first, out-of-range lookups, positions counted in GBK bytes
 * and $-replacement. The rest exercise the work limit: one catastrophic run stops on its own, a
 * linear run over a large page does not, and a shared WorkBudget stops a series of costly runs,
 * while patterns reused per thread keep their own options.
 */
#include "web/patternmatcher.h"
#include "web/workbudget.h"

#include <QElapsedTimer>
#include <QTest>

using namespace ts;

class TstPatternMatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: a run with the given options; `groups` lists group 1 of every match.
    void matchAll_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("global");
        QTest::addColumn<bool>("quoteMarker");
        QTest::addColumn<QStringList>("groups");

        QTest::newRow("no match") << "<b>(.*?)</b>"
                                  << "nothing here" << false << true << false << QStringList{};
        QTest::newRow("all matches in order")
            << "<b>(.*?)</b>"
            << "<b>1</b>x<b>2</b><b>3</b>" << false << true << false << QStringList{"1", "2", "3"};
        QTest::newRow("not global: first only")
            << "<b>(.*?)</b>"
            << "<b>1</b><b>2</b>" << false << false << false << QStringList{"1"};
        // The lazy group cannot cross the line feed, so this row expects no match at all; the next
        // row shows that a carriage return is matched.
        QTest::newRow("lazy group stops at line feed")
            << "<b>(.*?)</b>"
            << "<b>1\n</b>" << false << true << false << QStringList{};
        QTest::newRow("dot matches carriage return")
            << "<b>(.*?)</b>"
            << "<b>1\r</b>" << false << true << false << QStringList{"1\r"};
        // The pattern has two groups and its CRLF is matched literally; only group 1, "a", is
        // compared.
        QTest::newRow("literal CRLF spans lines")
            << "<td>(.*?)</td>\r\n<td>(.*?)</td>"
            << "<td>a</td>\r\n<td>b</td>" << false << true << false << QStringList{"a"};
        QTest::newRow("case ignored")
            << "<td class=x>(.*?)<"
            << "<TD CLASS=X>v<" << false << true << false << QStringList{"v"};
        QTest::newRow("case-sensitive on request")
            << "<td>(.*?)<"
            << "<TD>v<" << true << true << false << QStringList{};
        QTest::newRow("chinese literals")
            << "单价：(.*?)元"
            << "单价：5.5元 单价：6元" << false << true << false << QStringList{"5.5", "6"};
        // With the quote marker on, each #引号 in the pattern stands for a double quote, so the
        // group takes /x; the next row shows the same pattern finding nothing with the option off.
        QTest::newRow("quote marker")
            << "href=#引号(.*?)#引号"
            << "<a href=\"/x\">" << false << true << true << QStringList{"/x"};
        QTest::newRow("quote marker off keeps text")
            << "href=#引号(.*?)#引号"
            << "<a href=\"/x\">" << false << true << false << QStringList{};
        // The dots are not escaped, so the X and Y in the subject take their places.
        QTest::newRow("dot in host name matches any character")
            << "img.dd373.com/(.*?) "
            << "imgXdd373Ycom/ok " << false << true << false << QStringList{"ok"};
    }
    void matchAll() {
        QFETCH(QString, pattern);
        QFETCH(QString, subject);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, global);
        QFETCH(bool, quoteMarker);
        QFETCH(QStringList, groups);
        PatternMatcher m;
        // The arguments after the subject are case sensitivity, a flag held true in every row,
        // global, and quote marker. MatchAll returns true whenever the pattern is accepted, also
        // when nothing matches.
        QVERIFY(m.MatchAll(pattern, subject, caseSensitive, true, global, quoteMarker));
        QCOMPARE(m.MatchCount(), groups.size());
        QStringList got;
        // Match and group indices start at 1 and end at MatchCount.
        for (int i = 1; i <= m.MatchCount(); ++i)
            got << m.GroupText(i, 1);
        QCOMPARE(got, groups);
        QVERIFY(!m.LimitHit());
    }

    void rejectedPattern() {
        PatternMatcher m;
        QVERIFY(m.MatchAll("<b>(.*?)</b>", "<b>1</b>"));
        // The missing parenthesis makes the pattern fail; the failed run also drops the one match
        // of the previous run, so every lookup below answers as if nothing had run.
        QVERIFY(!m.MatchAll("<b>(.*?</b>", "<b>1</b>"));
        QCOMPARE(m.MatchCount(), 0);
        QCOMPARE(m.GroupText(1, 1), QString());
        QCOMPARE(m.GroupCount(), 0);
    }

    void secondRunReplacesFirst() {
        PatternMatcher m;
        QVERIFY(m.MatchAll("(a)", "aaa"));
        QCOMPARE(m.MatchCount(), 3);
        // (c)? never takes part, yet GroupCount still reports the pattern's two groups; MatchCount
        // falls from 3 to 1 because the new run replaces the old results.
        QVERIFY(m.MatchAll("(b)(c)?", "xb"));
        QCOMPARE(m.MatchCount(), 1);
        QCOMPARE(m.GroupCount(), 2);
        QCOMPARE(m.MatchText(1), QString("b"));
    }

    void outOfRange_data() {
        QTest::addColumn<int>("match");
        QTest::addColumn<int>("group");
        QTest::newRow("match 0") << 0 << 1;
        QTest::newRow("match past count") << 3 << 1;
        QTest::newRow("group 0") << 1 << 0;
        QTest::newRow("group past count") << 1 << 3;
        QTest::newRow("group took no part") << 1 << 2;
    }
    void outOfRange() {
        QFETCH(int, match);
        QFETCH(int, group);
        PatternMatcher m;
        // Two matches of "<b>", each with group 1 "b" and group 2 unset; every data row misses in
        // one of these ways.
        QVERIFY(m.MatchAll("<(b)(x)?>", "<b><b>"));
        QCOMPARE(m.MatchCount(), 2);
        // Preset to 7 so the check shows that GroupText overwrites the position with -2 in every
        // missed case, including a group that took no part.
        int position = 7;
        QCOMPARE(m.GroupText(match, group, &position), QString());
        QCOMPARE(position, -2);
    }

    void noRunYet() {
        PatternMatcher m;
        QCOMPARE(m.MatchCount(), 0);
        QCOMPARE(m.PatternText(), QString());
        QCOMPARE(m.MatchText(1), QString());
        QCOMPARE(m.GroupCount(), 0);
    }

    void positionsCountGbkBytes() {
        PatternMatcher m;
        QVERIFY(m.MatchAll("价(格)", "金币ab价格"));
        int matchPos = 0, groupPos = 0;
        QCOMPARE(m.MatchText(1, &matchPos), QString("价格"));
        QCOMPARE(m.GroupText(1, 1, &groupPos), QString("格"));
        QCOMPARE(matchPos, 6); // two Chinese characters of two bytes, then "ab"
        // The group starts after the two bytes of 价: 6 + 2 = 8.
        QCOMPARE(groupPos, 8);
    }

    void replaceAll_data() {
        // On "ab-cd" the pattern matches "ab" and "cd"; $1 and $2 are the groups, $& is the whole
        // match and $$ a literal dollar, and without global only "ab" is replaced.
        QTest::addColumn<bool>("global");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("groups swapped") << true << "$2$1"
                                        << "ba-dc";
        QTest::newRow("whole match and dollar") << true << "[$&]$$"
                                                << "[ab]$-[cd]$";
        QTest::newRow("first only") << false << "X"
                                    << "X-cd";
    }
    void replaceAll() {
        QFETCH(bool, global);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        PatternMatcher m;
        QVERIFY(m.MatchAll("(\\w)(\\w)", "ab-cd", false, true, global));
        // PatternText keeps the pattern as given.
        QCOMPARE(m.PatternText(), QString("(\\w)(\\w)"));
        QCOMPARE(m.ReplaceAll(replacement), expected);
    }

    void pathologicalPatternIsBounded() {
        // Nested quantifiers over a long run without the closing literal backtrack
        // exponentially; the work limit ends the run promptly with no matches.
        const QString subject = QString(200000, u'a');
        PatternMatcher m;
        QElapsedTimer timer;
        timer.start();
        // MatchAll still returns true when the limit stops it; LimitHit tells such a run from one
        // that simply found nothing.
        QVERIFY(m.MatchAll("(a+)+[bc]", subject));
        // Five seconds leaves room for slow machines while still catching a run the limit failed
        // to end.
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(m.MatchCount(), 0);
        QVERIFY(m.LimitHit());
    }

    void largeLinearRunIsNotLimited() {
        // A plain row pattern over a big page stays far below the limit.
        QString page;
        // Each row puts a CRLF between its cells, matching the literal CRLF in the pattern; the
        // second cell of row i holds i.5 before the unit.
        for (int i = 0; i < 20000; ++i)
            page += QStringLiteral("<tr><td>行%1</td>\r\n<td>%1.5元</td></tr>\r\n").arg(i);
        PatternMatcher m;
        QVERIFY(m.MatchAll("<td>(.*?)</td>\r\n<td>(.*?)元</td>", page));
        QCOMPARE(m.MatchCount(), 20000);
        // The last row has i = 19999, so group 2 of match 20000 is 19999.5.
        QCOMPARE(m.GroupText(20000, 2), QString("19999.5"));
        QVERIFY(!m.LimitHit());
    }

    // Compiled patterns are reused per thread; a pattern is reused only with its own text,
    // options and work limit. Runs alternate between more patterns than are looked at first,
    // with the same text object, an equal copy, other options and a budget.
    void reusedPatternsKeepTheirOptions() {
        const QString pattern = QStringLiteral("<b>(.*?)</b>");
        // Built from the raw characters, so it is an equal string with its own storage rather than
        // a shared copy of pattern.
        const QString copy = QString(pattern.constData(), pattern.size());
        const QString other = QStringLiteral("<i>(.*?)</i>");
        const QString subject = QStringLiteral("<B>大</B><b>小</b><i>斜</i>");
        WorkBudget budget;
        // Three rounds, so later rounds meet patterns compiled in earlier ones; the matchers are
        // new each round, so any reuse cannot come from the matcher object.
        for (int round = 0; round < 3; ++round) {
            PatternMatcher m;
            PatternMatcher budgeted(&budget);
            // Case is ignored by default, so both <B>大</B> and <b>小</b> match.
            QVERIFY(m.MatchAll(pattern, subject));
            QCOMPARE(m.MatchCount(), 2);
            // Same text, now case-sensitive: a pattern compiled without that option must not serve
            // this run.
            QVERIFY(m.MatchAll(pattern, subject, true));
            QCOMPARE(m.MatchCount(), 1);
            QCOMPARE(m.GroupText(1, 1), QString("小"));
            // The equal copy under a budget must still match case-sensitively, finding only the
            // lower-case pair.
            QVERIFY(budgeted.MatchAll(copy, subject, true));
            QCOMPARE(budgeted.MatchCount(), 1);
            QVERIFY(m.MatchAll(other, subject));
            QCOMPARE(m.GroupText(1, 1), QString("斜"));
            // Back to the default options under the budget: both bold pairs match again.
            QVERIFY(budgeted.MatchAll(pattern, subject));
            QCOMPARE(budgeted.MatchCount(), 2);
            // Not global: only the first match, whatever earlier runs of equal text used.
            QVERIFY(m.MatchAll(copy, subject, true, true, false));
            QCOMPARE(m.MatchCount(), 1);
            // The broken pattern is rejected in every round, not answered from an earlier compile.
            QVERIFY(!m.MatchAll(QStringLiteral("<b>(.*?</b>"), subject));
        }
    }

    // One budget of 20 million steps over many runs: costly runs stop once it is spent (each
    // alone stays under the limit of one search step), ordinary runs are charged little.
    void budgetBoundsManyRuns_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("runsRead"); // runs before the first that stops at the limit
        // The first line can be split in cubically many ways, none ending in "f": about
        // 2.3 million steps before the match on the second line.
        QString costly = QStringLiteral("a");
        // 150 repetitions of "bcde" after the "a" give a first line of 601 characters.
        for (int i = 0; i < 150; ++i)
            costly += QStringLiteral("bcde");
        costly += QStringLiteral("\nabcdef");
        // Three costly runs complete before the next one finds the shared budget spent.
        QTest::newRow("costly runs stop") << costly << 50 << 3;
        // 5000 runs over a six-character subject never use up the budget.
        QTest::newRow("ordinary runs are all read") << QStringLiteral("abcdef") << 5000 << 5000;
    }
    void budgetBoundsManyRuns() {
        QFETCH(QString, subject);
        QFETCH(int, runs);
        QFETCH(int, runsRead);
        const QString pattern = QStringLiteral("a(.*?)b(.*?)c(.*?)d(.*?)e(.*?)f");
        // One budget is shared by every matcher created in the loop; each run draws from what
        // earlier runs left.
        WorkBudget budget(20'000'000);
        int read = 0;
        for (int i = 0; i < runs; ++i) {
            PatternMatcher budgeted(&budget);
            QVERIFY(budgeted.MatchAll(pattern, subject));
            // A limited run ends the loop without its MatchCount being checked.
            if (budgeted.LimitHit())
                break;
            QCOMPARE(budgeted.MatchCount(), 1);
            ++read;
        }
        QCOMPARE(read, runsRead);
        // Without a budget the same run is always read.
        PatternMatcher unbounded;
        QVERIFY(unbounded.MatchAll(pattern, subject));
        QVERIFY(!unbounded.LimitHit());
        QCOMPARE(unbounded.MatchCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TstPatternMatcher)
#include "tst_patternmatcher.moc"
