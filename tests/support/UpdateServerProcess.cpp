/*
 * Runs the update server as a child process for loopback tests, learns its port from the first
 * line it prints, and stops it again. ScopedEnvironment sets or unsets one environment variable
 * for a scope, then restores it. The constructor builds argv as program, extra arguments, then
 * folder, and spawns with the child's stdout on a pipe. It then waits up to startTimeoutMs for a
 * line "port N". On failure error_ is set and port_ stays 0. stop() sends SIGTERM, waits, then
 * escalates to SIGKILL; both the failed start and the destructor call it.
 */
#include "tests/support/UpdateServerProcess.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawn is given environ, so variables set through ScopedEnvironment beforehand reach the
// server.
extern char** environ;

namespace qd::test {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the first line from fd within the deadline; empty when none came.
std::string ReadFirstLine(int fd, Clock::time_point deadline) {
    std::string line;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{fd, POLLIN, 0};
        // The timeout is at least 1 ms, because less than a millisecond left rounds down to 0,
        // which would make poll return at once.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(1, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        // 0 means the deadline passed and a negative value a poll error; either way no line is
        // returned.
        if (ready <= 0)
            break;
        char c = 0;
        // One byte per read, so nothing past the newline is taken from the pipe.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is end of file, meaning the server closed its stdout or exited.
        if (n <= 0)
            break;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    // Any partial line without a newline is discarded.
    return std::string();
}

// Waits for the child to exit within timeoutMs; true when it was reaped.
bool Reap(pid_t pid, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Any waitpid error other than EINTR, such as ECHILD, means there is no child left to wait
        // for, so it counts as reaped.
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

QString UpdateServerProcess::defaultServerPath() {
    return QStringLiteral(QD_UPDATE_SERVER_PATH);
}

UpdateServerProcess::UpdateServerProcess(const QString& folder, const QStringList& extraArgs,
                                         int startTimeoutMs, const QString& serverPath) {
    const QByteArray program = QFile::encodeName(serverPath.isEmpty() ? defaultServerPath() : serverPath);
    // The presence of "--tls" among the extra arguments picks the scheme that baseUrl reports.
    tls_ = extraArgs.contains(QStringLiteral("--tls"));
    std::vector<QByteArray> args{program};
    for (const QString& arg : extraArgs)
        args.push_back(arg.toLocal8Bit());
    args.push_back(QFile::encodeName(folder));
    std::vector<char*> argv;
    // argv points into the QByteArrays held by args, so args must outlive the spawn.
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Both ends get close-on-exec so the read end never reaches the child. The dup2 copy that
    // becomes the child's stdout does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // Stored even when the spawn failed, so the destructor still closes it.
    stdoutFd_ = pipeFds[0];
    if (spawned != 0) {
        pid_ = -1;
        error_ = QStringLiteral("cannot start %1: %2")
                     .arg(QString::fromLocal8Bit(program), QString::fromLocal8Bit(std::strerror(spawned)));
        return;
    }
    const std::string line =
        ReadFirstLine(stdoutFd_, Clock::now() + std::chrono::milliseconds(startTimeoutMs));
    int port = 0;
    // rfind(..., 0) == 0 tests for the prefix. "port 8080" gives 8080, while "port x" gives 0 and
    // is rejected below.
    if (line.rfind("port ", 0) == 0)
        port = std::atoi(line.c_str() + 5);
    if (port <= 0 || port > 65535) {
        error_ = QStringLiteral("the update server did not report its port (got '%1')")
                     .arg(QString::fromStdString(line));
        // A server that gave no usable port is stopped, not left running.
        stop();
        return;
    }
    port_ = port;
}

UpdateServerProcess::~UpdateServerProcess() {
    stop();
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
}

QString UpdateServerProcess::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

bool UpdateServerProcess::stop() {
    // No live child: never started, failed to start, or already stopped. This makes repeated calls
    // harmless.
    if (pid_ <= 0)
        return true;
    ::kill(pid_, SIGTERM);
    // clean is true only when the server ended within 5 s of SIGTERM, not when SIGKILL was needed.
    bool clean = Reap(pid_, 5000);
    if (!clean) {
        ::kill(pid_, SIGKILL);
        Reap(pid_, 5000);
    }
    // Reset so a later stop returns at once and baseUrl no longer shows the old port.
    pid_ = -1;
    port_ = 0;
    return clean;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const QString& value) : name_(name) {
    // The old value is copied before setenv or unsetenv can change what getenv pointed to.
    if (const char* old = std::getenv(name))
        old_ = QByteArray(old);
    // An empty value means the variable is removed rather than set to an empty string.
    if (value.isEmpty())
        ::unsetenv(name);
    else
        ::setenv(name, value.toLocal8Bit().constData(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    // old_ holds a value only when the variable existed before, so one that was absent is removed
    // again.
    if (old_)
        ::setenv(name_.constData(), old_->constData(), 1);
    else
        ::unsetenv(name_.constData());
}

} // namespace qd::test
