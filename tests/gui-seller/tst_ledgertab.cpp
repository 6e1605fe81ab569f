// The ninth tab 账本 on a temporary SQLite history: an entry added through the dialog shows in
// the list, what the dialog refuses stays out, removing asks first, the report's groups and
// total for a small first-in-first-out fixture, and the first-day filter.

#include "waitfor.h"

#include "gui/ledger/ledgerentrydialog.h"
#include "gui/ledger/ledgertab.h"
#include "gui/tables/exportaction.h"
#include "history/ledgerhistory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace ts;

namespace {

// "buy 2026-11-01 A 100 10 0.5": a buy at noon (local) of entry A (青龙) or B (白虎) of
// 幻想大陆, 100 units for 10 yuan with a fee of 0.5.
LedgerEntry entryOf(const QString& text) {
    // Fields are separated by single spaces: side, ISO date, A or B, quantity, amount and an
    // optional fee.
    const QStringList f = text.split(u' ');
    LedgerEntry e;
    // The side word must be one that LedgerSideFromName recognises.
    e.side = *LedgerSideFromName(f[0]);
    // Noon local time keeps each entry on its stated calendar day.
    e.time = QDateTime(QDate::fromString(f[1], Qt::ISODate), QTime(12, 0));
    e.game = QStringLiteral("幻想大陆");
    e.region = QStringLiteral("电信一区");
    // Any letter other than B gives 青龙.
    e.server = f[2] == u"B" ? QStringLiteral("白虎") : QStringLiteral("青龙");
    e.type = QStringLiteral("游戏币");
    e.quantity = f[3].toDouble();
    e.amount = f[4].toDouble();
    e.fee = f.size() > 5 ? f[5].toDouble() : 0;
    return e;
}

// Two buys of A, a sale of A across both lots, a sale of B with nothing bought:
//   A: cost of the 150 sold = 10 + 10, revenue 45, fees 1.5, profit 23.50, 50 left costing 10
//   B: 10 oversold, profit 5
const QStringList kFixture = {"buy 2026-10-05 A 100 10 0.5", "buy 2026-11-03 A 100 20",
                              "sell 2026-11-20 A 150 45 1", "sell 2026-12-01 B 10 5"};

// Gives each test its own temporary SQLite history and a tab whose prompts are answered without a
// modal loop.
struct Ledger {
    QTemporaryDir dir;
    // Initialised after dir, because members are constructed in declaration order.
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    LedgerTab tab;
    // Records the text of each prompt shown, in order.
    QStringList prompts;
    // The reply every prompt receives.
    bool answer = true;

    Ledger() {
        tab.setPrompt([this](QWidget*, const QString&, const QString& text, gui::PromptButtons) {
            prompts << text;
            return answer;
        });
    }
    // Writes the entries straight to the store before the tab opens it, so they appear as already
    // there when the tab loads.
    bool load(const QStringList& entries = {}) {
        for (const QString& e : entries)
            if (!WriteLedgerEntry(path, entryOf(e)).ok)
                return false;
        // The spy exists before setHistoryPath, so the loaded signal is caught even if it is
        // emitted during that call.
        QSignalSpy loaded(&tab, &LedgerTab::loaded);
        tab.setHistoryPath(path);
        return loaded.wait(10000);
    }
    // Waits for a write and the read after it.
    bool settle() {
        // Polls until the tab has finished both the write and the reload that follows it.
        return tstest::waitFor([this] { return !tab.busy(); });
    }
    QStringList column(const ReportModel* m, int c) const {
        QStringList out;
        for (int row = 0; row < m->rowCount(); ++row)
            out << m->text(row, c);
        return out;
    }
};

} // namespace

// Drives the ledger tab and its entry dialog against a temporary history file, checking the list,
// the store, the prompts, the report and the export.
class TstLedgerTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addThroughDialog_data() {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("fee");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: kept
        // The dialog accepts a thousands separator and full-width digits: "1,000" and "１２.5"
        // become 1000 and 12.5.
        QTest::newRow("kept") << "1,000"
                              << "１２.5"
                              << "0.3"
                              << "青龙"
                              << "";
        QTest::newRow("no fee") << "1000"
                                << "12.5"
                                << ""
                                << "青龙"
                                << "";
        QTest::newRow("no quantity") << ""
                                     << "12.5"
                                     << ""
                                     << "青龙"
                                     << "请填写数量";
        // The refusal quotes the text it could not read as a number.
        QTest::newRow("amount not a number") << "1000"
                                             << "abc"
                                             << ""
                                             << "青龙"
                                             << "金额“abc”";
        QTest::newRow("zero amount") << "1000"
                                     << "0"
                                     << ""
                                     << "青龙"
                                     << "金额必须大于 0";
        QTest::newRow("negative fee") << "1000"
                                      << "12.5"
                                      << "-1"
                                      << "青龙"
                                      << "手续费不能为负数";
        // An empty server is refused with the message naming all four required fields.
        QTest::newRow("no server") << "1000"
                                   << "12.5"
                                   << ""
                                   << ""
                                   << "游戏、区、服和商品类型";
    }
    void addThroughDialog() {
        QFETCH(QString, quantity);
        QFETCH(QString, amount);
        QFETCH(QString, fee);
        QFETCH(QString, server);
        QFETCH(QString, refusal);
        Ledger l;
        QVERIFY(l.load());
        QCOMPARE(l.tab.entries()->rowCount(), 0);
        LedgerEntryDialog* d = l.tab.openAddDialog();
        QVERIFY(d);
        // The time is now unless changed.
        QVERIFY(qAbs(d->timeEdit()->dateTime().secsTo(QDateTime::currentDateTime())) < 60);
        // Index 1 selects a sale; the list row checked below shows 卖出.
        d->sideBox()->setCurrentIndex(1);
        const QString names[4] = {"幻想大陆", "电信一区", server, "游戏币"};
        // The four name edits are, in order: game, region, server and type.
        for (int i = 0; i < 4; ++i)
            d->nameEdit(i)->setText(names[i]);
        d->quantityEdit()->setText(quantity);
        d->amountEdit()->setText(amount);
        d->feeEdit()->setText(fee);
        d->noteEdit()->setText(QStringLiteral("面交"));
        QSignalSpy written(&l.tab, &LedgerTab::written);
        // Accepting runs the dialog's checks, and a refusal shows its text in the dialog instead
        // of writing anything.
        d->accept();
        if (!refusal.isEmpty()) {
            QVERIFY2(d->refusalLabel()->text().contains(refusal),
                     qPrintable(d->refusalLabel()->text()));
            // A refused dialog either stays open or does not end as Accepted.
            QVERIFY(d->isVisible() || d->result() != QDialog::Accepted);
            QCOMPARE(written.count(), 0);
            // Nothing reaches the store when the dialog refuses.
            QVERIFY(ReadLedger(l.path).entries.isEmpty());
            return;
        }
        QVERIFY(written.wait(10000));
        // The written signal's first argument is the success flag.
        QCOMPARE(written.first().first().toBool(), true);
        QVERIFY(l.settle());
        QCOMPARE(l.tab.entries()->rowCount(), 1);
        const QStringList row = l.tab.entries()->rowTexts(0);
        // The ten columns from the side onward are: side, names, quantity, amount and fee to two
        // decimals, note, and the source 手动.
        QCOMPARE(row.mid(LedgerTab::SideColumn, 10),
                 (QStringList{"卖出", "幻想大陆", "电信一区", "青龙", "游戏币", "1000", "12.50",
                              fee.isEmpty() ? "0.00" : "0.30", "面交", "手动"}));
        // What the store holds, unrounded.
        const LedgerRead read = ReadLedger(l.path);
        QCOMPARE(read.entries.size(), 1);
        QCOMPARE(read.entries[0].amount, 12.5);
        // The list's ID column shows the store's id for the entry.
        QCOMPARE(QString::number(read.entries[0].id), row[LedgerTab::IdColumn]);
    }

    void removeAsksFirst() {
        Ledger l;
        QVERIFY(l.load({kFixture[0], kFixture[1]}));
        QCOMPARE(l.tab.entries()->rowCount(), 2);
        // Rows are in time order, so row 0 is the October buy and row 1, which is selected, is the
        // November one.
        const QString kept = l.tab.entries()->text(0, LedgerTab::IdColumn);
        l.tab.entryView()->setCurrentIndex(l.tab.entries()->index(1, 0));

        // No: nothing goes.
        l.answer = false;
        // With the answer No, the prompt is shown once, names the entry's date, and nothing is
        // removed.
        l.tab.removeChosen();
        QCOMPARE(l.prompts.size(), 1);
        QVERIFY(l.prompts[0].contains(QStringLiteral("2026-11-03")));
        QVERIFY(l.settle());
        QCOMPARE(ReadLedger(l.path).entries.size(), 2);

        l.answer = true;
        QSignalSpy written(&l.tab, &LedgerTab::written);
        // With the answer Yes, the removal is written and the list reloads without the selected
        // row.
        l.tab.removeChosen();
        QVERIFY(written.wait(10000));
        QVERIFY(l.settle());
        QCOMPARE(l.tab.entries()->rowCount(), 1);
        QCOMPARE(l.tab.entries()->text(0, LedgerTab::IdColumn), kept);
        QCOMPARE(ReadLedger(l.path).entries.size(), 1);
    }

    void report_data() {
        // The grouping box index: 0 is by entry, 1 by game, 2 by month.
        QTest::addColumn<int>("grouping"); // 按条目, 按游戏, 按月份
        QTest::addColumn<QString>("since");
        QTest::addColumn<QStringList>("keys");    // in the order of their keys, the total last
        QTest::addColumn<QStringList>("profits"); // to 0.01
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<int>("listed"); // entries in the list
        const QString a = QStringLiteral("幻想大陆/电信一区/青龙/游戏币");
        const QString b = QStringLiteral("幻想大陆/电信一区/白虎/游戏币");
        const QString over = QStringLiteral("卖出多于买入 10");
        // A: revenue 45 minus cost 20 (the whole first lot 10 plus half the second lot 10) minus
        // fees 1.5 gives 23.50. B: an oversold sale with no cost gives 5. The total is 28.50.
        QTest::newRow("by entry") << 0 << "" << QStringList{b, a, "合计"}
                                  << QStringList{"5.00", "23.50", "28.50"}
                                  << QStringList{over, "", over} << 4;
        QTest::newRow("by game") << 1 << "" << QStringList{"幻想大陆", "合计"}
                                 << QStringList{"28.50", "28.50"} << QStringList{over, over} << 4;
        // By month, October holds only the first buy's fee (-0.50), November the sale (45 - 20 - 1
        // = 24.00) and December B's 5.00.
        QTest::newRow("by month") << 2 << "" << QStringList{"2026-10", "2026-11", "2026-12", "合计"}
                                  << QStringList{"-0.50", "24.00", "5.00", "28.50"}
                                  << QStringList{"", "", over, over} << 4;
        // The sale since the day is still matched against the buys made before it.
        QTest::newRow("since a day")
            << 0 << "2026-11-10" << QStringList{b, a, "合计"}
            << QStringList{"5.00", "24.00", "29.00"} << QStringList{over, "", over} << 2;
    }
    void report() {
        QFETCH(int, grouping);
        QFETCH(QString, since);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, profits);
        QFETCH(QStringList, notes);
        QFETCH(int, listed);
        Ledger l;
        QVERIFY(l.load(kFixture));
        // The grouping is set first; the date is set before the filter is switched on.
        l.tab.groupingBox()->setCurrentIndex(grouping);
        if (!since.isEmpty()) {
            l.tab.sinceEdit()->setDate(QDate::fromString(since, Qt::ISODate));
            l.tab.sinceBox()->setChecked(true);
        }
        const ReportModel* r = l.tab.report();
        QCOMPARE(l.column(r, LedgerTab::KeyColumn), keys);
        QCOMPARE(l.column(r, LedgerTab::ProfitColumn), profits);
        QCOMPARE(l.column(r, LedgerTab::OversoldColumn), notes);
        QCOMPARE(l.tab.entries()->rowCount(), listed);
        // Without a filter, the list starts with the earliest entry.
        if (since.isEmpty())
            QCOMPARE(l.column(l.tab.entries(), LedgerTab::TimeColumn).first(),
                     QStringLiteral("2026-10-05 12:00:00"));
    }

    void reportSortKeepsTotalLast() {
        Ledger l;
        QVERIFY(l.load(kFixture));
        l.tab.groupingBox()->setCurrentIndex(2);
        const ReportModel* r = l.tab.report();
        for (int click = 0; click < 2; ++click) {
            // Emits the header signal directly rather than clicking. After each of the two clicks,
            // ascending then descending, the total row stays last.
            Q_EMIT l.tab.reportView()->header()->sectionClicked(LedgerTab::ProfitColumn);
            QCOMPARE(r->text(r->rowCount() - 1, LedgerTab::KeyColumn), QStringLiteral("合计"));
        }
        // The second click sorted descending: the largest profit first.
        QCOMPARE(r->text(0, LedgerTab::ProfitColumn), QStringLiteral("24.00"));
    }

    // 导出 writes the entries and the report into one file: two sections of a .csv.
    void exportLedger() {
        Ledger l;
        QVERIFY(l.load(kFixture));
        const QString file = l.dir.filePath(QStringLiteral("账本.csv"));
        // The export action attached to the tab; its save dialog and prompt are replaced so no
        // modal window opens.
        ExportAction* action = ExportAction::forWindow(&l.tab);
        action->setSaveDialog([&](QWidget*, const QString&, const QString&, const QStringList&,
                                  QString*) { return file; });
        QStringList told;
        action->setPrompt([&](QWidget*, const QString&, const QString& text, gui::PromptButtons) {
            told << text;
            return true;
        });
        QSignalSpy finished(action, &ExportAction::finished);
        // The button is found by its object name.
        l.tab.findChild<QPushButton*>(QStringLiteral("按钮_导出账本"))->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), true);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        // Trims each line and strips a byte-order mark, so a title on the file's first line still
        // matches.
        const auto lineOf = [&lines](const QString& start) {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].trimmed().remove(u'\uFEFF').startsWith(start))
                    return i;
            return -1;
        };
        const int entries = lineOf(QStringLiteral("账目"));
        const int report = lineOf(QStringLiteral("报告"));
        QVERIFY2(entries >= 0 && report > entries, qPrintable(lines.join(u'|')));
        // Four entries between the two titles' rows, the report's groups and total after.
        int entryRows = 0;
        // Starts two lines after the entries title, skipping the title and the column header.
        for (int i = entries + 2; i < report; ++i)
            entryRows += lines[i].trimmed().isEmpty() ? 0 : 1;
        QCOMPARE(entryRows, 4);
        // The total row comes after the report title, so it belongs to the report section.
        QVERIFY(lineOf(QStringLiteral("合计")) > report);
    }

    // With an empty history path, the tab disables adding, opens no dialog, and says why in its
    // state label.
    void withoutHistory() {
        LedgerTab tab;
        tab.setHistoryPath(QString());
        QVERIFY(!tab.addButton()->isEnabled());
        QVERIFY(!tab.openAddDialog());
        QVERIFY(tab.stateLabel()->text().contains(QStringLiteral("没有历史记录")));
    }
};

// Widgets need a full QApplication, unlike the command-line test's GUI-less main.
QTEST_MAIN(TstLedgerTab)
#include "tst_ledgertab.moc"
