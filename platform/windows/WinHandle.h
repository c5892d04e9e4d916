// WinHandle: ownership of Windows kernel handles (Windows only; included by the Windows implementation).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The project's own functions of these names live in qd::platform; the Windows API is called by its
// explicit wide-character names.
#undef DeleteFile
#undef CopyFile
#undef ReplaceFile

#include <QString>

#include <string>
#include <utility>

namespace qd::platform {

// One kernel handle, closed when dropped. Both INVALID_HANDLE_VALUE and null mean "none".
class TWinHandle {
public:
    TWinHandle() = default;
    explicit TWinHandle(HANDLE handle) : FHandle(handle) {}
    TWinHandle(TWinHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
    TWinHandle& operator=(TWinHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.FHandle, nullptr));
        }
        return *this;
    }
    TWinHandle(const TWinHandle&) = delete;
    TWinHandle& operator=(const TWinHandle&) = delete;
    ~TWinHandle() { Reset(); }

    bool IsValid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return FHandle; }
    HANDLE Release() { return std::exchange(FHandle, nullptr); }
    // Closes the handle held (if any) and takes handle. False when closing failed.
    bool Reset(HANDLE handle = nullptr) {
        const HANDLE old = std::exchange(FHandle, handle);
        if (old == nullptr || old == INVALID_HANDLE_VALUE) {
            return true;
        }
        return CloseHandle(old) != 0;
    }

private:
    HANDLE FHandle = nullptr;
};

// A path for the wide-character API: native separators, terminated.
inline std::wstring WidePath(const QString& path) {
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return native.toStdWString();
}

} // namespace qd::platform
