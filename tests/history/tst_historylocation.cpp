// Reading the --history text: a file path, or a PostgreSQL address in its forms; what a
// listing may show of it (never the password); addresses that cannot be read.

#include "history/historylocation.h"

#include <QTest>

using namespace ts;

class TstHistoryLocation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("display");

        QTest::newRow("file path") << "/home/a/history.sqlite" << false << "" << -1 << ""
                                   << ""
                                   << ""
                                   << "/home/a/history.sqlite";
        QTest::newRow("relative file named like a scheme")
            << "postgresql-history.sqlite" << false << "" << -1 << ""
            << ""
            << ""
            << "postgresql-history.sqlite";
        QTest::newRow("full address") << "postgresql://trader:pa%40ss:word@db.example:6543/market"
                                      << true << "db.example" << 6543 << "market"
                                      << "trader"
                                      << "pa@ss:word"
                                      << "postgresql://trader@db.example:6543/market";
        QTest::newRow("short scheme, upper case, no user")
            << "POSTGRES://10.0.0.5/team" << true << "10.0.0.5" << -1 << "team"
            << ""
            << ""
            << "postgresql://10.0.0.5/team";
        QTest::newRow("IPv6 host") << "postgresql://u@[::1]:5433/h" << true << "::1" << 5433 << "h"
                                   << "u"
                                   << ""
                                   << "postgresql://u@[::1]:5433/h";
        QTest::newRow("socket directory percent-encoded")
            << "postgresql://u@%2Frun%2Fpostgresql/h" << true << "/run/postgresql" << -1 << "h"
            << "u"
            << ""
            << "postgresql://u@/h?host=/run/postgresql";
        QTest::newRow("socket directory as ?host= and the rest as parameters")
            << "postgresql:///h?host=/tmp/pg&port=5544&user=u&password=x%26y" << true << "/tmp/pg"
            << 5544 << "h"
            << "u"
            << "x&y"
            << "postgresql://u@:5544/h?host=/tmp/pg";
        QTest::newRow("database name in Chinese, percent-encoded")
            << "postgresql://u@h/%E5%B8%82%E5%9C%BA" << true << "h" << -1 << "市场"
            << "u"
            << ""
            << "postgresql://u@h/市场";
        QTest::newRow("no host: libpq's default")
            << "postgresql:///market" << true << "" << -1 << "market"
            << ""
            << ""
            << "postgresql:///market";
    }
    void parsed() {
        QFETCH(QString, text);
        QFETCH(bool, server);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, display);
        QString error;
        const auto l = ParseHistoryLocation(text, &error);
        QVERIFY2(l, qPrintable(error));
        QCOMPARE(l->isPostgres(), server);
        QCOMPARE(IsHistoryServerAddress(text), server);
        QCOMPARE(l->engineName(), server ? QStringLiteral("postgresql") : QStringLiteral("sqlite"));
        QCOMPARE(l->path, server ? QString() : text);
        QCOMPARE(l->host, host);
        QCOMPARE(l->port, port);
        QCOMPARE(l->database, database);
        QCOMPARE(l->user, user);
        QCOMPARE(l->password, password);
        QCOMPARE(l->display(), display);
        if (server) // what is shown reads back as the same place
            QCOMPARE(ParseHistoryLocation(display)->display(), display);
    }

    void refused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no database") << "postgresql://u:topsecret@h/"
                                     << "缺少数据库名";
        QTest::newRow("no path at all") << "postgresql://u:topsecret@h"
                                        << "缺少数据库名";
        QTest::newRow("port not a number") << "postgresql://u:topsecret@h:54x/db"
                                           << "端口";
        QTest::newRow("port out of range") << "postgresql://u:topsecret@h:70000/db"
                                           << "端口";
        QTest::newRow("unknown parameter") << "postgresql://h/db?password=topsecret&colour=red"
                                           << "colour";
        QTest::newRow("unclosed IPv6") << "postgresql://u:topsecret@[::1/db"
                                       << "]";
    }
    void refused() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(!ParseHistoryLocation(text, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(!error.contains("topsecret"), qPrintable(error));
    }

    void passwordTakenOut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the user part") << "postgresql://u:topsecret@h/db"
                                          << "postgresql://u@h/db";
        QTest::newRow("with @ in it, encoded or not") << "postgres://u:top@secret@h:1/db"
                                                      << "postgres://u@h:1/db";
        QTest::newRow("as the first parameter") << "postgresql:///db?password=topsecret&host=/x"
                                                << "postgresql:///db?host=/x";
        QTest::newRow("as the last parameter") << "postgresql:///db?host=/x&password=topsecret"
                                               << "postgresql:///db?host=/x";
        QTest::newRow("a file stays") << "/a:b@c/history.sqlite"
                                      << "/a:b@c/history.sqlite";
    }
    void passwordTakenOut() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(HistoryAddressWithoutPassword(text), shown);
    }
};

QTEST_GUILESS_MAIN(TstHistoryLocation)
#include "tst_historylocation.moc"
