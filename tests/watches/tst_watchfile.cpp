// watches.json: the round trip, mode 0600, files that are refused and left as they are, the
// default place, and the one-runner lock.

#include "watches/watchfile.h"
#include "watchfixtures.h"

#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ts;

namespace {

using watchtest::chan;

// Builds a list whose every notify name matches a channel, so it passes the list's cross-checks.
// Tests compare against a fresh call because each call returns an equal value. 金币 has a unit band
// and notifies both channels. 刀 is a copy of it with a price band only, a 5 s interval, no
// cooldown, once set and disabled. Between them they cover the non-default fields in the round
// trip.
WatchList sampleList() {
    WatchList list;
    Channel robot = chan(QStringLiteral("team"), ChannelKind::Dingtalk,
                         QStringLiteral("https://robot.example/send?access_token=t0k"),
                         QStringLiteral("SECxyz"));
    Channel mail =
        chan(QStringLiteral("邮件"), ChannelKind::Email, QStringLiteral("smtps://mail.example"));
    // Only the mail channel gets a sender, recipients and a password, so these fields are checked
    // on a kind that takes them.
    mail.from = QStringLiteral("a@example.com");
    mail.to = {QStringLiteral("b@example.com")};
    mail.password = QStringLiteral("pw");
    list.channels = {robot, mail};
    Watch w;
    w.name = QStringLiteral("金币");
    w.game = QStringLiteral("问道");
    w.region = QStringLiteral("电信区");
    w.server = QStringLiteral("一区");
    w.type = QStringLiteral("游戏币");
    w.bands.unitBelow = 0.95;
    w.titleHas = QStringLiteral("万金");
    w.notify = {QStringLiteral("team"), QStringLiteral("邮件")};
    // Copying 金币 keeps game, region, server and titleHas; only the fields set after this line
    // differ between the two watches.
    Watch g = w;
    g.name = QStringLiteral("刀");
    g.type = QStringLiteral("装备");
    // Clearing the bands first drops the unit band inherited from 金币, so priceBelow is the only
    // band 刀 has.
    g.bands = {};
    g.bands.priceBelow = 300;
    // 5 seconds is the floor the reader names for a market watch (the row with interval 2 is
    // refused as below 5), so this value sits exactly on the limit and must still load.
    g.intervalSeconds = 5;
    g.cooldownSeconds = 0;
    g.notify = {QStringLiteral("邮件")};
    g.once = true;
    g.enabled = false;
    list.watches = {w, g};
    return list;
}

// Gives a placeholder text instead of an empty array when the file cannot be opened. A comparison
// with expected bytes then fails visibly instead of matching an expectation that happens to be
// empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Truncate replaces an existing file entirely. QVERIFY in a void helper only returns from the
// helper; the failure is still recorded against the running test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Masks st_mode with 07777, keeping the permission and special bits and dropping the file-type
// bits, so a regular file compares equal to mode_t(0600).
mode_t modeOf(const QString& path) {
    // Zero-initialised so that a failed stat, whose result is not checked, yields mode 0 instead
    // of stack garbage.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class TstWatchFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The list's edits, one per row, on the sample list (channels team and 邮件; watches 金币,
    // notifying both, and 刀, notifying 邮件).
    void edits_data() {
        // Each row gives an edit in words, the refusal text that edit must return (empty when
        // accepted), and the channel and watch names, in order, that the list holds afterwards.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("channelsAfter");
        QTest::addColumn<QStringList>("watchesAfter");
        // The sample's names unchanged, for the rows whose edit is refused and must leave the list
        // as it was.
        const QStringList channels{"team", "邮件"}, watches{"金币", "刀"};
        QTest::newRow("add channel")
            << "add channel 桌面" << QString() << QStringList{"team", "邮件", "桌面"} << watches;
        // Channel names are unique: adding team again is refused and the list keeps its two
        // channels.
        QTest::newRow("add channel twice") << "add channel team"
                                           << "已有名为 team 的通知渠道。" << channels << watches;
        // Only 金币 is named in the refusal because 刀 notifies 邮件 alone; the list is left as it was.
        QTest::newRow("remove a channel in use")
            << "remove channel team"
            << "通知渠道 team 仍被监控 金币 使用，请先修改或删除这些监控。" << channels << watches;
        QTest::newRow("remove an unknown channel")
            << "remove channel x"
            << "没有名为 x 的通知渠道。" << channels << watches;
        // An accepted watch goes to the end, after 金币 and 刀.
        QTest::newRow("add watch")
            << "add watch 新" << QString() << channels << QStringList{"金币", "刀", "新"};
        QTest::newRow("add watch twice") << "add watch 刀"
                                         << "已有名为 刀 的监控。" << channels << watches;
        // Removing 刀 is accepted: no other part of the list depends on a watch.
        QTest::newRow("remove watch")
            << "remove watch 刀" << QString() << channels << QStringList{"金币"};
        QTest::newRow("remove an unknown watch") << "remove watch x"
                                                 << "没有名为 x 的监控。" << channels << watches;
        // Pausing goes through setWatchEnabled, which refuses an unknown name with the same text
        // as removing it.
        QTest::newRow("pause an unknown watch") << "pause watch x"
                                                << "没有名为 x 的监控。" << channels << watches;
    }
    // Chooses the edit by its first two words; the third word is the name. Every edit returns a
    // refusal text, empty on success, and that text must equal the row's exactly.
    void edits() {
        QFETCH(QString, edit);
        QFETCH(QString, refusal);
        QFETCH(QStringList, channelsAfter);
        QFETCH(QStringList, watchesAfter);
        WatchList list = sampleList();
        // The rows' names hold no spaces, so words[2] is the whole name.
        const QStringList words = edit.split(u' ');
        QString got;
        // Anything that starts with neither add nor remove falls through to the last branch, which
        // pauses the named watch.
        if (edit.startsWith(u"add channel"))
            got = list.addChannel(chan(words[2], ChannelKind::Desktop));
        else if (edit.startsWith(u"remove channel"))
            got = list.removeChannel(words[2]);
        else if (edit.startsWith(u"add watch")) {
            // The second sample watch, 刀, under a new name: it notifies 邮件, which exists, so the
            // add watch row is accepted and the add watch twice row is refused only on the name.
            Watch w = sampleList().watches[1];
            w.name = words[2];
            got = list.addWatch(w);
        } else if (edit.startsWith(u"remove watch"))
            got = list.removeWatch(words[2]);
        else
            got = list.setWatchEnabled(words[2], false);
        // An exact comparison, so a changed refusal message must be changed in these rows too.
        QCOMPARE(got, refusal);
        QStringList channels, watches;
        // QStringList equality checks order, so these loops also prove that edits keep the order
        // of channels and watches.
        for (const Channel& c : list.channels)
            channels << c.name;
        for (const Watch& w : list.watches)
            watches << w.name;
        QCOMPARE(channels, channelsAfter);
        QCOMPARE(watches, watchesAfter);
    }

    void pauseAndResume() {
        WatchList list = sampleList();
        // 金币 starts enabled in the sample; pausing it is accepted with an empty refusal.
        QCOMPARE(list.setWatchEnabled(QStringLiteral("金币"), false), QString());
        QVERIFY(!list.watch(QStringLiteral("金币"))->enabled);
        // 刀 starts disabled in the sample, so this turns it on rather than repeating its current
        // state.
        QCOMPARE(list.setWatchEnabled(QStringLiteral("刀"), true), QString());
        QVERIFY(list.watch(QStringLiteral("刀"))->enabled);
        // A removed channel's watch is gone first: then the channel goes.
        QCOMPARE(list.removeWatch(QStringLiteral("金币")), QString());
        // With 金币 gone no watch names team (刀 notifies only 邮件), so the removal is accepted and
        // one channel, 邮件, is left.
        QCOMPARE(list.removeChannel(QStringLiteral("team")), QString());
        QCOMPARE(list.channels.size(), 1);
    }

    // An edit of a copy leaves the list it was copied from as it was (the front ends edit a
    // copy and keep the original until the file is written).
    void editingACopyLeavesTheOriginal() {
        const WatchList original = sampleList();
        WatchList copy = original;
        // The sample list is shared by nothing here, so any change seen in original could only
        // come from copy sharing its data.
        QCOMPARE(copy.setWatchEnabled(QStringLiteral("金币"), false), QString());
        // watch() gives access through ->, so the interval is changed in copy itself; original
        // must still report 5.
        copy.watch(QStringLiteral("刀"))->intervalSeconds = 60;
        QVERIFY(original.watch(QStringLiteral("金币"))->enabled);
        QCOMPARE(original.watch(QStringLiteral("刀"))->intervalSeconds, 5);
        // Whole-list equality: the original still equals a freshly built sample in every field.
        QCOMPARE(original, sampleList());
    }

    void roundTripOwnerOnly() {
        QTemporaryDir dir;
        // The sub folder does not exist yet; the write below must create it.
        const QString path = dir.filePath(QStringLiteral("sub/watches.json"));
        // Reading an absent path is not an error: ok and missing both hold, which tells a missing
        // file apart from a broken one.
        const WatchFileRead none = ReadWatchFile(path);
        QVERIFY(none.ok);
        QVERIFY(none.missing);

        // umask(0) lifts the process mask, so the 0600 found afterwards is set by the writer
        // itself and not by a restrictive umask; the old mask is put back straight after.
        const mode_t oldMask = ::umask(0);
        const QString error = WriteWatchFile(path, sampleList());
        ::umask(oldMask);
        QCOMPARE(error, QString());
        QCOMPARE(modeOf(path), mode_t(0600));
        // Reading back what was written must succeed and give a list equal to the sample.
        const WatchFileRead back = ReadWatchFile(path);
        QVERIFY2(back.ok, qPrintable(back.error));
        QVERIFY(!back.missing);
        QCOMPARE(back.list, sampleList());
        // The written text is indented JSON whose version key is 1, with a space after the colon.
        QVERIFY(readAll(path).contains("\"version\": 1"));
        // Hidden files are listed too, so no temporary or backup file may remain in sub after the
        // write, only watches.json.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("watches.json")});
    }

    // A file written before watches had kinds reads as market watches and is written back to
    // the same bytes; a new-game watch beside them keeps its own form.
    void filesWithoutKindsUnchanged() {
        // No kind key, keys in sorted order, four-space indentation and null for each absent band.
        // Written back it must match byte for byte, so the writer's key order, spacing and nulls
        // for market watches are held fixed by this test.
        const QByteArray old = "{\n"
                               "    \"channels\": [\n"
                               "    ],\n"
                               "    \"version\": 1,\n"
                               "    \"watches\": [\n"
                               "        {\n"
                               "            \"cooldown\": 1800,\n"
                               "            \"enabled\": true,\n"
                               "            \"game\": \"问道\",\n"
                               "            \"interval\": 60,\n"
                               "            \"name\": \"金币\",\n"
                               "            \"notify\": [\n"
                               "            ],\n"
                               "            \"once\": false,\n"
                               "            \"price_above\": null,\n"
                               "            \"price_below\": null,\n"
                               "            \"region\": \"电信区\",\n"
                               "            \"server\": \"一区\",\n"
                               "            \"title_has\": null,\n"
                               "            \"type\": \"游戏币\",\n"
                               "            \"unit_above\": null,\n"
                               "            \"unit_below\": 0.95\n"
                               "        }\n"
                               "    ]\n"
                               "}\n";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        writeBytes(path, old);
        WatchFileRead r = ReadWatchFile(path);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.list.watches.size(), 1);
        // A watch with no kind key reads as a market watch.
        QVERIFY(!r.list.watches[0].isNewGames());
        // Writing the unchanged list back must reproduce the old bytes exactly.
        QCOMPARE(WriteWatchFile(path, r.list), QString());
        QCOMPARE(readAll(path), old);

        // A new-game watch with pages and volumeAbove away from their defaults, so both must
        // survive the file.
        Watch n = NewGameWatch(QStringLiteral("新游"));
        n.pages = 2;
        n.volumeAbove = 50000;
        QCOMPARE(r.list.addWatch(n), QString());
        QCOMPARE(WriteWatchFile(path, r.list), QString());
        const QByteArray both = readAll(path);
        // indexOf finds the ten-byte line closing the first watch (eight spaces, the brace, a
        // newline); +9 keeps up to the brace and drops the newline, because with a second watch
        // the brace is followed by a comma. So the old watch's lines are written unchanged ahead
        // of the new one.
        QVERIFY(both.startsWith(old.left(old.indexOf("        }\n") + 9)));
        r = ReadWatchFile(path);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.list.watches.size(), 2);
        // The new-game watch reads back equal to what was added, its own fields included.
        QCOMPARE(r.list.watches[1], n);
    }

    // A mine watch whose last order was taken out is read and kept as it is, and says so.
    void mineWatchWithoutOrdersKept() {
        // A mine watch whose orders array is empty, with undercut_by 2.5 and interval 60.
        const QByteArray bytes = R"({"version":1,"watches":[{"kind":"mine","name":"我的",)"
                                 R"("game":"a","region":"b","server":"c","type":"游戏币",)"
                                 R"("orders":[],"undercut_by":2.5,"interval":60}]})";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        writeBytes(path, bytes);
        const WatchFileRead r = ReadWatchFile(path);
        QVERIFY2(r.ok, qPrintable(r.error));
        const Watch& w = r.list.watches.at(0);
        QVERIFY(w.isMine());
        QVERIFY(w.orders.isEmpty());
        QCOMPARE(w.undercutBy, 2.5);
        // termsText gives the no-orders text for an empty list instead of failing.
        QCOMPARE(w.termsText(), QStringLiteral("没有订单"));
        QCOMPARE(WriteWatchFile(path, r.list), QString());
        // Written and read again the list is unchanged, so the empty orders array survives a round
        // trip.
        QCOMPARE(ReadWatchFile(path).list, r.list);
        // Not added so.
        Watch other = w;
        other.name = QStringLiteral("另一个");
        WatchList list = r.list;
        // addWatch holds a mine watch to a rule the reader does not apply to a file: at least one
        // order.
        QCOMPARE(list.addWatch(other), QStringLiteral("我的订单监控 另一个 至少需要一个订单。"));
        other.orders = {QStringLiteral("1")};
        // One order, "1", is enough for the same watch to be added.
        QCOMPARE(list.addWatch(other), QString());
    }

    // A file someone made readable for all is tightened at the next write.
    void existingFileBecomesOwnerOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        writeBytes(path, R"({"version":1})");
        // 0644: owner read and write, group and others read.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // The write succeeds on the 0644 file and leaves it at 0600.
        QCOMPARE(WriteWatchFile(path, sampleList()), QString());
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void refusedFilesLeftUntouched_data() {
        // Each row holds the file's bytes and the error text that follows the common prefix built
        // in the test.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // Version 2 is newer than the version 1 this reader takes; the unknown key future is not
        // reached.
        QTest::newRow("newer version") << QByteArray(R"({"version":2,"watches":[],"future":true})")
                                       << "文件版本 2 比本程序支持的版本 1 新，请升级程序";
        // The input is 24 bytes long and ends inside the open array, so the parser reports byte
        // 24, the end of the input.
        QTest::newRow("broken JSON") << QByteArray(R"({"version":1,"watches":[)")
                                     << "不是有效的 JSON（第 24 个字节：unterminated array）";
        // A JSON object with no version key is refused.
        QTest::newRow("no version") << QByteArray(R"({"watches":[]})") << "缺少有效的“version”";
        // A top-level array is refused before any key is read.
        QTest::newRow("not an object") << QByteArray("[1,2]") << "内容不是一个 JSON 对象";
        // The watch is otherwise complete; only interval 2 is below the market minimum of 5 named
        // in the message.
        QTest::newRow("watch fails its checks")
            << QByteArray(R"({"version":1,"watches":[{"name":"n","game":"a","region":"b",)"
                          R"("server":"c","type":"装备","price_below":10,"interval":2}]})")
            << "检查间隔至少 5 秒（现为 2 秒）。";
        // notify names x while the file has no channels at all, and the message adds that there
        // are none yet.
        QTest::newRow("watch names a missing channel")
            << QByteArray(R"({"version":1,"watches":[{"name":"n","game":"a","region":"b",)"
                          R"("server":"c","type":"装备","price_below":10,"notify":["x"]}]})")
            << "没有名为 x 的通知渠道（还没有任何通知渠道）。";
        // Two watches called n make the whole file refused, not just the second watch.
        QTest::newRow("same watch twice")
            << QByteArray(R"({"version":1,"watches":[{"name":"n","game":"a","region":"b",)"
                          R"("server":"c","type":"装备","price_below":10},{"name":"n","game":"a",)"
                          R"("region":"b","server":"c","type":"装备","price_below":10}]})")
            << "监控 n 出现了两次";
        // The new-game minimum is 3600 seconds, so 600 is refused.
        QTest::newRow("new-game watch polling too often")
            << QByteArray(R"({"version":1,"watches":[{"kind":"newgames","name":"n",)"
                          R"("interval":600}]})")
            << "新游戏监控的检查间隔至少 3600 秒（1 小时，现为 600 秒）。";
        // The mine minimum is 30 seconds, so 20 is refused.
        QTest::newRow("mine watch polling too often")
            << QByteArray(R"({"version":1,"watches":[{"kind":"mine","name":"n","game":"a",)"
                          R"("region":"b","server":"c","type":"装备","orders":["1"],)"
                          R"("interval":20}]})")
            << "我的订单监控的检查间隔至少 30 秒（现为 20 秒）。";
        // Channels are counted from 1 in the message; the first channel's kind, pager, is unknown.
        QTest::newRow("channel of an unknown kind")
            << QByteArray(R"({"version":1,"channels":[{"name":"p","kind":"pager"}]})")
            << "第 1 个通知渠道：未知的渠道类型“pager”";
    }
    void refusedFilesLeftUntouched() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        writeBytes(path, bytes);
        // Both read and write errors start with this prefix, the path in native separators, then
        // the row's error.
        const QString expected =
            QStringLiteral("无法读取监控列表 %1：%2").arg(QDir::toNativeSeparators(path), error);
        const WatchFileRead r = ReadWatchFile(path);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, expected);
        // The write reads the file first; on a read failure it writes nothing and returns the read
        // error with a suffix, so these files are not replaced by the sample list.
        QCOMPARE(WriteWatchFile(path, sampleList()),
                 expected + QStringLiteral("；为保护它，没有写入"));
        // The bytes on disk are still the ones the row wrote.
        QCOMPARE(readAll(path), bytes);
    }

    void unreadableFileLeftUntouched() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        // The exact bytes the writer would produce for the sample, so the final comparison can
        // tell whether anything rewrote the file.
        const QByteArray bytes = WatchFileBytes(sampleList());
        writeBytes(path, bytes);
        // Write-only for the owner: reading must fail, which only holds for a process without
        // root's override of file permissions.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QString readError, writeError;
        // withoutRootPrivileges runs the lambda without those privileges and returns false when it
        // cannot; the test is then skipped, since the file would still be readable.
        if (!tstest::withoutRootPrivileges([&] {
                readError = ReadWatchFile(path).error;
                // An empty list is written: if this write went through, the file would no longer
                // hold the sample's bytes.
                writeError = WriteWatchFile(path, {});
            }))
            QSKIP("cannot drop root's file capabilities here");
        QVERIFY(readError.startsWith(QStringLiteral("无法读取监控列表 ")));
        QVERIFY(writeError.endsWith(QStringLiteral("为保护它，没有写入")));
        // Made readable again only so the bytes can be compared; they must still be the sample's.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readAll(path), bytes);
    }

    void defaultPath() {
        QTemporaryDir config;
        // The old value is saved and put back so that later tests in this process see the
        // environment unchanged.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString path = DefaultWatchFilePath();
        qputenv("XDG_CONFIG_HOME", saved);
        // With XDG_CONFIG_HOME set, the default file lies in the tallyscope folder under that
        // directory.
        QCOMPARE(path, config.filePath(QStringLiteral("tallyscope/watches.json")));
    }

    void oneRunnerPerFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        // Two locks on the same file and one on another, all held by this process.
        WatchRunnerLock first(path), second(path);
        WatchRunnerLock other(dir.filePath(QStringLiteral("other.json")));
        QString refusal;
        QVERIFY(first.tryLock(&refusal));
        // The lock file sits beside the watch file, named with .lock appended.
        QVERIFY(QFile::exists(path + QStringLiteral(".lock")));
        QVERIFY(!second.tryLock(&refusal));
        // The refusal names the file and the holding process; here that is this process itself,
        // since both locks live in it.
        QVERIFY2(refusal.startsWith(QStringLiteral("监控列表 %1 已由进程 %2")
                                        .arg(QDir::toNativeSeparators(path))
                                        .arg(QCoreApplication::applicationPid())),
                 qPrintable(refusal));
        // A lock on a different file is independent of the first one.
        QVERIFY(other.tryLock(&refusal));
        first.unlock();
        // After the first lock is released the second one can be taken.
        QVERIFY(second.tryLock(&refusal));
        QVERIFY(second.isLocked());
    }

    // A runner that died without unlocking does not keep the list from running.
    void lockOfAGoneProcessIsTakenOver() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        // The lock file's path, worked out the same way as the runner lock works it out, so the
        // test can write it before any runner exists.
        const QString lockPath = WatchRunnerLock::lockPathFor(path);
        // A child that exits at once; once waitpid has reaped it, its id names no live process.
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        QVERIFY(gone > 0);
        ::waitpid(gone, nullptr, 0);
        QByteArray content;
        {
            // A real QLockFile is taken only to get a lock file in its own format; its content is
            // copied while it is held.
            QLockFile real(lockPath);
            QVERIFY(real.tryLock(0));
            content = readAll(lockPath);
        }
        // Leaving the scope destroyed the QLockFile, which removed the lock file.
        QVERIFY(!QFile::exists(lockPath));
        // The first line of a QLockFile is the owner's process id; replacing it with the reaped
        // child's id makes the file look held by a process that is gone.
        content.replace(0, content.indexOf('\n'), QByteArray::number(gone));
        writeBytes(lockPath, content);

        WatchRunnerLock runner(path);
        QString refusal;
        // tryLock succeeds because the recorded owner no longer runs, and the stale lock is taken
        // over.
        QVERIFY2(runner.tryLock(&refusal), qPrintable(refusal));
        QVERIFY(
            readAll(lockPath).startsWith(QByteArray::number(QCoreApplication::applicationPid())));
    }
};

QTEST_GUILESS_MAIN(TstWatchFile)
#include "tst_watchfile.moc"
