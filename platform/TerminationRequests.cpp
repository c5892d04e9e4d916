#include "platform/TerminationRequests.h"

#include "platform/SystemError.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace qd::platform {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe from the signal handler to the event loop. It is made once and stays open for the life
// of the process, so that a handler running on another thread never writes to a closed descriptor.
std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1;
std::once_flag g_pipeOnce;
int g_pipeError = 0;

extern "C" void OnTerminationSignal(int number) {
    const int savedErrno = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = static_cast<char>(number);
        // A full pipe already holds a request that has not been read; nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool MakePipe() {
    std::call_once(g_pipeOnce, [] {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_pipeError = errno;
            return;
        }
        g_readEnd = ends[0];
        g_writeEnd.store(ends[1]);
    });
    return g_readEnd >= 0;
}

} // namespace

struct TTerminationRequests::TSavedHandlers {
    std::array<struct sigaction, kSignals.size()> actions{};
    std::array<bool, kSignals.size()> replaced{};
};

TTerminationRequests::TTerminationRequests(QObject* parent)
    : QObject(parent), FSaved(std::make_unique<TSavedHandlers>()) {
    if (!MakePipe()) {
        FErrorText = SystemErrorMessage(g_pipeError);
        return;
    }
    ReadPendingRequests(); // nothing from before this object counts
    auto* notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        if (FListening) {
            ReadPendingRequests();
        }
    });

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction& old = FSaved->actions[i];
        if (::sigaction(kSignals[i], nullptr, &old) != 0) {
            FErrorText = SystemErrorMessage(errno);
            RestoreHandlers();
            return;
        }
        if (old.sa_handler == SIG_IGN) {
            continue; // the one who started us asked for this signal to be ignored
        }
        if (::sigaction(kSignals[i], &action, nullptr) != 0) {
            FErrorText = SystemErrorMessage(errno);
            RestoreHandlers();
            return;
        }
        FSaved->replaced[i] = true;
    }
    FListening = true;
}

void TTerminationRequests::RestoreHandlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (FSaved->replaced[i]) {
            ::sigaction(kSignals[i], &FSaved->actions[i], nullptr);
            FSaved->replaced[i] = false;
        }
    }
}

TTerminationRequests::~TTerminationRequests() {
    RestoreHandlers();
}

void TTerminationRequests::ReadPendingRequests() {
    bool any = false;
    char bytes[64];
    for (;;) {
        const ssize_t got = ::read(g_readEnd, bytes, sizeof bytes);
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break; // EAGAIN: the pipe is empty
    }
    if (any && FListening) {
        emit Requested();
    }
}

} // namespace qd::platform
