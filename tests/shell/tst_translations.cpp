// Qt's own texts follow the user's locale: run under LANG=zh_CN.UTF-8 (no LC_ALL), a standard
// button of a message box and the file dialog speak Chinese, as the rest of the program does.

#include "gui/shell/programstart.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class TstTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        QVERIFY(ts::gui::LoadQtTranslations());
    }

    void standardButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("是");
        QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("否");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("取消");
    }
    void standardButtons() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::StandardButton(button));
        QAbstractButton* b = box.button(QMessageBox::StandardButton(button));
        QVERIFY(b);
        QVERIFY2(b->text().startsWith(text), qPrintable(b->text()));
    }

    // The program's own file dialog (no native one offscreen): its title and labels.
    void fileDialog() {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* save = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(save);
        const QString texts = [&] {
            QString all;
            for (QAbstractButton* b : save->buttons())
                all += b->text() + QLatin1Char('|');
            return all;
        }();
        QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts));
    }
};

QTEST_MAIN(TstTranslations)
#include "tst_translations.moc"
