// Process: starting an executable file and waiting for it to end.
// StartExecutable makes the file executable for the user, starts it with its arguments and hands back
// a TProcessHandle, which owns the child: it waits on it with a timeout and reaps it, so that no
// zombie is left. Linux: posix_spawn and a pidfd; Windows: the shell's "open" verb and the process
// handle.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qd::platform {

// Splits a command-line text into arguments: blanks separate them, double quotes group blanks into
// one argument, and a tripled double quote inside quotes stands for one quote. An empty or blank
// text gives no arguments.
QStringList SplitArguments(const QString& parameters);

// Owns one started child process. Move-only.
class TProcessHandle {
public:
    TProcessHandle() = default;
    // handle: the pidfd (Linux) or the process handle (Windows); -1 when there is none.
    TProcessHandle(std::int64_t pid, std::intptr_t handle);
    TProcessHandle(TProcessHandle&& other) noexcept;
    TProcessHandle& operator=(TProcessHandle&& other) noexcept;
    TProcessHandle(const TProcessHandle&) = delete;
    TProcessHandle& operator=(const TProcessHandle&) = delete;

    // Never blocks. A child that has ended is reaped here; one that is still running is left
    // running (an installer is never stopped) and a detached thread reaps it when it ends.
    ~TProcessHandle();

    bool IsValid() const { return FPid > 0; }
    std::int64_t Pid() const { return FPid; }

    // Waits at most timeoutMs milliseconds (0: just looks) for the process to end, sleeping in the
    // kernel meanwhile. True once it has ended; it has then been reaped. Later calls return true.
    bool WaitFor(int timeoutMs);

    bool HasEnded() const { return FEnded; }
    // The exit status once ended: the exit code, or 128 + signal number for a killed process.
    int ExitStatus() const { return FExitStatus; }

private:
    bool ReapIfEnded();
    bool WaitWithoutPidFd(int timeoutMs);
    void Release();

    std::int64_t FPid = -1;
    std::intptr_t FHandle = -1;
    bool FEnded = false;
    int FExitStatus = -1;
};

// Starts the executable file fileName with the arguments of parameters (SplitArguments). The file is
// first made executable for its owner (u+x); its name's ending does not matter: a script with a "#!"
// line and a native program both start. The file must be closed: a file still open for writing
// cannot be started (26, Text file busy). The child gets /dev/null as standard input, shares standard
// output and error, gets the environment and working directory of this process, default signal
// handling, and no other open file of ours.
// Returns 0 and sets process on success, otherwise the error code of the start (errno values:
// 2 missing file or "#!" interpreter, 8 not an executable format, 13 no permission, 26 busy).
// On Windows the shell opens the file with its "open" verb (the parameters are passed as they are),
// owned by the calling thread's active window; the codes are Windows error codes (2 missing file,
// 5 access denied, 193 not a valid program).
int StartExecutable(const QString& fileName, const QString& parameters, TProcessHandle& process);

} // namespace qd::platform
