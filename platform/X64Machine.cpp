// The x64 rule over the native machine name; the same on every system.
#include "platform/CpuArch.h"

#include <atomic>

namespace qd::platform {
namespace {
// -1: not read yet, 0: not x64, 1: x64.
std::atomic<int> g_isX64{-1};
} // namespace

bool IsX64MachineName(const QString& machine) {
    return machine == QLatin1String("x86_64");
}

bool IsX64Machine() {
    int value = g_isX64.load();
    if (value < 0) {
        value = IsX64MachineName(NativeMachineName()) ? 1 : 0;
        g_isX64.store(value);
    }
    return value == 1;
}

void OverrideIsX64MachineForTesting(bool isX64) {
    g_isX64.store(isX64 ? 1 : 0);
}

} // namespace qd::platform
