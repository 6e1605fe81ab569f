// The watch list's background runner under load: W watches (default 200) at a 10 s interval
// against a local site, run for S seconds (default 60) by one `tallyscope-cli watches run`,
// and beside it the same W entries watched by W separate `tallyscope-cli watch` processes, as
// a user without a watch list would run them. For each: the CPU time and the peak memory of
// the process(es), the polls made, how late the runner's polls started, and what the site saw
// (requests, the most answered at once).
//
//   bench_watches [--watches W] [--seconds S] [--interval I] [--host-gap MS]
//                 [--light-pieces N] [--no-processes]

#include "demo/demotradepages.h"
#include "fixtureserver.h"
#include "trade/listpage.h"
#include "watches/watchfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int watches = 200;
    int seconds = 60;
    int interval = 10;
    int hostGapMs = 20;
    bool processes = true;
    int lightPieces = 20; // pieces on the page of the cheapest 20
};

constexpr int kRegions = 10;

QString RegionId(int r) {
    return QStringLiteral("r%1").arg(r);
}
QString ServerId(int i) {
    return QStringLiteral("s%1").arg(i);
}
QString ServerName(int i) {
    return QStringLiteral("服务器%1").arg(i);
}
QString RegionName(int r) {
    return QStringLiteral("分区%1").arg(r);
}

// The site: one game (基准游戏), kRegions regions, the servers spread over them, every server's
// 20-order page and 1,000-order page of 游戏币 sorted by unit price (sample rows: completed
// trades with an open order after every fourth).
void ServeSite(tstest::FixtureServer& server, int servers, int lightPieces) {
    ts::Sites sites;
    sites.dd373 = server.baseUrl();
    sites.dd373_images = QStringLiteral("http://img.example.test");
    server.handle("/sell/GetGame", [servers](const tstest::RecordedRequest& req) {
        const QString path = QString::fromUtf8(req.path);
        const QUrlQuery query(path.mid(path.indexOf(u'?') + 1));
        const QString level = query.queryItemValue("gCase");
        const QString parent = query.queryItemValue("pID");
        auto entry = [](const QString& guid, const QString& name, const QString& id) {
            return QStringLiteral("{\"GUID\":\"%1\",\"GameName\":\"%2\",\"GameShort\":\"x\","
                                  "\"NameShort\":\"x\",\"GameIdentify\":\"%3\",\"ParentID\":\"0\"}")
                .arg(guid, name, id);
        };
        QStringList entries;
        if (level == "1") {
            entries << entry("G1", QStringLiteral("基准游戏"), "g1");
        } else if (level == "2") {
            for (int r = 0; r < kRegions; ++r)
                entries << entry(RegionId(r).toUpper(), RegionName(r), RegionId(r));
        } else if (level == "3") {
            for (int i = 0; i < servers; ++i)
                if (parent == RegionId(i % kRegions).toUpper())
                    entries << entry(ServerId(i).toUpper(), ServerName(i), ServerId(i));
        } else if (level == "4") {
            entries << entry("T1", QStringLiteral("游戏币"), "yxb1");
        }
        tstest::FixtureReply r;
        r.body = ("[" + entries.join(",") + "]").toUtf8();
        r.contentType = "application/json; charset=utf-8";
        return r;
    });
    // Each page as long as asked for: 20 pieces for the cheapest 20, 100 for the long list.
    for (int i = 0; i < servers; ++i)
        for (const auto& [n, count] :
             {std::pair{"20", lightPieces * 4 / 5}, std::pair{"1000", 80}}) {
            tstest::FixtureReply page;
            page.body = ts::DemoTradePage(sites, ServerId(i), true, count).toUtf8();
            const QString address =
                ts::ListPageAddress(sites, "g1", RegionId(i % kRegions), ServerId(i), "yxb1",
                                    QLatin1String(n), QStringLiteral("su"));
            server.handle(address.mid(sites.dd373.size()).toUtf8(),
                          [page](const tstest::RecordedRequest&) { return page; });
        }
}

struct Run {
    pid_t pid = -1;
    rusage usage{};
};

pid_t Spawn(const QStringList& args, const QString& outPath) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray out = outPath.toUtf8();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        dup2(fd >= 0 ? fd : null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

struct Figures {
    double cpuSeconds = 0;
    double peakMiB = 0; // of the one process, or summed over the processes
    double largestMiB = 0;
    int polls = 0;
    int lateEvents = 0;
    int maxLateSeconds = 0;
    int requests = 0;
    int maxInFlight = 0;
};

void Print(const char* what, const Figures& f, int seconds) {
    std::printf("%-34s cpu %7.2f s (%5.2f %% of one core)  memory %8.1f MiB (largest %6.1f)  "
                "polls %5d  late events %4d (max %d s)  requests %6d  most at once %3d\n",
                what, f.cpuSeconds, 100.0 * f.cpuSeconds / seconds, f.peakMiB, f.largestMiB,
                f.polls, f.lateEvents, f.maxLateSeconds, f.requests, f.maxInFlight);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
        if (a == "--watches")
            o.watches = next();
        else if (a == "--seconds")
            o.seconds = next();
        else if (a == "--interval")
            o.interval = next();
        else if (a == "--host-gap")
            o.hostGapMs = next();
        else if (a == "--light-pieces")
            o.lightPieces = next();
        else if (a == "--no-processes")
            o.processes = false;
    }
    // TS_BENCH_CLI runs another build of the command line (or a profiler around it).
    const QString cli = qEnvironmentVariable("TS_BENCH_CLI", QStringLiteral(TS_CLI_PATH));

    tstest::FixtureServer server;
    ServeSite(server, o.watches, o.lightPieces);
    if (!server.start())
        return 1;
    QTemporaryDir dir;
    const QString sitesFile = dir.filePath("sites.ini");
    {
        QFile f(sitesFile);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("[sites]\ndd373=%1\ndd373_images=http://img.example.test\n")
                    .arg(server.baseUrl())
                    .toUtf8());
    }
    // Bands no order lies inside: the runner polls, the processes light-poll, nothing alerts.
    const QString unitBelow = QStringLiteral("0.0000001");
    {
        ts::WatchList list;
        for (int i = 0; i < o.watches; ++i) {
            ts::Watch w;
            w.name = QStringLiteral("w%1").arg(i);
            w.game = QStringLiteral("基准游戏");
            w.region = RegionName(i % kRegions);
            w.server = ServerName(i);
            w.type = QStringLiteral("游戏币");
            w.bands.unitBelow = unitBelow.toDouble();
            w.intervalSeconds = o.interval;
            list.watches << w;
        }
        const QString error = ts::WriteWatchFile(dir.filePath("watches.json"), list);
        if (!error.isEmpty()) {
            std::printf("%s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("%d watches, interval %d s, %d s, host gap %d ms; site %s\n", o.watches, o.interval,
                o.seconds, o.hostGapMs, qPrintable(server.baseUrl()));

    // One runner.
    {
        const int before = server.requestCount();
        const QString out = dir.filePath("run.jsonl");
        const pid_t pid =
            Spawn({cli, "--sites", sitesFile, "--no-history", "--watches",
                   dir.filePath("watches.json"), "--json", "watches", "run", "--max-seconds",
                   QString::number(o.seconds), "--host-gap", QString::number(o.hostGapMs)},
                  out);
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        Figures f;
        f.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        f.peakMiB = f.largestMiB = double(usage.ru_maxrss) / 1024.0;
        f.requests = server.requestCount() - before;
        f.maxInFlight = server.maxInFlight();
        QFile lines(out);
        if (lines.open(QIODevice::ReadOnly))
            while (!lines.atEnd()) {
                const QJsonObject e = QJsonDocument::fromJson(lines.readLine()).object();
                const QString kind = e.value("event").toString();
                if (kind == "poll")
                    ++f.polls;
                else if (kind == "late") {
                    ++f.lateEvents;
                    f.maxLateSeconds = std::max(f.maxLateSeconds, e.value("seconds").toInt());
                }
            }
        Print("one `watches run`", f, o.seconds);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("  (the runner ended with status %d)\n", status);
    }

    if (!o.processes)
        return 0;
    // W processes of `watch`, stopped after the same time.
    {
        const int before = server.requestCount();
        std::vector<pid_t> pids;
        for (int i = 0; i < o.watches; ++i)
            pids.push_back(Spawn({cli, "--sites", sitesFile, "--no-history", "watch",
                                  QStringLiteral("基准游戏"), RegionName(i % kRegions),
                                  ServerName(i), QStringLiteral("游戏币"), "--unit-below",
                                  unitBelow, "--interval", QString::number(o.interval)},
                                 "/dev/null"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Figures f;
        for (pid_t pid : pids) {
            kill(pid, SIGTERM);
            int status = 0;
            rusage usage{};
            while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            f.cpuSeconds += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
            f.peakMiB += double(usage.ru_maxrss) / 1024.0;
            f.largestMiB = std::max(f.largestMiB, double(usage.ru_maxrss) / 1024.0);
        }
        f.requests = server.requestCount() - before;
        f.maxInFlight = server.maxInFlight();
        Print("separate `watch` processes", f, o.seconds);
    }
    return 0;
}
