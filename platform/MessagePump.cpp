/*
 * Sleeps through a replaceable function kept in one function-local static, then runs the optional
 * work, then delivers every pending Qt event of the calling thread; tests swap the sleep without
 * touching callers.
 */
#include "platform/MessagePump.h"

#include <QCoreApplication>
#include <QThread>

namespace qd::platform {
namespace {
SleepFunction& CurrentSleep() {
    static SleepFunction sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    return sleep;
}
} // namespace

void SleepThenProcessMessages(int milliseconds) {
    SleepThenProcessMessages(milliseconds, {});
}

void SleepThenProcessMessages(int milliseconds, const std::function<void()>& afterSleep) {
    CurrentSleep()(milliseconds);
    if (afterSleep) {
        afterSleep();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// An empty function puts the default thread sleep back, so a test can undo its replacement.
void SetSleepFunctionForTesting(SleepFunction sleep) {
    if (sleep) {
        CurrentSleep() = std::move(sleep);
    } else {
        CurrentSleep() = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    }
}

} // namespace qd::platform
