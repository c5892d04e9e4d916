// The parts of the process handle that are the same on every system: splitting a parameter string,
// and moving and releasing a handle. Starting and waiting are each system's own (Process.cpp).
#include "platform/Process.h"

#include <QProcess>

namespace qd::platform {

QStringList SplitArguments(const QString& parameters) {
    return QProcess::splitCommand(parameters);
}

TProcessHandle::TProcessHandle(std::int64_t pid, std::intptr_t handle) : FPid(pid), FHandle(handle) {}

TProcessHandle::TProcessHandle(TProcessHandle&& other) noexcept
    : FPid(other.FPid), FHandle(other.FHandle), FEnded(other.FEnded), FExitStatus(other.FExitStatus) {
    other.FPid = -1;
    other.FHandle = -1;
}

TProcessHandle& TProcessHandle::operator=(TProcessHandle&& other) noexcept {
    if (this != &other) {
        Release();
        FPid = other.FPid;
        FHandle = other.FHandle;
        FEnded = other.FEnded;
        FExitStatus = other.FExitStatus;
        other.FPid = -1;
        other.FHandle = -1;
    }
    return *this;
}

TProcessHandle::~TProcessHandle() {
    Release();
}

} // namespace qd::platform
