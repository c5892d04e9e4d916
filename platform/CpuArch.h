// CpuArch: the machine's native processor architecture, read once at start-up.
#pragma once

#include <QString>

namespace qd::platform {

// The kernel's machine name ("x86_64", "aarch64", ...).
QString NativeMachineName();

// True exactly for the x86-64 architecture (what the catalogue calls "x64").
bool IsX64MachineName(const QString& machine);

// True when this machine is x64. Computed once; the answer can be replaced for tests.
bool IsX64Machine();
void OverrideIsX64MachineForTesting(bool isX64);

} // namespace qd::platform
