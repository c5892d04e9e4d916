// Message clean-up shared by every system's error texts.
#include "platform/SystemError.h"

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

} // namespace qd::platform
