#include "platform/Process.h"

#include "platform/windows/WinHandle.h"

#include <QProcess>

#include <objbase.h>
#include <shellapi.h>

namespace qd::platform {
namespace {

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// COM for the calling thread as the shell wants it, for as long as the object lives. A thread that
// already has COM keeps its own setting.
class TComScope {
public:
    TComScope() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~TComScope() {
        if (SUCCEEDED(FResult)) {
            CoUninitialize();
        }
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    HRESULT FResult;
};

} // namespace

// Closing the handle never touches the process: an installer still running goes on running.
void TProcessHandle::Release() {
    if (FHandle != -1) {
        CloseHandle(AsHandle(FHandle));
    }
    FPid = -1;
    FHandle = -1;
}

bool TProcessHandle::ReapIfEnded() {
    return WaitFor(0);
}

bool TProcessHandle::WaitWithoutPidFd(int timeoutMs) {
    return WaitFor(timeoutMs);
}

bool TProcessHandle::WaitFor(int timeoutMs) {
    if (FPid <= 0 || FHandle == -1 || FEnded) {
        return true;
    }
    const DWORD result = WaitForSingleObject(AsHandle(FHandle), static_cast<DWORD>(std::max(0, timeoutMs)));
    if (result == WAIT_TIMEOUT) {
        return false;
    }
    // Ended, or a handle that cannot be waited on: either way there is nothing left to wait for.
    FEnded = true;
    DWORD code = 0;
    if (result == WAIT_OBJECT_0 && GetExitCodeProcess(AsHandle(FHandle), &code)) {
        FExitStatus = static_cast<int>(code);
    }
    return true;
}

// Starts the file with the shell's "open" verb, owned by the calling thread's active window (the
// main window), so that the shell's own dialogs stay in front of it.
int StartExecutable(const QString& fileName, const QString& parameters, TProcessHandle& process) {
    if (fileName.isEmpty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const TComScope com;
    const std::wstring file = WidePath(fileName);
    const std::wstring arguments = parameters.toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = GetActiveWindow();
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : static_cast<int>(ERROR_NO_ASSOCIATION);
    }
    // No handle when the shell handed the file to a program that was already running: there is
    // then no process of ours to wait for.
    if (info.hProcess == nullptr) {
        process = TProcessHandle();
        return 0;
    }
    process = TProcessHandle(static_cast<std::int64_t>(GetProcessId(info.hProcess)),
                             reinterpret_cast<std::intptr_t>(info.hProcess));
    return 0;
}

} // namespace qd::platform
