/*
 * Milliseconds since the system started, as the 64-bit count from GetTickCount64.
 */
#include "platform/Ticks.h"

#include "platform/windows/WinHandle.h"

namespace qd::platform {

std::uint64_t TickCount64() {
    return GetTickCount64();
}

} // namespace qd::platform
