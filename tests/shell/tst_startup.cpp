// Start-up files in the program's directory.

#include "gui/shell/mainwindow.h"
#include "gui/shell/panestatusbar.h"
#include "gui/shell/programicon.h"
#include "shell/startupfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// that uses it rather than failing here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// On a failed open, QVERIFY returns only from this helper and records the failure; the calling
// test keeps running.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TstStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty run directory must receive the alarm exactly as carried, plus a settings file
    // holding only the version line. With no sites set, no request is made, and the first status
    // pane stays empty because nothing failed.
    void firstStartWritesBothFiles() {
        QTemporaryDir dir;
        MainWindow w(ts::Sites{}, dir.path()); // no site configured: nothing goes out
        const QByteArray alarm = readAll(dir.filePath("alarm.mp3"));
        QFile resource(ts::AlarmResourcePath());
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray carried = resource.readAll();
        // The size and header checks prove the resource holds real audio, so the equality below
        // cannot pass on two empty arrays.
        QVERIFY(carried.size() > 1000);
        QVERIFY(carried.startsWith("ID3") || carried.startsWith("\xFF\xFB"));
        QCOMPARE(alarm, carried);
        QCOMPARE(readAll(dir.filePath("配置.ini")), QByteArray("[基本配置]\n版本号=1.000\n"));
        QCOMPARE(w.paneStatusBar()->paneText(0), QString());
    }

    // Existing files stand for an earlier run. The alarm is left as the user's own, and only the
    // version value under 基本配置 is raised to 1.000. Other sections, keys and the CRLF line endings
    // stay as they were, even after two starts.
    void secondStartKeepsAlarmAndOtherSettings() {
        QTemporaryDir dir;
        writeFile(dir.filePath("alarm.mp3"), "my own alarm");
        writeFile(dir.filePath("配置.ini"),
                  "[窗口]\r\n宽=800\r\n[基本配置]\r\n版本号=0.900\r\n用户=张三\r\n");
        { MainWindow first(ts::Sites{}, dir.path()); }
        MainWindow second(ts::Sites{}, dir.path());
        QCOMPARE(readAll(dir.filePath("alarm.mp3")), QByteArray("my own alarm"));
        QCOMPARE(readAll(dir.filePath("配置.ini")),
                 QByteArray("[窗口]\r\n宽=800\r\n[基本配置]\r\n版本号=1.000\r\n用户=张三\r\n"));
    }

    // The run directory lies below a plain file, so neither it nor its files can be made. Both
    // file names must then appear in one message that starts with 无法写入程序目录.
    void unwritableDirectoryIsReportedOnce() {
        QTemporaryDir dir;
        writeFile(dir.filePath("file"), "x");
        const QString runDir = dir.filePath("file/sub"); // below a file: nothing can be made
        MainWindow w(ts::Sites{}, runDir);
        const QString text = w.paneStatusBar()->paneText(0);
        QVERIFY2(text.startsWith("无法写入程序目录"), qPrintable(text));
        QVERIFY(text.contains("alarm.mp3") && text.contains("配置.ini"));
        // A count of one proves that the two failures are reported together rather than once per
        // file.
        QCOMPARE(text.count("无法写入"), 1);
    }

    // The title bars' icon: the carried pictures, each at its own size.
    void programIconHasItsSizes() {
        const QIcon icon = ts::gui::ProgramIcon();
        // Comparing each pixmap's size proves that every listed size is backed by its own picture.
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{48, 48}, {128, 128}, {256, 256}}));
        for (const QSize& size : icon.availableSizes())
            QCOMPARE(icon.pixmap(size).size(), size);
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
