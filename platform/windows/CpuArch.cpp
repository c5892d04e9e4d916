#include "platform/CpuArch.h"

#include "platform/windows/WinHandle.h"

namespace qd::platform {

// The system's native architecture (not the one this 64-bit program runs as), in the kernel's
// machine names that the rest of the program uses.
QString NativeMachineName() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return QStringLiteral("x86_64");
    case PROCESSOR_ARCHITECTURE_ARM64:
        return QStringLiteral("aarch64");
    case PROCESSOR_ARCHITECTURE_INTEL:
        return QStringLiteral("i686");
    case PROCESSOR_ARCHITECTURE_ARM:
        return QStringLiteral("arm");
    case PROCESSOR_ARCHITECTURE_IA64:
        return QStringLiteral("ia64");
    default:
        return {};
    }
}

} // namespace qd::platform
