/*
 * Reads the kernel's machine name through uname, or gives an empty string when the call fails.
 */
#include "platform/CpuArch.h"

#include <sys/utsname.h>

namespace qd::platform {

QString NativeMachineName() {
    utsname names{};
    if (uname(&names) != 0) {
        return {};
    }
    return QString::fromLatin1(names.machine);
}

} // namespace qd::platform
