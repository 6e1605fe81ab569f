// tallyscope-cli: global options, then one command.

#include "cli/cli.h"
#include "demo/demohistory.h"
#include "demo/demomarket.h"
#include "demo/demowatches.h"
#include "watches/watchfile.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

using namespace ts;
using namespace ts::cli;

namespace {

const char* const kGlobalOptions =
    "全局选项（放在命令之前或之后均可）：\n"
    "  --sites FILE, --sites=FILE  从 FILE（[sites] 一节）读取网站地址\n"
    "  --demo                      启动内置的示例市场并读取它\n"
    "  --json                      只输出一份 JSON 文档\n"
    "  --history FILE|URI          历史记录文件或 postgresql:// 地址（默认在用户数据目录中）\n"
    "  --no-history                不记录也不读取市场历史\n"
    "  --watches FILE              监控列表文件（默认 ~/.config/tallyscope/watches.json；\n"
    "                              与 --demo 同用时默认为示例监控列表）\n"
    "  --help, -h                  显示帮助（放在命令之后：该命令的用法）\n"
    "  --version                   显示版本\n";

void printHelp(QTextStream& out) {
    out << "用法：tallyscope-cli [--sites FILE | --demo] [--json] [--history FILE | --no-history] "
           "[--watches FILE] 命令 [参数]\n\n"
        << kGlobalOptions << "\n命令：\n";
    for (const CommandInfo& c : commands()) {
        out << "  " << c.usage() << "\n";
        out << "      " << c.description << "\n";
    }
    out << "\n空的 REGION 或 TYPE（\"\"）表示不选。\n"
           "退出码：0 成功，1 失败，2 用法错误，3 watch 到达次数上限仍未报警。\n";
    out.flush();
}

// The usage of each form, its options with their help and limits, then the global options.
void printCommandHelp(QTextStream& out, const CommandInfo& c) {
    for (qsizetype i = 0; i < c.forms.size(); ++i)
        out << (i == 0 ? "用法：" : "      ") << "tallyscope-cli [全局选项] " << c.usage(c.forms[i])
            << "\n";
    out << "  " << c.description << "\n\n";
    for (const CommandForm& f : c.forms) {
        if (f.options.isEmpty())
            continue;
        out << (f.subcommand.isEmpty() ? QStringLiteral("选项：")
                                       : QStringLiteral("%1 %2 的选项：").arg(c.name, f.subcommand))
            << "\n"
            << OptionsHelp(f.options).join(u'\n') << "\n\n";
    }
    out << kGlobalOptions;
    out.flush();
}

struct Options {
    QString sitesFile;
    bool demo = false;
    bool json = false;
    QString historyFile;
    bool noHistory = false;
    QString watchesFile;
    bool help = false;
    bool version = false;
    const CommandInfo* command = nullptr;
    QStringList args; // the command's own arguments, in order
};

// Global options may stand before or after the command; everything else after the command
// belongs to it. The word after one of the command's value options is its value, never a
// global option (so "games --keyword --json" looks for "--json").
bool parseArguments(const QStringList& words, Options& o, QTextStream& err) {
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (w == "--json") {
            o.json = true;
        } else if (w == "--demo") {
            o.demo = true;
        } else if (w == "--no-history") {
            o.noHistory = true;
        } else if (w == "--history" || w.startsWith("--history=")) {
            if (w == "--history")
                o.historyFile = i + 1 < words.size() ? words[++i] : QString();
            else
                o.historyFile = w.mid(10);
            if (o.historyFile.isEmpty()) {
                err << "tallyscope-cli: --history 需要一个文件名\n";
                return false;
            }
        } else if (w == "--watches" || w.startsWith("--watches=")) {
            if (w == "--watches")
                o.watchesFile = i + 1 < words.size() ? words[++i] : QString();
            else
                o.watchesFile = w.mid(10);
            if (o.watchesFile.isEmpty()) {
                err << "tallyscope-cli: --watches 需要一个文件名\n";
                return false;
            }
        } else if (w == "--help" || w == "-h") {
            o.help = true;
        } else if (w == "--version") {
            o.version = true;
        } else if (w == "--sites" || w.startsWith("--sites=")) {
            if (w == "--sites")
                o.sitesFile = i + 1 < words.size() ? words[++i] : QString();
            else
                o.sitesFile = w.mid(8);
            if (o.sitesFile.isEmpty()) {
                err << "tallyscope-cli: --sites 需要一个文件名\n";
                return false;
            }
        } else if (o.command) {
            o.args << w;
            if (o.command->valueOptions().contains(w) && i + 1 < words.size())
                o.args << words[++i];
        } else if (w.startsWith(u'-')) {
            err << "tallyscope-cli: 未知选项 " << w << "（见 --help）\n";
            return false;
        } else {
            o.command = findCommand(w);
            if (!o.command) {
                err << "tallyscope-cli: 未知命令 " << w << "（见 --help）\n";
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tallyscope-cli");
    QCoreApplication::setApplicationVersion(TS_VERSION);
    QTextStream out(stdout);
    QTextStream err(stderr);

    Options o;
    if (!parseArguments(app.arguments().mid(1), o, err)) {
        err.flush();
        return UsageError;
    }
    if (o.help) {
        if (o.command)
            printCommandHelp(out, *o.command);
        else
            printHelp(out);
        return Success;
    }
    if (o.version) {
        out << "tallyscope-cli " << TS_VERSION << "\n";
        return Success;
    }
    if (o.noHistory && !o.historyFile.isEmpty()) {
        err << "tallyscope-cli: --history 与 --no-history 不能同时使用\n";
        return UsageError;
    }
    if (o.demo && !o.sitesFile.isEmpty()) {
        err << "tallyscope-cli: --sites 与 --demo 不能同时使用\n";
        return UsageError;
    }

    // A broken sites file is reported before anything else: it is a failure, not a usage
    // error, and it names the file and the line.
    Sites sites;
    if (!o.demo) {
        QString error;
        const auto resolved =
            Sites::resolve(o.sitesFile, QCoreApplication::applicationDirPath(), &error);
        if (!resolved) {
            err << "tallyscope-cli: " << error << "\n";
            return Failure;
        }
        sites = *resolved;
    }

    if (!o.command) {
        err << "tallyscope-cli: 缺少命令\n\n";
        printHelp(err);
        return UsageError;
    }

    std::unique_ptr<DemoMarket> market;
    if (o.demo) {
        market = std::make_unique<DemoMarket>();
        if (!market->start()) {
            err << "tallyscope-cli: 示例市场无法启动\n";
            return Failure;
        }
        sites = market->sites();
    }

    // The history: the given file; for the demo a fresh one, filled with a few made-up days;
    // else the shared file in the per-user data directory.
    QString historyPath = o.noHistory ? QString() : o.historyFile;
    std::unique_ptr<QTemporaryDir> demoHistory;
    if (!o.noHistory && historyPath.isEmpty() && o.demo) {
        demoHistory = std::make_unique<QTemporaryDir>();
        historyPath = demoHistory->filePath(QStringLiteral("history.sqlite"));
        QString error;
        if (!demoHistory->isValid() ||
            !FillDemoHistory(historyPath, QDateTime::currentDateTimeUtc(), 4, &error))
            err << "tallyscope-cli: 示例历史记录无法建立：" << error << "\n";
    } else if (!o.noHistory && historyPath.isEmpty()) {
        historyPath = DefaultHistoryPath();
    }
    // The watch list: the given file; for the demo its own sample list (made ready for this
    // market's port only by the commands that read it); else the per-user one.
    QString watchesPath = o.watchesFile;
    if (watchesPath.isEmpty() && market) {
        watchesPath = DemoWatchFilePath();
        if (o.command->name == QLatin1String("channels") ||
            o.command->name == QLatin1String("watches")) {
            const QString error = PrepareDemoWatchFile(watchesPath, market->baseUrl());
            if (!error.isEmpty()) {
                err << "tallyscope-cli: 示例监控列表无法建立：" << terminalText(error) << "\n";
                return Failure;
            }
        }
    } else if (watchesPath.isEmpty()) {
        watchesPath = DefaultWatchFilePath();
    }
    Context ctx{
        sites, o.json, out, err, historyPath, watchesPath, market ? market->baseUrl() : QString()};
    return runCommand(ctx, *o.command, o.args);
}
