#include "platform/SystemError.h"

#include <cstring>

namespace qd::platform {

QString SystemErrorMessage(int code) {
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return TrimMessageTail(QString::fromLocal8Bit(text));
}

} // namespace qd::platform
