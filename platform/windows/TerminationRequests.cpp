#include "platform/TerminationRequests.h"

#include "platform/SystemError.h"
#include "platform/windows/WinHandle.h"

#include <QMetaObject>

#include <atomic>
#include <functional>
#include <mutex>

// On Windows the requests are the console's control events: Ctrl+C, Ctrl+Break and the closing of
// the console window. The system calls the handler on a thread of its own; the handler only posts a
// call to the object's thread.
namespace qd::platform {
namespace {

std::mutex g_mutex;
std::function<void()> g_post; // set while an object listens
std::atomic<bool> g_pending{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_post)
        return FALSE; // the default handling ends the process
    // A request already posted and not yet read covers this one.
    if (!g_pending.exchange(true))
        g_post();
    return TRUE;
}

} // namespace

struct TTerminationRequests::TSavedHandlers {
    bool installed = false;
};

TTerminationRequests::TTerminationRequests(QObject* parent)
    : QObject(parent), FSaved(std::make_unique<TSavedHandlers>()) {
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_pending.store(false); // nothing from before this object counts
        g_post = [this] {
            QMetaObject::invokeMethod(
                this, [this] { ReadPendingRequests(); }, Qt::QueuedConnection);
        };
    }
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        FErrorText = SystemErrorMessage(static_cast<int>(GetLastError()));
        RestoreHandlers();
        return;
    }
    FSaved->installed = true;
    FListening = true;
}

void TTerminationRequests::RestoreHandlers() {
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_post = nullptr;
    }
    if (FSaved->installed) {
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        FSaved->installed = false;
    }
}

TTerminationRequests::~TTerminationRequests() {
    RestoreHandlers();
}

void TTerminationRequests::ReadPendingRequests() {
    if (g_pending.exchange(false) && FListening) {
        emit Requested();
    }
}

} // namespace qd::platform
