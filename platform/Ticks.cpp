/*
 * Converts CLOCK_MONOTONIC seconds and nanoseconds to milliseconds: 5 s plus 2,500,000 ns gives
 * 5002.
 */
#include "platform/Ticks.h"

#include <ctime>

namespace qd::platform {

std::uint64_t TickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

} // namespace qd::platform
