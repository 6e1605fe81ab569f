// The weekly-ranking reader: which piece lands in which row, the cells and their clean-ups, the
// history lists, the chart title and both chart-block forms, the 2013 rule.

#include "market/rankings.h"

#include <QTest>

using namespace ts;

namespace {

// The total-trade block is read only from the text between this left marker and the first
// following right marker; `missingMarkerWritesNothing` shows that a right marker placed before the
// left one does not count.
const QString kTotalLeft = QStringLiteral("总交易额排行榜");
const QString kTotalRight = QStringLiteral("<div class=\"ranking gc\">");

// A total-trade entry naming one game.
QString totalPiece(const QString& name) {
    // A total-trade entry as the page holds it. The name is followed by "</a></div>", and the
    // reader turns that "</a>" into a blank, so a piece for "X" reads back as "X ".
    return QStringLiteral("<li><span>n</span><div class=\"gn\"><a href=\"#\" target=\"_blank\">") +
           name + QStringLiteral("</a></div>");
}

// A page whose total-trade block is exactly `block`.
QString totalPage(const QString& block) {
    // Text is put before and after the markers so the tests also show that only the span between
    // the markers is read.
    return QStringLiteral("<p>x</p>") + kTotalLeft + block + kTotalRight + QStringLiteral("</p>");
}

// Pieces joined the way a block holds them: each followed by "</li>".
QString joined(const QStringList& pieces) {
    // No separator is added after the last piece. A block built only from `joined` therefore ends
    // in "</li>", and the reader drops the last entry of such a block unless a rest is appended.
    QString s;
    for (const QString& p : pieces)
        s += p + QStringLiteral("</li>");
    return s;
}

// Builds numbered game names. For example, names(1, 3) yields three names carrying 1, 2 and 3.
QStringList names(int from, int count) {
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out << QStringLiteral("游戏%1").arg(i);
    return out;
}

// The names as the list shows them: the "</a>" after each became a blank.
QStringList shown(const QStringList& gameNames) {
    // Gives the expected column-1 texts for `names`, each with the trailing blank left where
    // "</a>" was.
    QStringList out;
    for (const QString& n : gameNames)
        out << n + QStringLiteral(" ");
    return out;
}

// Wraps each name as a total-trade entry. Pair it with `joined` to form a block.
QStringList pieces(const QStringList& gameNames) {
    QStringList out;
    for (const QString& n : gameNames)
        out << totalPiece(n);
    return out;
}

// Ten rows of "old" texts, column 0 holding a mark that must survive.
QVector<QStringList> oldRows() {
    // Starts every row with "badge" in column 0 and "oldN" in column 1. Any row the page does not
    // write keeps its "oldN", so the tests can see which rows were written.
    QVector<QStringList> rows;
    for (int r = 0; r < kRankingRows; ++r)
        rows.append({QStringLiteral("badge"), QStringLiteral("old%1").arg(r)});
    return rows;
}

} // namespace

class TstRankings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each case pairs a block with the column-1 texts of all `kRankingRows` rows after the writes
    // are applied.
    void rows_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QStringList>("expected"); // column 1 of rows 0-9 after the page

        // The heading is piece 0 of the block and is never written. Row 0 takes piece 1, so
        // writing starts with the first real entry.
        const QString heading =
            QStringLiteral("(金币+装备)</h3><ul><li class=\"head\">排名 游戏名称");
        const QString rest = QStringLiteral("</ul></div>\n");
        QStringList oldTexts;
        for (int r = 0; r < kRankingRows; ++r)
            oldTexts << QStringLiteral("old%1").arg(r);

        // Ten entries and a trailing rest fill rows 0-9 exactly.
        QTest::newRow("heading, ten entries, rest: rows 0-9 from pieces 1-10")
            << joined(QStringList{heading} + pieces(names(1, 10))) + rest << shown(names(1, 10));
        // The eleventh entry has no row.
        QTest::newRow("entries beyond row 9 are ignored")
            << joined(QStringList{heading} + pieces(names(1, 12))) + rest << shown(names(1, 10));
        // With no rest after the tenth "</li>", only nine entries are written. Row 9 keeps "old9".
        QTest::newRow("a block ending in </li> drops its last entry")
            << joined(QStringList{heading} + pieces(names(1, 10)))
            << shown(names(1, 9)) + QStringList{QStringLiteral("old9")};
        // Three entries write rows 0-2. `oldTexts.mid(3)` supplies "old3" through "old9",
        // unchanged.
        QTest::newRow("fewer pieces leave later rows as they were")
            << joined(QStringList{heading} + pieces(names(1, 3))) + rest
            << shown(names(1, 3)) + oldTexts.mid(3);
        // Without any "</li>", the heading and the entry form a single piece. That piece is piece
        // 0, so no row is written.
        QTest::newRow("no </li> at all: one piece, nothing written")
            << heading + totalPiece(QStringLiteral("x")) << oldTexts;
        QTest::newRow("empty block") << QString() << oldTexts;
    }
    void rows() {
        QFETCH(QString, block);
        QFETCH(QStringList, expected);
        // The table starts from `oldRows` rather than empty, so rows left unwritten show as their
        // old texts instead of vanishing.
        QVector<QStringList> table = oldRows();
        ApplyRankingRows(&table, RankingRowWrites(totalPage(block), RankingList::Total));
        QStringList got;
        for (const QStringList& row : table) {
            // Row writes only touch the cells they carry. For the total list that is column 1, so
            // column 0 must still read "badge".
            QCOMPARE(row.value(0), QStringLiteral("badge")); // the badge column is never written
            got << row.value(1);
        }
        QCOMPARE(got, expected);
    }

    // Each page below lacks a usable pair of markers, so no row writes may come out at all.
    void missingMarkerWritesNothing_data() {
        QTest::addColumn<QString>("page");
        const QString block = joined(pieces(names(0, 4))) + QStringLiteral("rest");
        QTest::newRow("no left marker") << QStringLiteral("x") + block + kTotalRight;
        QTest::newRow("no right marker") << kTotalLeft + block;
        QTest::newRow("right marker only before the left one") << kTotalRight + kTotalLeft + block;
        QTest::newRow("empty page") << QString();
    }
    void missingMarkerWritesNothing() {
        QFETCH(QString, page);
        QVERIFY(RankingRowWrites(page, RankingList::Total).isEmpty());
    }

    void cells_data() {
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QStringList>("cells");

        // The list kind is stored as an int because the data column is typed int. It is turned
        // back into `RankingList` when the test runs.
        const int total = int(RankingList::Total), currency = int(RankingList::Currency),
                  equipment = int(RankingList::Equipment);
        // The name runs from the first `target="_blank">` to "</div>", with every "</a>" inside it
        // replaced by one blank. For this piece that gives "梦幻西游 <a target=\"_blank\">(网易) ".
        QTest::newRow("total: every </a> becomes one blank, other markup stays")
            << total
            << QStringLiteral("<li><div class=\"gn\"><a href=\"#\" target=\"_blank\">梦幻西游</a>"
                              "<a target=\"_blank\">(网易)</a></div>")
            << QStringList{QStringLiteral("梦幻西游 <a target=\"_blank\">(网易) ")};
        // Without "</div>" there is no end for the name, so the cell is empty rather than the rest
        // of the piece.
        QTest::newRow("total: name without its end marker is empty")
            << total << QStringLiteral("<li><a target=\"_blank\">梦幻西游</a>") << QStringList{""};
        // The price cell runs from `gct_m">` to the next "</div>" and keeps its inner blanks and
        // symbols.
        QTest::newRow("currency: name and price, price left as it stands")
            << currency
            << QStringLiteral("<li><div class=\"gct_n\"><a target=\"_blank\">天龙八部</a></div>"
                              "<div class=\"gct_m\">1元 = 25.6 万两</div>")
            << QStringList{QStringLiteral("天龙八部 "), QStringLiteral("1元 = 25.6 万两")};
        // Upper-case markers do not match, so both cells come out empty.
        QTest::newRow("currency: name markers are case-sensitive")
            << currency
            << QStringLiteral(
                   "<li><a target=\"_BLANK\">天龙八部</a></div><div class=\"GCT_M\">1</div>")
            << QStringList{"", ""};
        // For equipment, only the price loses its blanks. " 1 280 元 " becomes "1280元", while the
        // item and game names keep their inner blanks.
        QTest::newRow("equipment: every blank removed from the price only")
            << equipment
            << QStringLiteral(
                   "<li><div class=\"r_right\">屠龙 宝刀</div><div class=\"gct_m\"> 1 280 元 "
                   "</div><div class=\"eq_ng\">传奇 世界</div>")
            << QStringList{QStringLiteral("屠龙 宝刀"), QStringLiteral("1280元"),
                           QStringLiteral("传奇 世界")};
        // `class="ranking">` ends in `ng">`, so the game cell is cut there and reads "A", not "C"
        // from the eq_ng div.
        QTest::newRow("equipment: the game is cut at the first ng\">")
            << equipment
            << QStringLiteral("<li><div class=\"ranking\">A</div><div class=\"r_right\">B</div>"
                              "<div class=\"gct_m\">3元</div><div class=\"eq_ng\">C</div>")
            << QStringList{QStringLiteral("B"), QStringLiteral("3元"), QStringLiteral("A")};
        // For equipment, a piece with none of the markers still yields three cells, all empty.
        QTest::newRow("equipment: missing cells are empty")
            << equipment << QStringLiteral("<li>nothing here") << QStringList{"", "", ""};
    }
    void cells() {
        QFETCH(int, list);
        QFETCH(QString, piece);
        QFETCH(QStringList, cells);
        QCOMPARE(RankingCells(RankingList(list), piece), cells);
    }

    // Each list is cut from its own block, between its own markers.
    void blocks() {
        // Each block lies between its own heading and the next block's marker: total between
        // kTotalLeft and kTotalRight, currency up to `<div class="ranking gc el">`, equipment up
        // to `<div class="rtw erl">`. In each block, "h" is the skipped piece 0, and the trailing
        // "x" keeps the single entry from being dropped.
        const QString page =
            QStringLiteral("本周排行2013年01月14日-01月20日</div>") + kTotalLeft +
            QStringLiteral("(金币+装备)<ul>") + joined({"h", totalPiece("T1")}) + "x" +
            kTotalRight + QStringLiteral("游戏币交易排行榜(含重复物品)") +
            joined(
                {"h", "<li><a target=\"_blank\">C1</a></div><div class=\"gct_m\">1元=9金</div>"}) +
            "x" + QStringLiteral("<div class=\"ranking gc el\">") +
            QStringLiteral("装备交易排行榜(含重复物品)") +
            joined({"h", "<div class=\"r_right\">E1</div><div class=\"gct_m\">5 元</div>"
                         "<div class=\"eq_ng\">G1</div>"}) +
            "x" + QStringLiteral("<div class=\"rtw erl\">");
        const RankingPage read = ReadRankingPage(page, ChartBlockForm::LatestWeek);
        // The week text is read from after "本周排行" up to "</div>".
        QCOMPARE(read.week, QStringLiteral("2013年01月14日-01月20日"));
        QCOMPARE(read.total, (QList<RankingRowWrite>{{0, {"T1 "}}}));
        QCOMPARE(read.currency, (QList<RankingRowWrite>{{0, {"C1 ", "1元=9金"}}}));
        QCOMPARE(read.equipment, (QList<RankingRowWrite>{{0, {"E1", "5元", "G1"}}}));
        QVERIFY(!read.noLists());
        // A page with none of the blocks reports that it has no lists, as opposed to reporting
        // lists with no rows.
        QVERIFY(ReadRankingPage(QStringLiteral("<html>error</html>"), ChartBlockForm::LatestWeek)
                    .noLists());
    }

    void history_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("addresses");

        const auto link = [](const QString& n) {
            return QStringLiteral(
                       "<li><a href=\"http://r.example/w%1.htm\" target=\"_blank\">第%1周</a>")
                .arg(n);
        };
        // Unlike the ranking rows, history entries start from piece 0. The trailing "\n" acts as
        // the rest that keeps the third link.
        QTest::newRow("n links and a rest: n entries, from piece 0")
            << QStringLiteral("</h3><ul>") + link("1") + "</li>" + link("2") + "</li>" + link("3") +
                   "</li>\n"
            << QStringList{"第1周", "第2周", "第3周"}
            << QStringList{"http://r.example/w1.htm", "http://r.example/w2.htm",
                           "http://r.example/w3.htm"};
        QTest::newRow("block ending in </li>: the last link is not listed")
            << link("1") + "</li>" + link("2") + "</li>" << QStringList{"第1周"}
            << QStringList{"http://r.example/w1.htm"};
        // A piece without a link still counts as an entry, with an empty title and address, so the
        // list stays aligned with the pieces.
        QTest::newRow("a piece without a link gives empty texts")
            << QStringLiteral("<li>soon</li>") + link("2") + "</li>\n"
            << QStringList{"", "第2周"} << QStringList{"", "http://r.example/w2.htm"};
        QTest::newRow("no pieces") << QString() << QStringList{} << QStringList{};
    }
    void history() {
        QFETCH(QString, block);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, addresses);
        // The block runs from "往期回顾" to "</ul></div>". The "<li>after</li>" that follows must
        // never appear in the list.
        const QString page = QStringLiteral("<div class=\"review\"><h3>往期回顾") + block +
                             QStringLiteral("</ul></div><ul><li>after</li></ul>");
        QStringList gotTitles, gotAddresses;
        for (const RankingWeek& w : RankingHistory(page)) {
            gotTitles << w.title;
            gotAddresses << w.address;
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotAddresses, addresses);
    }

    void chartTitle_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        const QString t = QStringLiteral("<div class=\"rtw_t\">");
        // Only the text after the last title marker counts, up to "各产品名次变化图表". Here that gives
        // "第3周 ".
        QTest::newRow("cut at the last title marker")
            << t + "本周排行X</div>" + t + "游戏币</div>" + t + "第3周 各产品名次变化图表</div>"
            << QStringLiteral("第3周 ");
        // If the last marker comes after the chart heading, no heading follows it, and the title
        // is empty.
        QTest::newRow("a last marker after the chart heading gives nothing")
            << t + "第3周 各产品名次变化图表</div>" + t + "更多</div>" << QString();
        QTest::newRow("one marker") << t + "W各产品名次变化图表" << QStringLiteral("W");
        QTest::newRow("no marker") << QStringLiteral("各产品名次变化图表") << QString();
    }
    void chartTitle() {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QCOMPARE(RankingChartTitle(page), title);
    }

    void chartAddress_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("latestForm");
        QTest::addColumn<QString>("address");

        // In the latest-week form, the image tag closes with "/> </div>". The history page below
        // closes with "/>\n</div>" instead.
        const QString latest =
            QStringLiteral("<p>名次变化的曲线!</p><div class=\"chart\"><img src=\"http://h/c.jpg\" "
                           "width=\"380\" /> </div><div class=\"review\">往期回顾</div>");
        const QString history = QStringLiteral(
            "<p>名次变化的曲线!</p><div class=\"chart\"><img src=\"http://h/w.gif\" />"
            "\n</div><div class=\"review\">往期回顾</div>");
        QTest::newRow("latest week, latest form") << latest << true << "http://h/c.jpg";
        // The history form still finds the address on a latest-form page. The reverse case on the
        // next line yields nothing.
        QTest::newRow("latest page, history form") << latest << false << "http://h/c.jpg";
        QTest::newRow("history week, history form") << history << false << "http://h/w.gif";
        QTest::newRow("history week, latest form: no block") << history << true << "";
        QTest::newRow("block without src")
            << QStringLiteral("曲线<img data=\"x\" /> </div>") << true << "";
        // The src must lie inside the block that ends at the first "/> </div>". A src found after
        // that block is ignored.
        QTest::newRow("src outside the block")
            << QStringLiteral("曲线<b>/> </div><img src=\"http://h/c.jpg\" />") << true << "";
    }
    void chartAddress() {
        QFETCH(QString, page);
        QFETCH(bool, latestForm);
        QFETCH(QString, address);
        QCOMPARE(RankingChartAddress(page, latestForm ? ChartBlockForm::LatestWeek
                                                      : ChartBlockForm::HistoryWeek),
                 address);
    }

    // A picture box is used only when the lower-case text "jpg" appears anywhere in the address.
    // "c.jpeg" does not contain "jpg", and "JPG" does not match.
    void chartBox_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("pictureBox");
        QTest::newRow(".gif") << "http://h/c.gif" << false;
        QTest::newRow(".jpg") << "http://h/c.jpg" << true;
        QTest::newRow("jpg anywhere") << "http://h/jpg/c.png" << true;
        QTest::newRow("JPG upper case") << "http://h/c.JPG" << false;
        QTest::newRow(".jpeg") << "http://h/c.jpeg" << false;
        QTest::newRow("empty") << "" << false;
    }
    void chartBox() {
        QFETCH(QString, address);
        QFETCH(bool, pictureBox);
        QCOMPARE(ChartGoesToPictureBox(address), pictureBox);
    }

    // Only addresses containing the lower-case path "2013rich" are refused. The week 1230-0105 is
    // allowed only on the `sites.rankings` host, with or without a query, and the same path on
    // another host is refused.
    void refused2013_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the exception page")
            << "http://rank.example/ntgame/5173/2013rich/1230-0105.htm" << false;
        QTest::newRow("the exception page with a query")
            << "http://rank.example/ntgame/5173/2013rich/1230-0105.htm?x=1" << false;
        QTest::newRow("another 2013 week")
            << "http://rank.example/ntgame/5173/2013rich/0107-0113.htm" << true;
        QTest::newRow("the exception path on another host")
            << "http://other.example/ntgame/5173/2013rich/1230-0105.htm" << true;
        QTest::newRow("2012 week") << "http://rank.example/ntgame/5173/2012/1223-1229.htm" << false;
        QTest::newRow("2013RICH is another word")
            << "http://rank.example/ntgame/5173/2013RICH/0107-0113.htm" << false;
    }
    void refused2013() {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        // Only the rankings site is set, since it alone decides which host the exception page
        // belongs to.
        Sites sites;
        sites.rankings = QStringLiteral("http://rank.example");
        QCOMPARE(IsRefused2013Week(address, sites), refused);
    }

    // Only http and https are accepted, with the scheme case ignored. Relative, scheme-less, file
    // and javascript addresses, and the empty string, are all refused.
    void fetchable_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetchable");
        QTest::newRow("http") << "http://h/c.gif" << true;
        QTest::newRow("https") << "https://h/c.gif" << true;
        QTest::newRow("HTTP") << "HTTP://h/c.gif" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("relative") << "/images/c.gif" << false;
        QTest::newRow("no scheme") << "h/c.gif" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void fetchable() {
        QFETCH(QString, address);
        QFETCH(bool, fetchable);
        QCOMPARE(IsFetchableAddress(address), fetchable);
    }
};

// Every function tested here works on text alone, so no GUI application is created.
QTEST_GUILESS_MAIN(TstRankings)
#include "tst_rankings.moc"
