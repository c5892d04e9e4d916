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
    CurrentSleep()(milliseconds);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SetSleepFunctionForTesting(SleepFunction sleep) {
    if (sleep) {
        CurrentSleep() = std::move(sleep);
    } else {
        CurrentSleep() = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    }
}

} // namespace qd::platform
