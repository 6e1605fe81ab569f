// Setting the version line of the settings file while keeping everything else, and reading it
// back the way the updater does.

#include "shell/inifile.h"

#include <QTest>

using namespace ts;

// SetIniValue rewrites raw bytes, touching only the key line inside the named section or adding
// it, and IniValue reads a value back from the same bytes. Working on bytes lets a byte-order mark
// and text in other encodings pass through unchanged.
class TstIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setValue_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // Empty input becomes the section header plus the key line, each ended with "\n".
        QTest::newRow("new file") << QByteArray() << QByteArray("[基本配置]\n版本号=1.000\n");
        QTest::newRow("same again")
            << QByteArray("[基本配置]\n版本号=1.000\n") << QByteArray("[基本配置]\n版本号=1.000\n");
        QTest::newRow("old version, other keys and sections kept")
            << QByteArray(
                   "[窗口]\n宽=800\n[基本配置]\n用户=张三\n版本号=0.9\n皮肤=2\n[其他]\na=1\n")
            << QByteArray(
                   "[窗口]\n宽=800\n[基本配置]\n用户=张三\n版本号=1.000\n皮肤=2\n[其他]\na=1\n");
        // The section header keeps its inner blanks and still matches "基本配置". The rewritten key
        // line is written as plain key=value without blanks.
        QTest::newRow("blanks around the key and value")
            << QByteArray("[ 基本配置 ]\n  版本号 = 0.9  \n")
            << QByteArray("[ 基本配置 ]\n版本号=1.000\n");
        // A missing key goes after the section's last non-blank line, before the blank line that
        // separates it from the next section.
        QTest::newRow("section without the key: after its last filled line")
            << QByteArray("[基本配置]\n用户=张三\n\n[其他]\na=1\n")
            << QByteArray("[基本配置]\n用户=张三\n版本号=1.000\n\n[其他]\na=1\n");
        // The same key in another section does not count; the wanted section is added at the end
        // with its own key.
        QTest::newRow("key only in another section")
            << QByteArray("[其他]\n版本号=7\n")
            << QByteArray("[其他]\n版本号=7\n[基本配置]\n版本号=1.000\n");
        QTest::newRow("commented key is not the key")
            << QByteArray("[基本配置]\n;版本号=0.1\n")
            << QByteArray("[基本配置]\n;版本号=0.1\n版本号=1.000\n");
        // A missing final line break is supplied before the new section, so "a=1" and "[基本配置]"
        // stay on separate lines.
        QTest::newRow("no line break at the end")
            << QByteArray("[其他]\na=1") << QByteArray("[其他]\na=1\n[基本配置]\n版本号=1.000\n");
        QTest::newRow("last line of the section without line break")
            << QByteArray("[基本配置]\na=1") << QByteArray("[基本配置]\na=1\n版本号=1.000\n");
        // Lines added to a CR LF file use CR LF as well.
        QTest::newRow("CR LF file gets CR LF lines")
            << QByteArray("[其他]\r\na=1\r\n")
            << QByteArray("[其他]\r\na=1\r\n[基本配置]\r\n版本号=1.000\r\n");
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBF[基本配置]\n版本号=0.9\n")
            << QByteArray("\xEF\xBB\xBF[基本配置]\n版本号=1.000\n");
        // These bytes are not valid UTF-8 and are kept byte for byte.
        QTest::newRow("bytes in another encoding kept as they are")
            << QByteArray("[\xD5\xCA\xBA\xC5]\nname=\xD5\xC5\xC8\xFD\n")
            << QByteArray("[\xD5\xCA\xBA\xC5]\nname=\xD5\xC5\xC8\xFD\n[基本配置]\n版本号=1.000\n");
    }
    void setValue() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // Every row ends with version 1.000 in the section, whatever the input held before.
        QCOMPARE(SetIniValue(before, "基本配置", "版本号", "1.000"), after);
        // What was written is what the updater reads.
        QCOMPARE(IniValue(after, "基本配置", "版本号"), std::optional<QByteArray>("1.000"));
    }

    void value_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("empty file") << QByteArray() << false << QByteArray();
        QTest::newRow("plain") << QByteArray("[基本配置]\n版本号=1.000\n") << true
                               << QByteArray("1.000");
        QTest::newRow("blanks, CR LF, byte-order mark")
            << QByteArray("\xEF\xBB\xBF[ 基本配置 ]\r\n  版本号 = 0.9  \r\n") << true
            << QByteArray("0.9");
        // An empty value still counts as found, unlike a missing key, which gives an empty
        // optional.
        QTest::newRow("empty value") << QByteArray("[基本配置]\n版本号=\n") << true << QByteArray();
        QTest::newRow("key only in another section")
            << QByteArray("[其他]\n版本号=7\n[基本配置]\n用户=张三\n") << false << QByteArray();
        // The search stops at the next section header; a later section's key does not count.
        QTest::newRow("the section's key, not a later section's")
            << QByteArray("[基本配置]\n用户=张三\n[其他]\n版本号=7\n") << false << QByteArray();
        // A line starting with ';' is skipped, so the real key further down is found.
        QTest::newRow("commented line is not the key")
            << QByteArray("[基本配置]\n;版本号=0.1\n版本号=2.0\n") << true << QByteArray("2.0");
        // The key must match the whole name before '='; "版本号码" is a different key.
        QTest::newRow("a longer key that starts like it")
            << QByteArray("[基本配置]\n版本号码=3\n") << false << QByteArray();
        // With duplicate key lines the first one wins.
        QTest::newRow("first of two key lines")
            << QByteArray("[基本配置]\n版本号=1\n版本号=2\n") << true << QByteArray("1");
        // The line is split at its first '=' only; the rest, "a=b", is the value even without a
        // final line break.
        QTest::newRow("value holding '='")
            << QByteArray("[基本配置]\n版本号=a=b") << true << QByteArray("a=b");
    }
    void value() {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QFETCH(QByteArray, value);
        const std::optional<QByteArray> got = IniValue(content, "基本配置", "版本号");
        // has_value is compared first, so *got is only read when a value is expected.
        QCOMPARE(got.has_value(), found);
        if (found)
            QCOMPARE(*got, value);
    }
};

QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
