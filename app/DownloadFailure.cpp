/*
 * Turns a download failure code into user text: the system's message for a nonzero errno,
 * otherwise a fixed connection message.
 */
#include "app/DownloadFailure.h"

#include "platform/SystemError.h"

namespace qd::app {

QString DownloadFailureText(int localError) {
    if (localError != 0) {
        return platform::SystemErrorMessage(localError);
    }
    return QStringLiteral("Connection error or installation in progress");
}

} // namespace qd::app
