// tallyscope-cli against a hostile site: huge names and titles, pages built to cost the most
// matching work per byte, zero bytes, half a million marker-only pieces. Whatever the page, the
// command ends in time and within bounded memory, and a page it cannot read is reported, never
// shown as a shorter success. Big pages are generated here, not kept as fixtures.

#include "tradefixtures.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tradetest;

namespace {

using PageMaker = QByteArray (*)();

constexpr qsizetype kBigPage = 31 * 1024 * 1024; // under the 32 MiB reply cap
const QByteArray kGoodsListPath = "/list/g1-r1-s1-zb1-0-0-0-1000-0-0-0-0-0-0-0-0.html";

// One catalogue entry as the service writes it.
QByteArray entry(const QByteArray& guid, const QByteArray& name, const QByteArray& id) {
    return "{\"GUID\":\"" + guid + "\",\"GameName\":\"" + name +
           "\",\"GameShort\":\"x\",\"NameShort\":\"x\",\"GameIdentify\":\"" + id +
           "\",\"ParentID\":\"0\"}";
}

// A line whose GUID starts an entry that never ends: the lazy groups try every way to split
// it, about 4.7 million engine steps (n = 76), just under the limit of one search step.
QByteArray costlyCatalogueLine(int n) {
    QByteArray line = "\"GUID\":\"";
    for (int i = 0; i < n; ++i)
        line += "\",\"GameName\":\"\",\"GameShort\":\"\",\"NameShort\":\"\",\"GameIdentify\":\"";
    return line + "\n";
}

// Lines H1 to H12 of a goods row, up to the cell after the price.
QByteArray goodsRowHead(const QByteArray& title, const QByteArray& price) {
    const QByteArray b32(32, ' '), b28(28, ' ');
    return "\r\n<tr>\r\n<td>\r\n" + b32 +
           "<a target=\"_blank\" href=\"/detail/2001.html\" title=\"" + title + "\">\r\n" +
           QByteArray(36, ' ') + title + "</a><br />\r\n" + b32 + "\r\n" + b32 +
           "<a class=\"staticfont\">信用等级：</a>3级<br />\r\n" + b32 +
           "<a class=\"staticfont\">物品种类：</a>装备<br />\r\n" + b32 +
           "<a class=\"staticfont\">游戏/区/服：</a>幻想大陆/电信一区/青龙\r\n" + b28 +
           "</td>\r\n" + b28 + "<td width=\"100\" align=\"center\">\r\n" + b32 +
           "<span class=\"strongSTR\">\r\n" + QByteArray(36, ' ') + price + "元</span>\r\n" + b28 +
           "</td>\r\n" + b28 + "<td width=\"80\" align=\"center\">\r\n";
}

// A completed goods trade.
QByteArray goodsRow(const QByteArray& title, const QByteArray& price) {
    return goodsRowHead(title, price) + QByteArray(28, ' ') + "\r\n" + QByteArray(35, ' ') +
           "<a  style=\"margin-top: -6px;\">\r\n" + QByteArray(36, ' ') + "<img src=\"" +
           kImageHost.toUtf8() + "/content/styles/images/jywc.gif\" /></a>\r\n</td>\r\n</tr>";
}

// An open goods order: the stock cell and the delivery cell instead of the marker.
QByteArray openGoodsRow(const QByteArray& title, const QByteArray& price) {
    const QByteArray b32(32, ' '), b28(28, ' ');
    return goodsRowHead(title, price) + b28 + "<a class=\"staticfont\">\r\n" + QByteArray(34, ' ') +
           "3</a>\r\n" + b32 + "\r\n" + b28 + "</td>\r\n" + b28 +
           "<td width=\"120\" align=\"center\">\r\n" + b32 + "\r\n" + b28 + "</td>\r\n" + b28 +
           "\r\n" + b28 + "<td width=\"120\" align=\"center\" class=\"shoplistinfo\">\r\n" + b28 +
           "</td>\r\n</tr>";
}

QByteArray listPage(const QByteArray& pieces) {
    return "<html><head><meta charset=\"utf-8\"></head><body>\r\n<div class=\"SLItem\">\r\n"
           "<table>\r\n<tr><th>商品名称</th><th>价格</th></tr>" +
           pieces + "\r\n</table>\r\n</div>\r\nDD373寄售交易，快速发货\r\n</body></html>\r\n";
}

// The open-order reader keeps every goods piece without the completed marker, so the column
// heads stand outside the item block.
QByteArray orderListPage(const QByteArray& pieces) {
    return "<html><head><meta charset=\"utf-8\"></head><body>\r\n"
           "<table><tr><th>商品名称</th><th>价格</th></tr></table>\r\n<div class=\"SLItem\">\r\n"
           "<table>" +
           pieces + "\r\n</table>\r\n</div>\r\nDD373寄售交易，快速发货\r\n</body></html>\r\n";
}

QByteArray goodsMarker() {
    return kImageHost.toUtf8() + "/content/styles/images/jywc.gif";
}

// --- catalogue replies (gCase 1) ---

QByteArray hugeName() {
    return "[" + entry("G0", "暗夜纪元", "g0") + "," + entry("GX", QByteArray(8 << 20, 'x'), "gx") +
           "," + entry("G1", "幻想大陆", "g1") + "]";
}

QByteArray limitBeforeEntries() {
    return "[" + costlyCatalogueLine(100) + entry("G0", "暗夜纪元", "g0") + "," +
           entry("G1", "幻想大陆", "g1") + "]";
}

QByteArray costlyLines() {
    // Each line pair costs one search step just under the limit and gives one entry.
    QByteArray body;
    const QByteArray costly = costlyCatalogueLine(76);
    for (int i = 0; body.size() < kBigPage - 6000; ++i)
        body +=
            costly + entry("G" + QByteArray::number(i), "名" + QByteArray::number(i), "g") + "\n";
    return body;
}

QByteArray zeroInName() {
    QList<QByteArray> entries;
    for (int i = 0; i < 11; ++i)
        entries << entry("G" + QByteArray::number(i),
                         i == 3 ? QByteArray("零\0字", 7) : "游戏" + QByteArray::number(i), "g");
    return "[" + entries.join(",") + "]";
}

// --- list pages of 装备 ---

QByteArray normalGoods() {
    return listPage(goodsRow("屠龙刀 +12", "88.00") + goodsRow("倚天剑", "12.00"));
}

QByteArray hugeTitleBetweenRows() {
    return listPage(goodsRow("屠龙刀 +12", "88.00") + goodsRow(QByteArray(6 << 20, 'x'), "5.00") +
                    goodsRow("倚天剑", "12.00"));
}

QByteArray hugeAmountBetweenRows() {
    return listPage(goodsRow("屠龙刀 +12", "88.00") + goodsRow("金身", "1e309") +
                    goodsRow("倚天剑", "12.00"));
}

QByteArray hugeOpenAmountBetweenRows() {
    return orderListPage(openGoodsRow("屠龙刀 +12", "88.00") + openGoodsRow("金身", "1e309") +
                         openGoodsRow("倚天剑", "12.00"));
}

QByteArray normalOpenGoods() {
    return orderListPage(openGoodsRow("屠龙刀 +12", "88.00") + openGoodsRow("倚天剑", "12.00"));
}

QByteArray hugeOpenTitleBetweenRows() {
    return orderListPage(openGoodsRow("屠龙刀 +12", "88.00") +
                         openGoodsRow(QByteArray(6 << 20, 'x'), "5.00") +
                         openGoodsRow("倚天剑", "12.00"));
}

// Open goods pieces whose first line the two groups of its link can split in 15,000 ways, each
// of which reads on to the last line of the pattern and fails there: several hundred thousand
// engine steps per piece, so that the page's work budget runs out after about 200 of them.
QByteArray costlyOpenGoodsPieces() {
    QByteArray piece = openGoodsRow("t", "5.00");
    piece.replace("href=\"/detail/2001.html\" title=\"t\">",
                  "href=\"" + QByteArray("\" title=\"").repeated(15000) + "\">");
    piece.replace("class=\"shoplistinfo\">", "class=\"shoplistinfx\">");
    return orderListPage(piece.repeated(int((kBigPage - 1000) / piece.size())));
}

// Pieces that hold nothing but the completed-trade marker: each is a row without cells.
int markerOnlyPieceCount() {
    return int(kBigPage / (goodsMarker().size() + 5)) - 1;
}

QByteArray markerOnlyPieces() {
    return listPage((goodsMarker() + "</tr>").repeated(markerOnlyPieceCount()));
}

// Peak resident memory of a running process so far (VmHWM), in MiB; 0 once it is gone.
// (The rusage of a child also counts the test process it was forked from.)
long peakMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // times and memory of an instrumented build say nothing
#else
constexpr bool kSanitized = false;
#endif

} // namespace

Q_DECLARE_METATYPE(PageMaker)

class TstHostilePages : public QObject {
    Q_OBJECT

    struct Run {
        bool finished = false;
        int exitCode = -1;
        QByteArray out, err;
        qint64 ms = 0;
        long peakMiB = 0; // as last seen while it ran
    };

    Run runCli(const QString& site, const QStringList& args) {
        QTemporaryDir dir;
        QFile f(dir.filePath("sites.ini"));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(QStringLiteral("[sites]\ndd373 = %1\ndd373_images = %2\n")
                    .arg(site, kImageHost)
                    .toUtf8());
        f.close();
        Run r;
        QElapsedTimer timer;
        timer.start();
        QProcess p;
        p.start(QStringLiteral(TS_CLI_PATH), QStringList{"--sites", f.fileName()} + args);
        // Poll the memory high-water mark while waiting for the end (with a deadline).
        const qint64 pid = p.processId();
        while (!(r.finished = p.waitForFinished(10)) && timer.elapsed() < 150000)
            r.peakMiB = qMax(r.peakMiB, peakMiB(pid));
        r.ms = timer.elapsed();
        if (!r.finished) {
            p.kill();
            p.waitForFinished();
        }
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

private Q_SLOTS:
    void hostilePages_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<PageMaker>("games");    // the game list; nullptr: the fixture's
        QTest::addColumn<PageMaker>("listPage"); // the 装备 list page; nullptr: none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");     // stderr holds it ("": stderr is empty)
        QTest::addColumn<QStringList>("out"); // stdout holds each (none: stdout is empty)
        QTest::addColumn<int>("count");       // entries or rows of the JSON output; -1: no JSON
        const QStringList games = {"--json", "games"};
        const QStringList goods = {"trades", "幻想大陆", "电信一区", "青龙", "装备"};
        const QStringList openGoods = {"orders", "幻想大陆", "电信一区", "青龙", "装备"};
        const QString notReadable = QStringLiteral("游戏名列表 载入失败：页面过大或格式异常");

        QTest::newRow("catalogue: one name of 8 MiB")
            << games << &hugeName << PageMaker() << 1 << notReadable << QStringList() << -1;
        QTest::newRow("catalogue: work limit hit before the entries")
            << games << &limitBeforeEntries << PageMaker() << 1 << notReadable << QStringList()
            << -1;
        QTest::newRow("catalogue: 31 MiB of lines just under the work limit")
            << games << &costlyLines << PageMaker() << 1 << notReadable << QStringList() << -1;
        QTest::newRow("catalogue: a zero byte in a name is a character")
            << games << &zeroInName << PageMaker() << 0 << "" << QStringList{"\\u0000"} << 11;
        QTest::newRow("trades: ordinary goods page")
            << QStringList{"--json"} + goods << PageMaker() << &normalGoods << 0 << ""
            << QStringList{"\"total\":\"100 元\""} << 2;
        QTest::newRow("trades: a 6 MiB title between two rows is reported")
            << QStringList{"--json"} + goods << PageMaker() << &hugeTitleBetweenRows << 1
            << "有 1 行无法读取（页面过大或格式异常）"
            << QStringList{"\"total\":\"100 元\"", "\"unreadable_rows\":1"} << 2;
        // An amount past any real one is an unreadable row: the total never becomes "inf".
        QTest::newRow("trades: an amount of 1e309 is reported like an unreadable row")
            << QStringList{"--json"} + goods << PageMaker() << &hugeAmountBetweenRows << 1
            << "有 1 行无法读取" << QStringList{"\"total\":\"100 元\"", "\"unreadable_rows\":1"}
            << 2;
        QTest::newRow("trades: 31 MiB of marker-only pieces")
            << goods << PageMaker() << &markerOnlyPieces << 1 << "查询失败：页面过大或格式异常"
            << QStringList() << -1;
        QTest::newRow("orders: ordinary goods page")
            << QStringList{"--json"} + openGoods << PageMaker() << &normalOpenGoods << 0 << ""
            << QStringList{"\"min_price\":\"12.00\"", "\"max_price\":\"88.00\""} << 2;
        QTest::newRow("orders: a 6 MiB title between two rows is reported")
            << QStringList{"--json"} + openGoods << PageMaker() << &hugeOpenTitleBetweenRows << 1
            << "有 1 行无法读取（页面过大或格式异常）"
            << QStringList{"\"min_price\":\"12.00\"", "\"max_price\":\"88.00\"",
                           "\"unreadable_rows\":1"}
            << 2;
        QTest::newRow("orders: an amount of 1e309 is reported like an unreadable row")
            << QStringList{"--json"} + openGoods << PageMaker() << &hugeOpenAmountBetweenRows << 1
            << "有 1 行无法读取"
            << QStringList{"\"min_price\":\"12.00\"", "\"max_price\":\"88.00\"",
                           "\"unreadable_rows\":1"}
            << 2;
        QTest::newRow("orders: 31 MiB of pieces over the work budget")
            << openGoods << PageMaker() << &costlyOpenGoodsPieces << 1
            << "查询失败：页面过大或格式异常" << QStringList() << -1;
    }
    void hostilePages() {
        QFETCH(QStringList, args);
        QFETCH(PageMaker, games);
        QFETCH(PageMaker, listPage);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QFETCH(QStringList, out);
        QFETCH(int, count);

        tstest::FixtureServer server;
        if (games) {
            const QByteArray body = games();
            server.handle("/sell/GetGame", [body](const tstest::RecordedRequest&) {
                tstest::FixtureReply r;
                r.body = body;
                r.contentType = "application/json; charset=utf-8";
                return r;
            });
        } else {
            serveCatalogue(server);
        }
        if (listPage)
            server.serve(kGoodsListPath, reply(200, listPage()));
        QVERIFY(server.start());

        const Run r = runCli(server.baseUrl(), args);
        QVERIFY2(r.finished, qPrintable(QStringLiteral("still running after %1 ms").arg(r.ms)));
        const QString stdErr = QString::fromUtf8(r.err);
        QVERIFY2(r.exitCode == exitCode,
                 qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.exitCode).arg(stdErr)));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), qPrintable(stdErr));
        const QString stdOut = QString::fromUtf8(r.out);
        QVERIFY2(out.isEmpty() == stdOut.isEmpty(), qPrintable(stdOut.left(2000)));
        for (const QString& text : out)
            QVERIFY2(stdOut.contains(text), qPrintable(stdOut.left(2000)));
        if (count >= 0) {
            const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
            QCOMPARE(doc.value(doc.contains("rows") ? "rows" : "entries").toArray().size(), count);
        }
        if (kSanitized)
            return;
        // The reply cap is 32 MiB and the request's own time-out 18 s: reading a page must
        // take well under that, and hold far less than the ~700 MB an unbounded read took.
        QVERIFY2(r.ms < 15000, qPrintable(QStringLiteral("%1 ms").arg(r.ms)));
        QVERIFY2(r.peakMiB < 200, qPrintable(QStringLiteral("%1 MiB").arg(r.peakMiB)));
    }
};

QTEST_GUILESS_MAIN(TstHostilePages)
#include "tst_hostile_pages.moc"
