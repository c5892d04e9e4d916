/*
 * Starts an executable and blocks the caller until its process ends or the caller's predicate says
 * to stop, keeping the GUI responsive by processing messages between short waits. The pause after
 * a start goes through a replaceable function object, so tests can skip the real one-second sleep.
 */
#include "app/RunAndWait.h"

#include "app/Dialogs.h"
#include "platform/MessagePump.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

#include <QApplication>
#include <QThread>

namespace qd::app {
namespace {

constexpr int kPauseAfterStartMs = 1000;
constexpr int kProcessWaitMs = 50;
constexpr int kSleepBetweenWaitsMs = 10;

void RealPause(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// A function-local static, so the replaceable pause exists before its first use and is shared by
// every call.
LaunchPauseFunction& LaunchPause() {
    static LaunchPauseFunction pause = RealPause;
    return pause;
}

} // namespace

void SetLaunchPauseForTesting(LaunchPauseFunction pause) {
    LaunchPause() = pause ? std::move(pause) : LaunchPauseFunction(RealPause);
}

int RunAndWait(const QString& fileName, const QString& parameters, bool& started,
               const std::function<bool()>& stopWaiting) {
    qd::platform::TProcessHandle process;
    const int error = qd::platform::StartExecutable(fileName, parameters, process);
    if (error != 0) {
        ShowPlainBox(QApplication::activeWindow(), qd::platform::SystemErrorMessage(error));
        return -1;
    }
    LaunchPause()(kPauseAfterStartMs);
    started = true;
    while (!process.WaitFor(kProcessWaitMs)) {
        qd::platform::SleepThenProcessMessages(kSleepBetweenWaitsMs);
        if (stopWaiting && stopWaiting()) {
            break;
        }
    }
    return -1;
}

} // namespace qd::app
