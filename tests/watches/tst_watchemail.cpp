// The e-mail channel against a local SMTP server (smtpsink.py, Debian's python3-aiosmtpd) that
// the test starts itself, with a self-signed certificate for 127.0.0.1 made by `openssl` at
// test time and given to the channel as its CA file: STARTTLS delivery read back (Chinese
// subject decoded, UTF-8 body, every recipient), smtps:// delivery, a server without STARTTLS
// (refused, nothing sent in the clear), a wrong password (refused, never shown), an untrusted
// certificate and an unreachable server. The helpers run through ChildProcess (posix_spawn),
// not QProcess: see childprocess.h for why a threaded test must not use QProcess.

#include "childprocess.h"
#include "fixtureserver.h"
#include "waitfor.h"
#include "watches/delivery.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace ts;

namespace {

// Tests ChannelDelivery's e-mail sending against a separate SMTP sink process for each test.
// startSink() launches the sink in a given mode and reads back its port. channel() builds an Email
// channel for that port that trusts the test certificate, and deliver() sends mailMessage() and
// waits for the single finished report. mailsOf() and eventsOf() then read what the sink wrote to
// its own output directory. initTestCase() must run first, because it makes the certificate and
// key every TLS sink needs, and cleanup() ends all of a test's sinks afterwards.
const QString kUser = QStringLiteral("watcher");
// The sink accepts this same password, and every failure test checks that it never appears in an
// error.
const QString kPassword = QStringLiteral("right-Pass1");
// Chinese text, so the mail header has to be encoded; the STARTTLS test expects the raw header to
// start with "=?UTF-8?B?".
const QString kSubject = QStringLiteral("【Tallyscope】金币监控：问道/电信区/一区/游戏币，发现 12 "
                                        "个订单在价格区间内");
// Includes a line break, the euro sign and a character outside the Basic Multilingual Plane, to
// check that the body passes through as UTF-8 unchanged.
const QString kText = QStringLiteral("【Tallyscope】金币监控：问道/电信区/一区/游戏币，发现 12 "
                                     "个订单在价格区间内，最低单价 0.95（价格 95，库存 3）"
                                     "http://127.0.0.1/o/1\n第二行：€ 和 𠀀");

// The watch name set here is what each delivery result is expected to report.
OutgoingMessage mailMessage() {
    OutgoingMessage m;
    m.watch = QStringLiteral("金币监控");
    m.kind = QStringLiteral("alert");
    m.subject = kSubject;
    m.text = kText;
    m.time = QDateTime::currentDateTime();
    return m;
}

struct Sink {
    // Stays 0 when the sink could not start or did not print its port, which every test then fails
    // on.
    int port = 0;
    QString out; // where it writes what it got
};

} // namespace

class TstWatchEmail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        watchtest::ChildProcess probe;
        // Only checks that the module can be imported; a failure or a non-zero exit within 30 s
        // skips every test in the class.
        if (!probe.start(QStringLiteral(TS_TEST_PYTHON),
                         {QStringLiteral("-c"), QStringLiteral("import aiosmtpd.smtp")}, {},
                         true) ||
            probe.waitForExit(30000) != 0)
            QSKIP("python3-aiosmtpd is not installed (scripts/deps.sh installs it): no local "
                  "SMTP server to deliver to");
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        QVERIFY2(!openssl.isEmpty(), "openssl is not installed (scripts/deps.sh installs it)");
        m_cert = m_dir.filePath(QStringLiteral("cert.pem"));
        m_key = m_dir.filePath(QStringLiteral("key.pem"));
        watchtest::ChildProcess req;
        QVERIFY(req.start(
            openssl,
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_key,
             QStringLiteral("-out"), m_cert, QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")},
            {}, true));
        QCOMPARE(req.waitForExit(60000), 0);
        QVERIFY(QFile::exists(m_cert) && QFile::exists(m_key));
    }

    void cleanup() {
        // Clearing the vector destroys the ChildProcess objects; cleanup runs after every test
        // function.
        m_sinks.clear(); // killed, also when the test failed
    }

    void starttlsDelivery() {
        const Sink sink = startSink(QStringLiteral("starttls"));
        QVERIFY(sink.port > 0);
        const DeliveryResult r = deliver(channel(QStringLiteral("smtp"), sink.port));
        QVERIFY2(r.delivered, qPrintable(r.error));
        // A single attempt: a delivery that succeeds is not repeated.
        QCOMPARE(r.attempts, 1);
        QCOMPARE(r.error, QString());
        QCOMPARE(r.channel, QStringLiteral("邮件"));
        QCOMPARE(r.watch, QStringLiteral("金币监控"));

        const QList<QJsonObject> mails = mailsOf(sink);
        QCOMPARE(mails.size(), 1);
        const QJsonObject mail = mails[0];
        QCOMPARE(mail[QStringLiteral("subject")].toString(), kSubject);
        QVERIFY2(
            mail[QStringLiteral("raw_subject")].toString().startsWith(QStringLiteral("=?UTF-8?B?")),
            qPrintable(mail[QStringLiteral("raw_subject")].toString()));
        QCOMPARE(mail[QStringLiteral("body")].toString(), kText);
        QCOMPARE(mail[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
        QCOMPARE(mail[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
        QCOMPARE(mail[QStringLiteral("mail_from")].toString(),
                 QStringLiteral("alerts@example.test"));
        // Both addresses must be in the envelope, not just in the headers.
        QCOMPARE(
            mail[QStringLiteral("rcpt_tos")].toArray(),
            QJsonArray({QStringLiteral("one@example.test"), QStringLiteral("two@example.test")}));
        QVERIFY(mail[QStringLiteral("tls")].toBool());
        QVERIFY(mail[QStringLiteral("authenticated")].toBool());
        // Logged in only once the connection was encrypted, and before the envelope.
        const QStringList events = eventsOf(sink);
        // The event order shows that login came first, over TLS, and the envelope came after it.
        QVERIFY2(events.value(0).startsWith(QStringLiteral("AUTH ")) &&
                     events.value(0).endsWith(QStringLiteral("ok tls=True")),
                 qPrintable(events.join(u'|')));
        QVERIFY2(events.value(1).startsWith(QStringLiteral("MAIL ")) &&
                     events.value(1).endsWith(QStringLiteral("tls=True")),
                 qPrintable(events.join(u'|')));
    }

    void smtpsDelivery() {
        const Sink sink = startSink(QStringLiteral("smtps"));
        QVERIFY(sink.port > 0);
        const DeliveryResult r = deliver(channel(QStringLiteral("smtps"), sink.port));
        QVERIFY2(r.delivered, qPrintable(r.error));
        QCOMPARE(r.attempts, 1);
        const QList<QJsonObject> mails = mailsOf(sink);
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0][QStringLiteral("subject")].toString(), kSubject);
        QCOMPARE(mails[0][QStringLiteral("body")].toString(), kText);
        QCOMPARE(mails[0][QStringLiteral("rcpt_tos")].toArray().size(), 2);
        QVERIFY(mails[0][QStringLiteral("tls")].toBool());
        QVERIFY(mails[0][QStringLiteral("authenticated")].toBool());
    }

    void serverWithoutStarttls_data() {
        QTest::addColumn<bool>("login");
        QTest::newRow("with login") << true;
        QTest::newRow("without login") << false;
    }
    void serverWithoutStarttls() {
        QFETCH(bool, login);
        // Without a login, the sink gets an empty user and the channel gets no credentials, so the
        // refusal cannot depend on having a password to protect.
        const Sink sink = startSink(QStringLiteral("plain"), login ? kUser : QString());
        QVERIFY(sink.port > 0);
        Channel c = channel(QStringLiteral("smtp"), sink.port);
        if (!login) {
            c.user.clear();
            c.password.clear();
        }
        const DeliveryResult r = deliver(c);
        QVERIFY(!r.delivered);
        // Unlike an unreachable server, which is retried 4 times, a missing STARTTLS is refused on
        // the first attempt.
        QCOMPARE(r.attempts, 1); // refused for good, not retried
        QVERIFY2(r.error.contains(QStringLiteral("STARTTLS")), qPrintable(r.error));
        QVERIFY2(!r.error.contains(kPassword), qPrintable(r.error));
        // Nothing went over the unencrypted connection: no login, no envelope, no message.
        QCOMPARE(mailsOf(sink).size(), 0);
        // An empty event log shows that the sink saw no login, envelope or message at all.
        QCOMPARE(eventsOf(sink), QStringList());
    }

    void wrongPassword() {
        const Sink sink = startSink(QStringLiteral("starttls"));
        QVERIFY(sink.port > 0);
        Channel c = channel(QStringLiteral("smtp"), sink.port);
        c.password = QStringLiteral("WrongPassw0rd!");
        const DeliveryResult r = deliver(c);
        QVERIFY(!r.delivered);
        QCOMPARE(r.attempts, 1);
        QVERIFY2(r.error.contains(QStringLiteral("用户名或密码")), qPrintable(r.error));
        // Neither the wrong password nor the right one appears in the error.
        QVERIFY2(!r.error.contains(QStringLiteral("WrongPassw0rd!")), qPrintable(r.error));
        QVERIFY2(!r.error.contains(kPassword), qPrintable(r.error));
        QCOMPARE(mailsOf(sink).size(), 0);
        const QStringList events = eventsOf(sink);
        // The refused login happened over TLS, and no envelope followed it.
        QVERIFY2(!events.isEmpty() && events.first().contains(QStringLiteral("refused tls=True")),
                 qPrintable(events.join(u'|')));
        QVERIFY2(!events.join(u'|').contains(QStringLiteral("MAIL")),
                 qPrintable(events.join(u'|')));
    }

    void untrustedCertificate() {
        const Sink sink = startSink(QStringLiteral("starttls"));
        QVERIFY(sink.port > 0);
        Channel c = channel(QStringLiteral("smtp"), sink.port);
        // Without the test CA the certificate check fails, and the error must mention the
        // certificate.
        c.caFile.clear(); // the system's CAs do not know the test's certificate
        const DeliveryResult r = deliver(c);
        QVERIFY(!r.delivered);
        QCOMPARE(r.attempts, 1);
        QVERIFY2(r.error.contains(QStringLiteral("证书")), qPrintable(r.error));
        QCOMPARE(mailsOf(sink).size(), 0);
        // No AUTH event shows the delivery stopped before sending any credentials.
        QVERIFY2(!eventsOf(sink).join(u'|').contains(QStringLiteral("AUTH")),
                 qPrintable(eventsOf(sink).join(u'|')));
    }

    void unreachableServerRetried() {
        const DeliveryResult r = deliver(channel(QStringLiteral("smtp"), tstest::closedPort()));
        QVERIFY(!r.delivered);
        // The first try plus one retry for each of the three delays in deliver() makes 4 attempts.
        QCOMPARE(r.attempts, 4);
        QVERIFY2(r.error.contains(QStringLiteral("无法连接")), qPrintable(r.error));
        QVERIFY2(!r.error.contains(kPassword), qPrintable(r.error));
    }

private:
    Sink startSink(const QString& mode, const QString& user = kUser) {
        Sink sink;
        // A fresh numbered directory for each sink, so two sinks in one test never share output
        // files.
        sink.out = m_dir.filePath(QStringLiteral("sink-%1").arg(++m_sinkCount));
        QDir().mkpath(sink.out);
        // The process is stored before it starts, so cleanup() also disposes of one that failed to
        // start.
        m_sinks.push_back(std::make_unique<watchtest::ChildProcess>());
        watchtest::ChildProcess& p = *m_sinks.back();
        QStringList args{QStringLiteral(TS_SMTP_SINK),
                         QStringLiteral("--mode"),
                         mode,
                         QStringLiteral("--out"),
                         sink.out,
                         QStringLiteral("--user"),
                         user,
                         QStringLiteral("--password"),
                         kPassword};
        // The plain mode gets no certificate, so it cannot offer TLS at all.
        if (mode != QStringLiteral("plain"))
            args << QStringLiteral("--cert") << m_cert << QStringLiteral("--key") << m_key;
        if (!p.start(QStringLiteral(TS_TEST_PYTHON), args))
            return sink;
        // Waits up to 30 s for the sink's first line, "PORT <n>"; mid(5) skips the "PORT " prefix.
        // Any other line leaves the port at 0.
        const QByteArray line = p.readLine(30000);
        if (line.startsWith("PORT "))
            sink.port = line.mid(5).toInt();
        return sink;
    }

    Channel channel(const QString& scheme, int port) const {
        Channel c;
        c.name = QStringLiteral("邮件");
        c.kind = ChannelKind::Email;
        // The scheme picks between STARTTLS ("smtp") and implicit TLS ("smtps").
        c.url = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
        c.from = QStringLiteral("alerts@example.test");
        c.to = QStringList{QStringLiteral("one@example.test"), QStringLiteral("two@example.test")};
        c.user = kUser;
        c.password = kPassword;
        // Trusts only the certificate made in initTestCase().
        c.caFile = m_cert;
        return c;
    }

    static DeliveryResult deliver(const Channel& c) {
        ChannelDelivery delivery;
        DeliveryOptions o;
        // Short retry delays keep the unreachable-server test fast: 20 + 40 + 80 ms between its 4
        // attempts.
        o.retryDelaysMs = {20, 40, 80};
        o.timeoutMs = 10000;
        delivery.setOptions(o);
        QVector<DeliveryResult> results;
        // Collects every finished report; only the first one is returned.
        QObject::connect(&delivery, &ChannelDelivery::finished, &delivery,
                         [&results](const DeliveryResult& r) { results << r; });
        delivery.send(c, mailMessage());
        // If no report arrives, the returned result has attempts set to −1, which fails every
        // attempts check with this error as the message.
        if (!tstest::waitFor([&] { return !results.isEmpty(); }, 60000)) {
            DeliveryResult none;
            none.attempts = -1;
            none.error = QStringLiteral("no report within 60 s");
            return none;
        }
        return results.first();
    }

    static QList<QJsonObject> mailsOf(const Sink& sink) {
        QList<QJsonObject> mails;
        // Sorted by name, so the mails come back in the order of their file names.
        const QStringList files =
            QDir(sink.out).entryList({QStringLiteral("mail-*.json")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            QFile f(QDir(sink.out).filePath(name));
            // A file that cannot be opened is skipped, and unreadable JSON becomes an empty
            // object.
            if (f.open(QIODevice::ReadOnly))
                mails << QJsonDocument::fromJson(f.readAll()).object();
        }
        return mails;
    }

    static QStringList eventsOf(const Sink& sink) {
        QFile f(QDir(sink.out).filePath(QStringLiteral("events.log")));
        // A missing log means no events, which is what the plain-mode test expects.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // One directory for the whole run, holding the certificate, the key and every sink's output.
    QTemporaryDir m_dir;
    QString m_cert, m_key;
    // Each test's sink processes, kept alive until cleanup() clears them.
    std::vector<std::unique_ptr<watchtest::ChildProcess>> m_sinks; // killed after each test
    int m_sinkCount = 0;
};

// The event loop this starts is what tstest::waitFor relies on, so the delivery can run while it
// waits.
QTEST_GUILESS_MAIN(TstWatchEmail)
#include "tst_watchemail.moc"
