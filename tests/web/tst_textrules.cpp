/*
 * Checks the text helpers used on page content: TextBetween and FindText, SplitText, reading and
 * writing numbers, RoundHalfAway, DateTimeText, RunningSum and the charset functions. FindText is
 * checked on page-like rows that reach the ends of its eight-character blocks and, exhaustively,
 * against QStringView::indexOf. Number reading and writing are also run under a decimal-comma C
 * locale, which must not change them. The charset rows decode UTF-8 and GBK, fall back for unknown
 * labels, keep invalid and zero bytes visible, and check that GBK encoding marks only the byte
 * form of characters it lacks.
 */
#include "web/charsets.h"
#include "web/textrules.h"

#include <QTest>
#include <clocale>

using namespace ts;

class TstTextRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textBetween_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("last");
        QTest::addColumn<QString>("expected");
        // An empty left marker starts at the beginning; when the right marker is missing the
        // result is empty rather than the rest of the text.
        QTest::newRow("empty left, right found") << "12.5元"
                                                 << ""
                                                 << "元" << false << "12.5";
        QTest::newRow("empty left, right missing") << "12.5"
                                                   << ""
                                                   << "元" << false << "";
        QTest::newRow("left missing") << "a<b>c"
                                      << "<x>"
                                      << "c" << false << "";
        QTest::newRow("empty text") << ""
                                    << ""
                                    << "" << false << "";
        QTest::newRow("first left") << "<b>1</b><b>2</b>"
                                    << "<b>"
                                    << "</b>" << false << "1";
        // With last set, the last left marker is used, so the text after the second <b> is
        // returned.
        QTest::newRow("last left") << "<b>1</b><b>2</b>"
                                   << "<b>"
                                   << "</b>" << true << "2";
        // The right marker is looked for only after the left one, so the "]" before "[" is
        // skipped.
        QTest::newRow("right searched after left") << "x]a[b]c"
                                                   << "["
                                                   << "]" << false << "b";
        // Adjacent markers give an empty string.
        QTest::newRow("markers adjacent") << "[]"
                                          << "["
                                          << "]" << false << "";
        // Markers are compared case-sensitively: <b> is not found in <B>1</B>.
        QTest::newRow("case-sensitive") << "<B>1</B>"
                                        << "<b>"
                                        << "</B>" << false << "";
        QTest::newRow("chinese markers") << "单价：5.5元/金"
                                         << "："
                                         << "元" << false << "5.5";
        // GBK of 啊 is B0 A1, of 奥 B0 C2: "A1 B0" occurs only across the two; a character
        // search never finds it.
        QTest::newRow("no match across characters")
            << "啊奥" << GbkDecode(QByteArray("\xA1\xB0")) << "" << false << "";
    }
    void textBetween() {
        QFETCH(QString, text);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(bool, last);
        QFETCH(QString, expected);
        QCOMPARE(TextBetween(text, left, right, last), expected);
    }

    // Page-length texts, so that the search runs over whole blocks of eight characters and
    // their ends: the marker at every position of a line, decoys that agree only at the first
    // and last character, characters whose low byte is a marker's character.
    void findText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("what");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("expected");
        // Each cell ends in </td>, which agrees with </tr> in its first two and last characters.
        const QString cells = QStringLiteral("<td>价格</td>\r\n<td>一二三四五六七八九十</td>\r\n");
        // Two cell blocks and then </tr>, so the only row end starts 5 characters before the end,
        // at row.size() - 5.
        const QString row = cells + cells + QStringLiteral("</tr>");
        QTest::newRow("row end after cell ends")
            << row << "</tr>" << qsizetype(0) << row.size() - 5;
        // Starting one past the first match skips it and finds the second row's end at 2 *
        // row.size() - 5.
        QTest::newRow("from just past a match")
            << row + row << "</tr>" << row.size() - 4 << 2 * row.size() - 5;
        QTest::newRow("from at the match") << row << "</tr>" << row.size() - 5 << row.size() - 5;
        // Three cell blocks hold only the look-alike </td>, so nothing is found.
        QTest::newRow("only decoys")
            << cells + cells + cells << "</tr>" << qsizetype(0) << qsizetype(-1);
        QTest::newRow("marker at the very end") << QString(37, u'x') + "</tbody>"
                                                << "</tbody>" << qsizetype(0) << qsizetype(37);
        // In the row after this one, 20 x's, the five characters 丼/tr举 and 20 more x's put the
        // real marker at 20 + 5 + 20 = 45.
        QTest::newRow("marker at the start")
            << "</tbody>" + QString(37, u'x') << "</tbody>" << qsizetype(0) << qsizetype(0);
        // U+4E3C and U+4E3E end in the bytes of "<" and ">".
        QTest::newRow("same low bytes are other characters")
            << QString(20, u'x') + QStringLiteral("丼/tr举") + QString(20, u'x') + "</tr>"
            << "</tr>" << qsizetype(0) << qsizetype(45);
        QTest::newRow("two characters") << QString(30, u'a') + "ab"
                                        << "ab" << qsizetype(0) << qsizetype(30);
        QTest::newRow("one character") << QString(30, u'a') + "b"
                                       << "b" << qsizetype(0) << qsizetype(30);
        // The emoji takes two UTF-16 units, but it follows the 30 a's, so the match still starts
        // at 30.
        QTest::newRow("surrogate pair")
            << QString(30, u'a') + QStringLiteral("😀<") << "😀<" << qsizetype(0) << qsizetype(30);
        // A marker longer than the text is never found.
        QTest::newRow("marker longer than text") << "</tr"
                                                 << "</tr>" << qsizetype(0) << qsizetype(-1);
        QTest::newRow("from past the end") << row << "</tr>" << row.size() + 1 << qsizetype(-1);
        // An empty marker is found at the starting position itself.
        QTest::newRow("empty marker at from") << row << "" << qsizetype(7) << qsizetype(7);
        // From -10 the search starts ten characters before the end, inside the last row, whose end
        // marker starts 5 before the end.
        QTest::newRow("negative from counts from the end")
            << row + row << "</tr>" << qsizetype(-10) << 2 * row.size() - 5;
    }
    void findText() {
        QFETCH(QString, text);
        QFETCH(QString, what);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, expected);
        QCOMPARE(FindText(text, what, from), expected);
    }

    // Against QStringView::indexOf: markers of 2 to 17 characters at every position of a text
    // longer than two blocks, searched from every position before them.
    void findTextAgreesWithIndexOf() {
        const QStringList markers = {"<>", "</tr>", "</tbody>", "<div class=\"SL\">"};
        for (const QString& what : markers) {
            for (qsizetype at = 0; at <= 40; ++at) {
                // Decoys: the marker's ends with other characters between them.
                QString text = QString(what.size(), u'x');
                text[0] = what.front();
                text[what.size() - 1] = what.back();
                // Decoy-plus-一 pieces are repeated and cut to the first at characters, so the
                // marker follows a prefix of every length from 0 to 40, with one more decoy after
                // it.
                text = (text + QStringLiteral("一")).repeated(8).left(at) + what + text;
                // from runs to one past the marker's start, so searches that begin after an
                // occurrence are compared too.
                for (qsizetype from = 0; from <= at + 1; ++from) {
                    const qsizetype expected = QStringView(text).indexOf(what, from);
                    // FindText runs again inside the message only to print its result.
                    if (FindText(text, what, from) != expected)
                        QFAIL(qPrintable(QStringLiteral("%1 at %2 from %3: %4, expected %5")
                                             .arg(what)
                                             .arg(at)
                                             .arg(from)
                                             .arg(FindText(text, what, from))
                                             .arg(expected)));
                }
            }
        }
    }

    void splitText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // A trailing separator adds no empty last piece, but empty pieces before separators are
        // kept; a lone separator gives one empty piece and empty text gives none.
        QTest::newRow("trailing separator") << "a</li>b</li>" << QStringList{"a", "b"};
        QTest::newRow("rest kept") << "a</li>b" << QStringList{"a", "b"};
        QTest::newRow("separator alone") << "</li>" << QStringList{""};
        QTest::newRow("empty text") << "" << QStringList{};
        QTest::newRow("no separator") << "abc" << QStringList{"abc"};
        QTest::newRow("empty pieces kept") << "</li></li>x" << QStringList{"", "", "x"};
    }
    void splitText() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(SplitText(text, "</li>"), expected);
    }

    void textToNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        // Only a number at the start is read: text before it gives 0, and a unit, comma or other
        // character ends it.
        QTest::newRow("unit after number") << "12.5元" << 12.5;
        QTest::newRow("text before number") << "约12" << 0.0;
        // Full-width digits, point and minus read like their ASCII forms, and the ideographic
        // space counts as a leading blank.
        QTest::newRow("full-width digits") << "１２" << 12.0;
        QTest::newRow("full-width point and sign") << "－１．５" << -1.5;
        QTest::newRow("comma ends number") << "1,200" << 1.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("leading blanks") << " \t 7.25x" << 7.25;
        QTest::newRow("ideographic space") << "\u30003" << 3.0;
        QTest::newRow("exponent") << "1.5e3元" << 1500.0;
        // An e with no digits after it is left out, and the number before it stands.
        QTest::newRow("dangling exponent") << "2e" << 2.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("sign alone") << "-" << 0.0;
        // Neither hex nor inf is taken as a value, so both give 0.
        QTest::newRow("hex is not decimal") << "0x10" << 0.0;
        QTest::newRow("inf is not a number") << "inf" << 0.0;
    }
    void textToNumber() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(TextToNumber(text), expected);
    }

    void numberToText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // Output has at most 13 significant digits and no trailing zeros: 1234567.891234567 rounds
        // to 1234567.891235, and 0.1 + 0.2, just above 0.3 as a double, prints as 0.3.
        QTest::newRow("fraction") << 135.5 << "135.5";
        QTest::newRow("whole") << 3.0 << "3";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
        QTest::newRow("13 digits") << 1234567.891234567 << "1234567.891235";
        // Large and small magnitudes switch to exponent form, with a sign and at least two
        // exponent digits.
        QTest::newRow("large uses exponent") << 1e20 << "1e+20";
        QTest::newRow("small uses exponent") << 0.00001 << "1e-05";
        QTest::newRow("negative") << -2.75 << "-2.75";
    }
    void numberToText() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(NumberToText(value), expected);
    }

    void numberTextsIgnoreLocale() {
        // A decimal comma locale must not change how numbers are read or written.
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray saved = old ? QByteArray(old) : QByteArray("C");
        // Machines without this locale skip the test rather than fail.
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            QSKIP("no de_DE locale on this machine");
        const QString written = NumberToText(2.5);
        const double read = TextToNumber("2.5");
        // The locale is restored before the checks, which return early on failure.
        std::setlocale(LC_NUMERIC, saved.constData());
        QCOMPARE(written, QString("2.5"));
        QCOMPARE(read, 2.5);
    }

    void roundHalfAway_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<double>("expected");
        QTest::newRow("half up") << 0.0125 << 3 << 0.013;
        QTest::newRow("below half") << 0.1333 << 3 << 0.133;
        QTest::newRow("negative half") << -0.0125 << 3 << -0.013;
        // The double nearest 2.675 lies just below it, yet the expected result rounds up to 2.68.
        QTest::newRow("two places") << 2.675 << 2 << 2.68;
        // With 0 places, 2.5 rounds away from zero to 3, not to the even 2.
        QTest::newRow("whole") << 2.5 << 0 << 3.0;
    }
    void roundHalfAway() {
        QFETCH(double, value);
        QFETCH(int, places);
        QFETCH(double, expected);
        QCOMPARE(RoundHalfAway(value, places), expected);
    }

    void dateTimeText_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("expected");
        // Zero parts at the end are dropped: 15:30:00 loses the seconds, 15:00:00 the minutes too,
        // and midnight shows only the date; a non-zero second keeps every part, as in 0:00:05.
        QTest::newRow("seconds") << QTime(15, 30, 20) << "2013年5月8日15时30分20秒";
        QTest::newRow("no seconds") << QTime(15, 30, 0) << "2013年5月8日15时30分";
        QTest::newRow("whole hour") << QTime(15, 0, 0) << "2013年5月8日15时";
        QTest::newRow("midnight") << QTime(0, 0, 0) << "2013年5月8日";
        QTest::newRow("seconds at midnight hour") << QTime(0, 0, 5) << "2013年5月8日0时0分5秒";
    }
    void dateTimeText() {
        QFETCH(QTime, time);
        QFETCH(QString, expected);
        QCOMPARE(DateTimeText(QDateTime(QDate(2013, 5, 8), time)), expected);
    }

    void runningSum_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("unreadable"); // cells left out of the sum
        QTest::newRow("none") << QStringList{} << "" << 0;
        // 约2 reads as 0 because text comes before the number, but it is not counted as unreadable,
        // so the sum is 12.5 + 3 = 15.5.
        QTest::newRow("texts with units") << QStringList{"12.5元", "3元", "约2"} << "15.5" << 0;
        // Adding 0.1, 0.2 and 0.3 in doubles gives a value just above 0.6 that still prints as
        // 0.6.
        QTest::newRow("tenths add up cleanly") << QStringList{"0.1", "0.2", "0.3"} << "0.6" << 0;
        QTest::newRow("full-width") << QStringList{"１", "２"} << "3" << 0;
        // The sum never becomes "inf" (nor, after it, "nan" or a lost amount).
        QTest::newRow("1e309 first") << QStringList{"1e309", "7"} << "7" << 1;
        QTest::newRow("1e309 last") << QStringList{"7", "1e309"} << "7" << 1;
        // Adding the second 1e308 would pass the largest double, so one cell is left out; the -5
        // is lost beside 1e308, which prints as 1e+308.
        QTest::newRow("a sum past the largest number")
            << QStringList{"1e308", "1e308", "-5"} << "1e+308" << 1;
    }
    void runningSum() {
        QFETCH(QStringList, cells);
        QFETCH(QString, expected);
        QFETCH(int, unreadable);
        int left = 0;
        QCOMPARE(RunningSum(cells, &left), expected);
        QCOMPARE(left, unreadable);
    }

    void charsets_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utf-8") << QByteArray("\xE9\x87\x91\xE5\xB8\x81") << QByteArray("utf-8")
                               << "金币";
        QTest::newRow("gbk") << QByteArray("\xBD\xF0\xB1\xD2") << QByteArray("GBK") << "金币";
        // The gb2312 label is read as GBK.
        QTest::newRow("gb2312 as gbk") << QByteArray("\xBD\xF0") << QByteArray("gb2312") << "金";
        // An unknown charset label is decoded as UTF-8.
        QTest::newRow("unknown falls back to utf-8")
            << QByteArray("\xE9\x87\x91") << QByteArray("x-none") << "金";
        // An invalid byte becomes U+FFFD instead of being dropped.
        QTest::newRow("invalid utf-8 kept readable")
            << QByteArray("a\xFF") << QByteArray("utf-8") << "a\uFFFD";
        // With an empty charset the zero byte stays in the text and decoding goes on past it.
        QTest::newRow("zero is kept, the text goes on")
            << QByteArray("ab\0cd", 5) << QByteArray() << QString::fromUtf16(u"ab\0cd", 5);
        QTest::newRow("gbk: zero is kept") << QByteArray("\xBD\xF0\0\xB1\xD2", 5)
                                           << QByteArray("GBK") << QString::fromUtf16(u"金\0币", 3);
    }
    void charsets() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, charset);
        QFETCH(QString, expected);
        QCOMPARE(DecodeBody(bytes, charset), expected);
    }

    void utf8ToGbkKeepsCharactersGbkLacks() {
        // GBK has no emoji: the text keeps it; only the GBK byte form shows "?".
        const QString text = QString::fromUtf8("金😀");
        // Utf8ToGbk gives back the full text, emoji included.
        QCOMPARE(Utf8ToGbk(text.toUtf8()), text);
        // Only the encoded bytes replace the emoji with "?".
        QCOMPARE(GbkEncode(text), QByteArray("\xBD\xF0?"));
        // Text that GBK can hold survives encoding and decoding unchanged.
        QCOMPARE(GbkDecode(GbkEncode("金币")), QString("金币"));
    }
};

QTEST_GUILESS_MAIN(TstTextRules)
#include "tst_textrules.moc"
