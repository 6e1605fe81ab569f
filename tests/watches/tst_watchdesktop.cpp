// The desktop channel: org.freedesktop.Notifications.Notify on the session bus, checked against
// python3-dbusmock's notification template on a private dbus-daemon that the test starts; then,
// with the service gone, the window's fallback, or without one the skip note.
//
// The bus: the delivery uses QDBusConnection::sessionBus(), which Qt connects once per process
// from DBUS_SESSION_BUS_ADDRESS. initTestCase starts the private bus and sets that variable
// before anything in this process touches D-Bus (QTEST_GUILESS_MAIN: a QCoreApplication, no
// platform plugin that could connect first), so the user's own session bus is never used.
// The private bus has no service directories: nothing is ever activated on it.

#include "childprocess.h"
#include "waitfor.h"
#include "watches/delivery.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace ts;

namespace {

// Well-known bus name and object path of the desktop notification service; the dbusmock
// notification template registers under both, and GetCalls and ClearCalls are sent to the same
// name and path.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Interface that dbusmock adds beside the mocked one so a test can read back and reset what the
// mock received.
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// One call the mock recorded: the method name and its arguments already unwrapped from their
// variants; the timestamp GetCalls also returns is dropped.
struct MockCall {
    QString method;
    QVariantList args;
};

// The channel name is handed back in DeliveryResult::channel, which notifyArguments compares
// against this same string.
Channel desktopChannel() {
    Channel c;
    c.name = QStringLiteral("桌面");
    c.kind = ChannelKind::Desktop;
    return c;
}

// Subject and text both embed the watch name, so messages built for different watches can be told
// apart by their Notify summary, as oneAfterAnother does.
OutgoingMessage desktopMessage(const QString& watch = QStringLiteral("金币")) {
    OutgoingMessage m;
    m.watch = watch;
    m.kind = QStringLiteral("alert");
    m.subject = QStringLiteral("【Tallyscope】%1：发现 2 个订单在价格区间内").arg(watch);
    m.text = QStringLiteral("【Tallyscope】%1：问道/电信区/一区/游戏币，发现 2 个订单在价格区间内，"
                            "最低单价 0.95（价格 95，库存 3）http://127.0.0.1/o/1")
                 .arg(watch);
    m.time = QDateTime::currentDateTime();
    return m;
}

// Asks the bus daemon whether anyone currently owns the notification name; value() waits for the
// daemon's reply.
bool serviceRegistered() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

// What the mock recorded: org.freedesktop.DBus.Mock.GetCalls, a(tsav).
QList<MockCall> mockCalls() {
    // Blocking call with a 10000 ms timeout; if the mock is gone the reply is an error, and the
    // check below turns that into an empty list rather than a failure here.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, kPath, kMockInterface, QStringLiteral("GetCalls")),
        QDBus::Block, 10000);
    QList<MockCall> calls;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return calls;
    // Qt has no registered type for a(tsav), so the reply arrives as a raw QDBusArgument and is
    // walked by hand: outer array, then per entry a structure of timestamp, method name and an
    // array of variants. Every begin must be matched by its end in this order, or the next read
    // lands on the wrong field.
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        MockCall call;
        quint64 time = 0;
        arg.beginStructure();
        arg >> time >> call.method;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant v;
            arg >> v;
            call.args << v.variant();
        }
        arg.endArray();
        arg.endStructure();
        calls << call;
    }
    arg.endArray();
    return calls;
}

// Keeps only Notify calls, in the order the mock recorded them, which oneAfterAnother relies on to
// check send order.
QList<MockCall> notifyCalls() {
    QList<MockCall> calls;
    for (const MockCall& c : mockCalls())
        if (c.method == QStringLiteral("Notify"))
            calls << c;
    return calls;
}

// Resets the mock's record so each test sees only its own calls; false when the mock does not
// answer.
bool clearMockCalls() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, kPath, kMockInterface,
                                       QStringLiteral("ClearCalls")),
        QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// A container argument as Qt hands it over: demarshalled already, or still a QDBusArgument of
// the expected signature.
template <typename T> std::optional<T> demarshalled(const QVariant& v, const char* signature) {
    // Two cases: Qt already demarshalled the value into T (for example a QStringList for "as"), or
    // it is still a QDBusArgument. The signature check keeps qdbus_cast from reading a container
    // of another type; any other case yields nullopt, and the caller prints the metatype name.
    if (v.metaType() == QMetaType::fromType<T>())
        return v.value<T>();
    if (v.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    return qdbus_cast<T>(arg);
}

// The delivery under test and what it reported.
struct Harness {
    // The delivery object is the connection's context, so the slot stops firing once the delivery
    // is destroyed; results are stored in the order finished is emitted.
    Harness() {
        QObject::connect(delivery.get(), &ChannelDelivery::finished, delivery.get(),
                         [this](const DeliveryResult& r) { results << r; });
    }
    // True as soon as at least n results have arrived; false if the 20000 limit passes first.
    bool waitForResults(int n) {
        return tstest::waitFor([&] { return results.size() >= n; }, 20000);
    }
    std::unique_ptr<ChannelDelivery> delivery = std::make_unique<ChannelDelivery>();
    QVector<DeliveryResult> results;
};

} // namespace

class TstWatchDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A missing tool skips the whole case instead of failing it, since there would be no
        // private bus to test against.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/deps.sh installs it): no private bus");
        // Probe: the test's Python must be able to import dbusmock; a failed start or a non-zero
        // exit status skips.
        watchtest::ChildProcess probe;
        if (!probe.start(QStringLiteral(TS_TEST_PYTHON),
                         {QStringLiteral("-c"), QStringLiteral("import dbusmock")}, {}, true) ||
            probe.waitForExit(30000) != 0)
            QSKIP("python3-dbusmock is not installed (scripts/deps.sh installs it): no "
                  "notification service to talk to");

        // A session bus of our own: no service directories, so nothing is activated on it.
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        // Bus config: listen on a socket inside the temporary directory, EXTERNAL authentication,
        // and a policy that lets any client send anywhere and own any name, so the mock may claim
        // the notification name. There is no servicedir entry, hence no activation.
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" +
            m_dir.path().toUtf8() +
            "</listen>\n  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n    <allow send_destination=\"*\" "
            "eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
            "  </policy>\n</busconfig>\n");
        f.close();
        // --nofork keeps the daemon as this child, so the kill in cleanupTestCase stops it;
        // --print-address=1 writes the bus address to stdout, read on the next line.
        QVERIFY(
            m_bus.start(daemon, {QStringLiteral("--config-file=") + config,
                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}));
        // The first line of output is the address; if it does not start with "unix:" the check
        // fails and shows what was read.
        const QByteArray address = m_bus.readLine(20000);
        QVERIFY2(address.startsWith("unix:"), address.constData());
        // Before the first QDBusConnection::sessionBus() of this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // This is the process's first sessionBus(), so it connects to the private bus just set
        // above.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(startMock());
    }

    void cleanupTestCase() {
        m_mock.kill();
        m_bus.kill();
    }

    // A fallback is installed but must stay unused while the service is present; pending() is 1
    // right after send() because the answer arrives asynchronously.
    void notifyArguments() {
        QVERIFY(clearMockCalls());
        int fallbacks = 0;
        Harness h;
        h.delivery->setDesktopFallback([&fallbacks](const OutgoingMessage&) { ++fallbacks; });
        const OutgoingMessage m = desktopMessage();
        h.delivery->send(desktopChannel(), m);
        QCOMPARE(h.delivery->pending(), 1);
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results[0];
        QVERIFY2(r.delivered, qPrintable(r.error));
        QVERIFY(!r.viaFallback);
        QVERIFY(!r.skipped);
        QCOMPARE(r.attempts, 1);
        QCOMPARE(r.error, QString());
        QCOMPARE(r.channel, QStringLiteral("桌面"));
        QCOMPARE(r.watch, QStringLiteral("金币"));
        QCOMPARE(r.kind, QStringLiteral("alert"));
        QCOMPARE(fallbacks, 0);
        QCOMPARE(h.delivery->pending(), 0);

        const QList<MockCall> calls = notifyCalls();
        QCOMPARE(calls.size(), 1);
        const QVariantList a = calls[0].args;
        // Notify takes eight arguments, checked in spec order with exact types: replaces_id must
        // be a uint and expire_timeout an int, where -1 leaves the timeout to the server.
        QCOMPARE(a.size(), 8);
        QCOMPARE(a[0].toString(), QStringLiteral("Tallyscope")); // app_name
        QCOMPARE(a[1].metaType(), QMetaType::fromType<uint>());  // replaces_id
        QCOMPARE(a[1].toUInt(), 0u);
        QCOMPARE(a[2].toString(), QStringLiteral("tallyscope")); // app_icon
        QCOMPARE(a[3].toString(), m.subject);                    // summary
        QCOMPARE(a[4].toString(), m.text);                       // body
        const auto actions = demarshalled<QStringList>(a[5], "as");
        QVERIFY2(actions, a[5].metaType().name());
        QCOMPARE(*actions, QStringList());
        const auto hintMap = demarshalled<QVariantMap>(a[6], "a{sv}");
        QVERIFY2(hintMap, a[6].metaType().name());
        const QVariantMap hints = *hintMap;
        // Exactly two hints: urgency as a byte and desktop-entry; any extra hint fails here.
        QCOMPARE(hints.size(), 2);
        QCOMPARE(hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(2)); // critical
        QCOMPARE(hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("tallyscope"));
        QCOMPARE(a[7].metaType(), QMetaType::fromType<int>()); // expire_timeout
        QCOMPARE(a[7].toInt(), -1);
    }

    // All three sends are queued before any answer, so pending() is 3; both the results and the
    // recorded Notify summaries must come back in send order.
    void oneAfterAnother() {
        QVERIFY(clearMockCalls());
        Harness h;
        for (int i = 1; i <= 3; ++i)
            h.delivery->send(desktopChannel(), desktopMessage(QStringLiteral("监控%1").arg(i)));
        QCOMPARE(h.delivery->pending(), 3);
        QVERIFY(h.waitForResults(3));
        QCOMPARE(h.delivery->pending(), 0);
        QStringList watches;
        for (const DeliveryResult& r : h.results) {
            QVERIFY2(r.delivered && !r.viaFallback, qPrintable(r.error));
            watches << r.watch;
        }
        QCOMPARE(watches, QStringList({"监控1", "监控2", "监控3"}));
        QStringList summaries;
        for (const MockCall& c : notifyCalls())
            summaries << c.args.value(3).toString();
        QCOMPARE(summaries, QStringList({desktopMessage(QStringLiteral("监控1")).subject,
                                         desktopMessage(QStringLiteral("监控2")).subject,
                                         desktopMessage(QStringLiteral("监控3")).subject}));
    }

    // The delivery is destroyed while its Notify call is still outstanding; neither finished nor
    // the fallback may run afterwards.
    void destroyedBeforeTheAnswer() {
        int reported = 0;
        int fallbacks = 0;
        {
            ChannelDelivery delivery;
            connect(&delivery, &ChannelDelivery::finished, this, [&reported] { ++reported; });
            delivery.setDesktopFallback([&fallbacks](const OutgoingMessage&) { ++fallbacks; });
            delivery.send(desktopChannel(), desktopMessage());
        }
        QTest::qWait(200); // the answer arrives meanwhile, to no one
        QCOMPARE(reported, 0);
        QCOMPARE(fallbacks, 0);
    }

    // ---- no notification service on the bus

    void fallbackWithoutService() {
        // The mock is not restarted, and Qt runs the private slots in declaration order, so the
        // tests from here on see a bus without the notification name; the wait covers the daemon
        // dropping the name after the kill.
        stopMock();
        QVERIFY(tstest::waitFor([] { return !serviceRegistered(); }));
        QList<OutgoingMessage> shown;
        Harness h;
        h.delivery->setDesktopFallback([&shown](const OutgoingMessage& m) { shown << m; });
        const OutgoingMessage m = desktopMessage();
        h.delivery->send(desktopChannel(), m);
        QVERIFY(shown.isEmpty()); // never inside send()
        QVERIFY(h.waitForResults(1));
        const DeliveryResult r = h.results[0];
        // Showing the message through the fallback counts as delivered, with viaFallback telling
        // it apart from a real notification.
        QVERIFY(r.delivered);
        QVERIFY(r.viaFallback);
        QVERIFY(!r.skipped);
        QCOMPARE(r.error, QString());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].subject, m.subject);
        QCOMPARE(shown[0].text, m.text);
    }

    // Relies on fallbackWithoutService having stopped the mock. With no fallback installed, each
    // send is reported as skipped with zero attempts and a fixed message; the second send is still
    // handled and keeps its own watch.
    void skippedWithoutServiceOrFallback() {
        QVERIFY(!serviceRegistered());
        Harness h;
        h.delivery->send(desktopChannel(), desktopMessage());
        h.delivery->send(desktopChannel(), desktopMessage(QStringLiteral("第二")));
        QVERIFY(h.waitForResults(2));
        for (const DeliveryResult& r : h.results) {
            QVERIFY(!r.delivered);
            QVERIFY(r.skipped);
            QVERIFY(!r.viaFallback);
            QCOMPARE(r.attempts, 0);
            QCOMPARE(r.error, QStringLiteral("没有桌面通知服务（无图形会话），桌面通知已跳过"));
        }
        QCOMPARE(h.results[1].watch, QStringLiteral("第二"));
        QCOMPARE(h.delivery->pending(), 0);
    }

private:
    // The bus address is passed into the child's environment explicitly. The wait ends when the
    // name appears or the child exits, up to 30000 ms, and the final serviceRegistered() tells
    // which of the two ended it.
    bool startMock() {
        if (!m_mock.start(QStringLiteral(TS_TEST_PYTHON),
                          {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                           QStringLiteral("--template"), QStringLiteral("notification_daemon")},
                          {{"DBUS_SESSION_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS")}},
                          true))
            return false;
        return tstest::waitFor([this] { return serviceRegistered() || !m_mock.running(); },
                               30000) &&
               serviceRegistered();
    }

    void stopMock() { m_mock.kill(); }

    // Holds bus.conf and the bus socket; both are removed with the directory when the test object
    // is destroyed.
    QTemporaryDir m_dir;
    // Owned by the test object: killed at the end, also when a test failed. Started with
    // posix_spawn, not QProcess: see childprocess.h.
    watchtest::ChildProcess m_bus;
    watchtest::ChildProcess m_mock;
};

QTEST_GUILESS_MAIN(TstWatchDesktop)
#include "tst_watchdesktop.moc"
