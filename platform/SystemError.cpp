#include "platform/SystemError.h"

#include <cstring>

namespace qd::platform {

QString TrimMessageTail(const QString& text) {
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c == QLatin1Char(' ') || c == QLatin1Char('.') || c.unicode() < 0x20) {
            --end;
        } else {
            break;
        }
    }
    return text.left(end);
}

QString SystemErrorMessage(int code) {
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return TrimMessageTail(QString::fromLocal8Bit(text));
}

} // namespace qd::platform
