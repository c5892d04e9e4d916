// MessagePump: the one "sleep, then process pending window messages" step of every polling loop.
#pragma once

#include <functional>

namespace qd::platform {

// Sleeps milliseconds, then delivers every pending event of the GUI thread (timers, input,
// queued calls) before returning. Handlers may therefore run nested inside the caller.
void SleepThenProcessMessages(int milliseconds);

// The same step with work done between the sleep and the processing of messages (a polling loop
// that updates what it shows before the window repaints).
void SleepThenProcessMessages(int milliseconds, const std::function<void()>& afterSleep);

// The sleep that SleepThenProcessMessages uses; tests may replace it to make loops exact.
using SleepFunction = std::function<void(int milliseconds)>;
void SetSleepFunctionForTesting(SleepFunction sleep);

} // namespace qd::platform
