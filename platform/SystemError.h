// SystemError: the system's own message text for an error code.
#pragma once

#include <QString>

namespace qd::platform {

// The system's text for error code (an errno value on Linux, a Windows error code on Windows), with every
// trailing space, control character and full stop removed ("No such file or directory").
QString SystemErrorMessage(int code);

// Removes trailing spaces, control characters and full stops from a message.
QString TrimMessageTail(const QString& text);

} // namespace qd::platform
