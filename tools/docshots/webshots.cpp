/*
 * Drives the program's HTML views from its own event loop to save documentation screenshots or
 * print timing and memory figures. Each public function queues a chain of single-shot timers on
 * the main window: open a view, click a game button, wait for a successful load, pause, then grab
 * or measure and quit. A separate 60-second timer exits with status 1 if the chain stalls. A
 * failed grab or a view that is not a web view also exits with 1. The /proc readers make
 * measurement Linux-only.
 */
#include "webshots.h"
#include "gui/market/marketwindow.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/messageboardpage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

// Calls then() once `view` has finished a load that succeeded (the callers set a deadline).
void whenLoaded(QWidget* view, QObject* context, std::function<void()> then) {
    auto* web = qobject_cast<QWebEngineView*>(view);
    if (!web) {
        QCoreApplication::exit(1);
        return;
    }
    // The shared flag keeps later loadFinished signals from running then() a second time. A failed
    // load is ignored, which leaves the deadline timer to end the run.
    auto done = std::make_shared<bool>(false);
    QObject::connect(web, &QWebEngineView::loadFinished, context, [done, then](bool ok) {
        if (!ok || *done)
            return;
        *done = true;
        then();
    });
}

void save(QWidget* w, const QString& file) {
    // A failed grab or PNG write ends the event loop with status 1, so a missing file does not go
    // unnoticed.
    if (!w->grab().save(file))
        QCoreApplication::exit(1);
}

// Milliseconds since this process was started (the kernel's start time, 10 ms steps).
qint64 sinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name "(...)": state is field 3, starttime field 22.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields[19].toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    // Start time is in clock ticks since boot. With 100 ticks per second, 250 ticks is 2500 ms, so
    // at 4000 ms after boot the result is 1500.
    return qint64(nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK)));
}

qint64 rssKb(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The resident memory of the helper processes started by this one (all descendants).
qint64 helpersRssKb(int* count) {
    QSet<QString> family{QString::number(getpid())};
    QList<QPair<QString, QString>> parents; // pid, parent pid
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Index 1 after the command name is field 4, the parent pid.
        if (fields.size() > 1)
            parents << qMakePair(pid, QString::fromLatin1(fields[1]));
    }
    qint64 total = 0;
    *count = 0;
    // Passes repeat until one adds nothing, because /proc order can list a child before its parent
    // has joined the family. The process itself is in neither the total nor the count.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (!family.contains(pid) && family.contains(parent)) {
                family.insert(pid);
                total += rssKb(pid);
                ++*count;
                grew = true;
            }
        }
    }
    return total;
}

} // namespace

void ScheduleWebScreenshots(MainWindow* window, const QString& dir) {
    QTimer::singleShot(0, window, [=] {
        MarketWindow* market = window->openMarketWindow();
        market->openPanel();
        whenLoaded(market->view(), window, [=] {
            // The 800 ms pause gives the loaded page time to paint before grab().
            QTimer::singleShot(800, window, [=] {
                save(market, QDir(dir).filePath(QStringLiteral("marketwindow.png")));
                market->close();
                auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1"));
                MessageBoardPage* board = window->messageBoardPage();
                tabs->setCurrentWidget(board);
                whenLoaded(board->boardView(), window, [=] {
                    QTimer::singleShot(800, window, [=] {
                        save(window, QDir(dir).filePath(QStringLiteral("messageboard.png")));
                        tabs->setCurrentIndex(5); // 检查更新说明: update buttons, sliders, notes
                        QTimer::singleShot(300, window, [=] {
                            save(window, QDir(dir).filePath(QStringLiteral("updatetab.png")));
                            QCoreApplication::exit(0);
                        });
                    });
                });
            });
        });
        market->gameButton(1)->click(); // 地下城与勇士
    });
    // A load that never succeeds leaves the chain waiting, so this timer ends the program with
    // status 1 after a minute.
    QTimer::singleShot(60000, window, [] { QCoreApplication::exit(1); });
}

void ScheduleWebMeasurement(MainWindow* window) {
    QTimer::singleShot(0, window, [=] {
        QTextStream out(stdout);
        // Zero delay runs this on the first event loop pass, which is the moment the figure
        // measures.
        out << "shown_ms=" << sinceProcessStart() << '\n';
        out.flush();
        QTimer::singleShot(2000, window, [=] {
            QTextStream out(stdout);
            out << "idle_rss_kb=" << rssKb(QStringLiteral("self")) << '\n';
            out.flush();
            // The shared pointer lets the nested lambdas share one timer. It starts before the
            // window opens, so loadMs includes opening it.
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            MarketWindow* market = window->openMarketWindow();
            whenLoaded(market->view(), window, [=] {
                const qint64 loadMs = clock->elapsed();
                QTimer::singleShot(2000, window, [=] {
                    int helpers = 0;
                    // The helper figures are read two seconds after the load finished, together
                    // with this process's own memory.
                    const qint64 helperKb = helpersRssKb(&helpers);
                    QTextStream out(stdout);
                    out << "market_page_loaded_ms=" << loadMs << '\n'
                        << "market_rss_kb=" << rssKb(QStringLiteral("self")) << '\n'
                        << "helper_processes=" << helpers << '\n'
                        << "helper_rss_kb=" << helperKb << '\n';
                    out.flush();
                    QCoreApplication::exit(0);
                });
            });
            market->gameButton(1)->click();
        });
    });
    QTimer::singleShot(60000, window, [] { QCoreApplication::exit(1); });
}
