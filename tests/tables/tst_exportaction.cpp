// The export of 成交信息 from its row menu through the window's ExportAction: the dialog and
// its default name, cancelling, the notice 分组框2 with 进度条1, the messages, failures that
// leave the chosen file as it was, and closing the window mid-export.

#include "unprivileged.h"
#include "waitfor.h"

#include "gui/tables/exportaction.h"
#include "gui/trade/completedtradepanel.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace ts;

namespace {

const QByteArray kOldContent("the existing workbook, which only a complete export replaces\n");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Dialog {
    int shown = 0;
    QString title, defaultName;
    QStringList filters;
    QString answer, filter; // what the user picks ("" = cancel)
    ExportAction::SaveDialogFn fn() {
        return [this](QWidget*, const QString& t, const QString& name, const QStringList& f,
                      QString* selected) {
            ++shown;
            title = t;
            defaultName = name;
            filters = f;
            if (!filter.isEmpty())
                *selected = filter;
            return answer;
        };
    }
};

// A main window holding the completed-trade panel, its list filled with `rows` rows.
struct Harness {
    QueryBusy busy;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    CompletedTradePanel* panel;
    ExportAction* exporter;
    Dialog dialog;
    QStringList prompts;        // "title|text"
    QList<bool> noticeAtPrompt; // was 分组框2 shown when the box came up
    QList<int> progressValues;

    explicit Harness(int rows) {
        Sites sites;
        sites.maker = "http://www.orvenhal.example";
        panel = new CompletedTradePanel(
            sites, busy, [] { return CatalogueChoice(); }, window.get());
        window->setCentralWidget(panel);
        panel->findChild<QLabel*>("查询目标")->setText("问道>>电信区>>一区>>游戏币");
        for (int r = 0; r < rows; ++r)
            panel->trades()->appendRow({QString::number(r + 1), "60164金 = 457元",
                                        "问道/电信区/一区", "游戏币", "457.00元", "0.0076元/金",
                                        "1元=131.65金",
                                        "http://www.example.com/" + QString::number(r)});
        exporter = ExportAction::forWindow(panel);
        exporter->setSaveDialog(dialog.fn());
        exporter->setPrompt(
            [this](QWidget*, const QString& title, const QString& text, gui::PromptButtons) {
                prompts << title + "|" + text;
                noticeAtPrompt << notice()->isVisible();
                return true;
            });
        QObject::connect(bar(), &QProgressBar::valueChanged,
                         [this](int v) { progressValues << v; });
    }

    QGroupBox* notice() const { return window->findChild<QGroupBox*>("分组框2"); }
    QProgressBar* bar() const { return window->findChild<QProgressBar*>("进度条1"); }
    void triggerExport() {
        panel->findChild<QMenu*>("功能")->findChild<QAction*>("成交信息导出Excel")->trigger();
    }
};

} // namespace

class TstExportAction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The dialog offers "成交量-" + the target with ">>" as "-" + "-OrvenhalTallyscope" + the
    // date and time; cancelling it changes nothing.
    void defaultNameAndCancel() {
        Harness h(3);
        QTemporaryDir dir;
        const QString existing = dir.filePath("成交量.xls");
        QVERIFY(writeFile(existing, kOldContent));
        QVERIFY(h.notice());
        QVERIFY(!h.notice()->isVisible());
        QSignalSpy finished(h.exporter, &ExportAction::finished);

        h.window->show();
        h.triggerExport();
        QCOMPARE(h.dialog.shown, 1);
        QCOMPARE(h.dialog.title, QStringLiteral("导出资料"));
        QCOMPARE(h.dialog.filters.size(), 3);
        QVERIFY(h.dialog.filters[0].endsWith("(*.xls)"));
        QVERIFY(h.dialog.filters[1].endsWith("(*.xlsx)"));
        QVERIFY(h.dialog.filters[2].endsWith("(*.csv)"));
        const QString prefix = QStringLiteral("成交量-问道-电信区-一区-游戏币-OrvenhalTallyscope");
        QVERIFY2(h.dialog.defaultName.startsWith(prefix), qPrintable(h.dialog.defaultName));
        static const QRegularExpression dateTime(QStringLiteral(
            "^\\d{4}年\\d{1,2}月\\d{1,2}日(\\d{1,2}时(\\d{1,2}分(\\d{1,2}秒)?)?)?$"));
        QVERIFY2(dateTime.match(h.dialog.defaultName.mid(prefix.size())).hasMatch(),
                 qPrintable(h.dialog.defaultName));

        // Cancelled: no notice, no message, no job, the folder as it was.
        QVERIFY(!h.notice()->isVisible());
        QVERIFY(!h.exporter->isRunning());
        QVERIFY(h.prompts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(readAll(existing), kOldContent);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"成交量.xls"});
    }

    void exportReports_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("answer");  // file name chosen in the dialog
        QTest::addColumn<int>("filter");      // index of the filter left chosen
        QTest::addColumn<QString>("written"); // the file written; "" = none
        QTest::addColumn<QString>("prompt");  // the message box, "title|text" (start of)
        QTest::addColumn<bool>("unwritable");
        QTest::newRow(".xls") << 20000 << "成交量.xls" << 0 << "成交量.xls"
                              << "信息：|导出成功！" << false;
        QTest::newRow("no ending, .xlsx filter") << 200 << "成交量" << 1 << "成交量.xlsx"
                                                 << "信息：|导出成功！" << false;
        QTest::newRow(".csv") << 200 << "成交量.csv" << 2 << "成交量.csv"
                              << "信息：|导出成功！" << false;
        QTest::newRow("unwritable folder") << 200 << "成交量.xls" << 0 << ""
                                           << "警告|导出失败：无法在文件夹" << true;
        QTest::newRow("too many rows for .xls") << 65536 << "成交量.xls" << 0 << ""
                                                << "警告|导出失败：列表有 65536 行" << false;
    }
    void exportReports() {
        QFETCH(int, rows);
        QFETCH(QString, answer);
        QFETCH(int, filter);
        QFETCH(QString, written);
        QFETCH(QString, prompt);
        QFETCH(bool, unwritable);
        Harness h(rows);
        QTemporaryDir dir;
        const QString folder = dir.filePath("out");
        QVERIFY(QDir().mkdir(folder));
        for (const QString name : {"成交量.xls", "成交量.xlsx", "成交量.csv"})
            QVERIFY(writeFile(folder + "/" + name, kOldContent));
        h.dialog.answer = folder + "/" + answer;
        h.dialog.filter = ExportAction::fileFilters().value(filter);
        QSignalSpy finished(h.exporter, &ExportAction::finished);
        h.window->show();

        const auto run = [&] {
            h.triggerExport();
            QVERIFY(h.notice()->isVisible());
            QCOMPARE(h.bar()->maximum(), rows);
            // Rows a running query adds now are not exported.
            h.panel->trades()->appendRow({"late"});
            QVERIFY(tstest::waitFor([&] { return finished.count() == 1; }, 60000));
        };
        if (unwritable) {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
            if (!tstest::withoutRootPrivileges(run))
                QSKIP("cannot drop root's privileges here");
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        } else {
            run();
        }
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(h.prompts.size(), 1);
        QVERIFY2(h.prompts[0].startsWith(prompt), qPrintable(h.prompts[0]));
        // Success: the box comes while the notice still shows, then the notice goes. Failure:
        // the notice is gone before the warning.
        QCOMPARE(h.noticeAtPrompt[0], !written.isEmpty());
        QVERIFY(!h.notice()->isVisible());
        QCOMPARE(finished[0][0].toBool(), !written.isEmpty());
        for (const QString name : {"成交量.xls", "成交量.xlsx", "成交量.csv"}) {
            if (name == written)
                QVERIFY(readAll(folder + "/" + name) != kOldContent);
            else
                QCOMPARE(readAll(folder + "/" + name), kOldContent);
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
        if (written.isEmpty())
            return;
        // The bar moved through the rows and ends full.
        QCOMPARE(h.bar()->value(), rows);
        if (rows >= 20000) {
            QVERIFY2(std::any_of(h.progressValues.begin(), h.progressValues.end(),
                                 [&](int v) { return v > 0 && v < rows; }),
                     "no value between 0 and the row count");
        }
        if (written.endsWith(".csv")) {
            const QList<QByteArray> lines = readAll(folder + "/" + written).split('\n');
            QCOMPARE(lines.size(), rows + 2); // title row, the rows, the empty piece after the last
            QVERIFY(lines[0].startsWith("\xEF\xBB\xBF序号,商品名称"));
        }
    }

    // Closing the window while the worker writes: no crash, no message, and the folder holds
    // either the old file or a complete new one, never a temporary file.
    void closingWindowMidExport() {
        auto h = std::make_unique<Harness>(100000);
        QTemporaryDir dir;
        const QString path = dir.filePath("成交量.xlsx");
        QVERIFY(writeFile(path, kOldContent));
        h->dialog.answer = path;
        h->window->show();
        h->triggerExport();
        QVERIFY(h->exporter->isRunning());
        QVERIFY(tstest::waitFor([&] { return h->bar()->value() > 0; }));
        h->window.reset(); // the window goes; its ExportAction cancels and waits
        QVERIFY(h->prompts.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"成交量.xlsx"});
        const QByteArray content = readAll(path);
        QVERIFY(content == kOldContent || content.startsWith("PK\x03\x04"));
    }

    // A second export while one runs is refused with a message.
    void secondExportWhileRunning() {
        Harness h(100000);
        QTemporaryDir dir;
        h.dialog.answer = dir.filePath("成交量.csv");
        QSignalSpy finished(h.exporter, &ExportAction::finished);
        h.triggerExport();
        h.triggerExport();
        QCOMPARE(h.dialog.shown, 1);
        QCOMPARE(h.prompts.value(0).section('|', 0, 0), QStringLiteral("警告"));
        QVERIFY(tstest::waitFor([&] { return finished.count() == 1; }, 60000));
    }
};

QTEST_MAIN(TstExportAction)
#include "tst_exportaction.moc"
