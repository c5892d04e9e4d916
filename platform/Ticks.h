// Ticks: the system's monotonic millisecond tick count.
#pragma once

#include <cstdint>
#include <functional>

namespace qd::platform {

// Milliseconds since an arbitrary fixed point (boot), from the monotonic clock.
std::uint64_t TickCount64();

// A source of tick counts; production code passes TickCount64, tests pass a clock of their own.
using TickSource = std::function<std::uint64_t()>;

} // namespace qd::platform
