/*
 * Turns a Windows error code into the system's message text through FormatMessageW; TLocalText
 * frees the buffer the system allocates once the text has been copied into a QString.
 */
#include "platform/SystemError.h"

#include "platform/windows/WinHandle.h"

namespace qd::platform {
namespace {

// The text FormatMessageW allocates, freed when dropped.
class TLocalText {
public:
    TLocalText() = default;
    TLocalText(const TLocalText&) = delete;
    TLocalText& operator=(const TLocalText&) = delete;
    ~TLocalText() {
        if (FText) {
            LocalFree(FText);
        }
    }
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores its buffer's address here, hence the
    // cast of this pointer-to-pointer at the call.
    wchar_t** Receiver() { return &FText; }
    const wchar_t* Get() const { return FText; }

private:
    wchar_t* FText = nullptr;
};

} // namespace

QString SystemErrorMessage(int code) {
    TLocalText text;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(text.Receiver()), 0, nullptr);
    // A code the system cannot describe gives "Unknown error N" instead of empty text.
    if (length == 0 || !text.Get()) {
        return QStringLiteral("Unknown error %1").arg(code);
    }
    return TrimMessageTail(QString::fromWCharArray(text.Get(), static_cast<qsizetype>(length)));
}

} // namespace qd::platform
