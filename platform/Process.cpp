#include "platform/Process.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qd::platform {
namespace {

// waitid's id type for a pidfd; glibc 2.36 does not name it yet.
constexpr idtype_t kIdTypePidFd = static_cast<idtype_t>(3);

int OpenPidFd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int StatusOf(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) {
        return info.si_status;
    }
    return 128 + info.si_status;
}

// Adds u+x to the file's mode. A file that cannot be examined or changed is left alone: the start
// then reports why.
void MakeExecutableForOwner(const QByteArray& path) {
    struct stat st {};
    if (stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) != 0) {
        return;
    }
    chmod(path.constData(), (st.st_mode & 07777) | S_IXUSR);
}

// The spawn's settings: stdin from /dev/null, every descriptor above stderr closed, default signal
// dispositions and an empty signal mask.
class TSpawnSettings {
public:
    TSpawnSettings() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawnattr_init(&Attributes);
        posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&Actions, STDERR_FILENO + 1);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&Attributes, &all);
        posix_spawnattr_setsigmask(&Attributes, &none);
        posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~TSpawnSettings() {
        posix_spawnattr_destroy(&Attributes);
        posix_spawn_file_actions_destroy(&Actions);
    }
    TSpawnSettings(const TSpawnSettings&) = delete;
    TSpawnSettings& operator=(const TSpawnSettings&) = delete;

    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;
};

} // namespace

void TProcessHandle::Release() {
    if (FPid > 0 && !FEnded && !ReapIfEnded()) {
        // Still running: let a detached thread reap it whenever it ends, so no zombie stays behind
        // and this destructor never blocks.
        const auto pid = static_cast<pid_t>(FPid);
        const auto pidfd = static_cast<int>(FHandle);
        std::thread([pid, pidfd] {
            siginfo_t info{};
            if (pidfd >= 0) {
                while (waitid(kIdTypePidFd, static_cast<id_t>(pidfd), &info, WEXITED) != 0 &&
                       errno == EINTR) {
                }
                close(pidfd);
            } else {
                while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
                }
            }
        }).detach();
        FHandle = -1;
    }
    if (FHandle >= 0) {
        close(static_cast<int>(FHandle));
    }
    FPid = -1;
    FHandle = -1;
}

// Reaps the child if it has ended, without blocking.
bool TProcessHandle::ReapIfEnded() {
    siginfo_t info{};
    const int result = FHandle >= 0
                           ? waitid(kIdTypePidFd, static_cast<id_t>(FHandle), &info, WEXITED | WNOHANG)
                           : waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG);
    if (result != 0) {
        // ECHILD: nothing left to wait for (already reaped elsewhere); count it as ended.
        if (errno == ECHILD) {
            FEnded = true;
        }
        return FEnded;
    }
    if (info.si_pid == 0) {
        return false;
    }
    FEnded = true;
    FExitStatus = StatusOf(info);
    return true;
}

bool TProcessHandle::WaitFor(int timeoutMs) {
    if (FPid <= 0 || FEnded) {
        return true;
    }
    if (FHandle < 0) {
        return WaitWithoutPidFd(timeoutMs);
    }
    pollfd entry{static_cast<int>(FHandle), POLLIN, 0};
    const int ready = poll(&entry, 1, std::max(0, timeoutMs));
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return false;
    }
    // Readable (ended) or a failed poll: reap; a failed poll falls back to a look without blocking.
    return ReapIfEnded();
}

// Only when the kernel gave no pidfd: looks every few milliseconds until the timeout.
bool TProcessHandle::WaitWithoutPidFd(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    while (!ReapIfEnded()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(5)));
    }
    return true;
}

int StartExecutable(const QString& fileName, const QString& parameters, TProcessHandle& process) {
    const QByteArray path = QFile::encodeName(fileName);
    if (path.isEmpty()) {
        return ENOENT;
    }
    MakeExecutableForOwner(path);

    std::vector<QByteArray> arguments{path};
    for (const QString& argument : SplitArguments(parameters)) {
        arguments.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    TSpawnSettings settings;
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, path.constData(), &settings.Actions, &settings.Attributes, argv.data(), environ);
    if (error != 0) {
        return error;
    }
    process = TProcessHandle(pid, OpenPidFd(pid));
    return 0;
}

} // namespace qd::platform
