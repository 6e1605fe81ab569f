#pragma once
// A helper program that a threaded test runs beside itself (an SMTP server, a bus, a mock
// service), started with posix_spawn rather than QProcess, and killed when the object goes.
//
// Why not QProcess: Qt 6.4 starts a child like vfork, through clone() with CLONE_VM.
// ThreadSanitizer intercepts that clone and, in the child that shares the parent's memory,
// marks the runtime as "after a multi-threaded fork" and puts the calling thread into ignore
// mode: the parent test then dies at its next new thread ("starting new threads after
// multi-threaded fork is not supported") and would check nothing more on that thread anyway.
// glibc's posix_spawn clones internally, out of the interceptor's sight, and the child execs at
// once, so the test stays fully checked under TSan. The helper is killed with the test, also
// when the test crashes.

#include "waitfor.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace watchtest {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    // Starts program with arguments and the test's environment plus `environment`. Its stdout
    // comes to readLine() (or goes to /dev/null with discardOutput); stderr is the test's own.
    bool start(const QString& program, const QStringList& arguments,
               const QMap<QByteArray, QByteArray>& environment = {}, bool discardOutput = false) {
        kill();
        int out[2] = {-1, -1};
        if (!discardOutput && ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (discardOutput)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);

        // Through setpriv (util-linux, always there) so that it is killed when the test dies:
        // a helper left behind would hold the test's output open and keep CTest waiting.
        std::vector<QByteArray> argBytes;
        if (::access("/usr/bin/setpriv", X_OK) == 0)
            argBytes = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};
        argBytes.push_back(program.toLocal8Bit());
        for (const QString& a : arguments)
            argBytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : argBytes)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<QByteArray> envBytes;
        for (char** e = environ; *e; ++e) {
            const QByteArray entry(*e);
            if (!environment.contains(entry.left(entry.indexOf('='))))
                envBytes.push_back(entry);
        }
        for (auto it = environment.begin(); it != environment.end(); ++it)
            envBytes.push_back(it.key() + '=' + it.value());
        std::vector<char*> envp;
        for (QByteArray& e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (!discardOutput)
            ::close(out[1]);
        if (rc != 0) {
            m_pid = -1;
            if (!discardOutput)
                ::close(out[0]);
            return false;
        }
        m_out = discardOutput ? -1 : out[0];
        return true;
    }

    bool running() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD)) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            return false;
        }
        return true;
    }

    // The next line of its stdout without the line break; empty when none came in time or the
    // program ended first.
    QByteArray readLine(int timeoutMs) {
        QByteArray line;
        bool done = false;
        // waitFor may ask more than once after it holds: the answer must not change.
        tstest::waitFor(
            [&] {
                if (done)
                    return true;
                const qsizetype nl = m_buffer.indexOf('\n');
                if (nl >= 0) {
                    line = m_buffer.left(nl);
                    m_buffer.remove(0, nl + 1);
                    return done = true;
                }
                if (m_out < 0)
                    return done = true;
                pollfd p{m_out, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    char chunk[512];
                    const ssize_t n = ::read(m_out, chunk, sizeof chunk);
                    if (n <= 0) {
                        ::close(m_out);
                        m_out = -1;
                    } else {
                        m_buffer.append(chunk, n);
                    }
                }
                return false;
            },
            timeoutMs);
        return line;
    }

    // Waits for it to end by itself; its exit code, or -1 (killed, crashed, or still running
    // at the deadline: then it is killed).
    int waitForExit(int timeoutMs) {
        if (!tstest::waitFor([this] { return !running(); }, timeoutMs)) {
            kill();
            return -1;
        }
        return m_exitCode;
    }

    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            m_exitCode = -1;
        }
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
        m_buffer.clear();
    }

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_exitCode = -1;
    QByteArray m_buffer;
};

} // namespace watchtest
