// DownloadFailure: what the user is told when the installer download fails.
#pragma once

#include <QString>

namespace qd::app {

// The system's own text for a local file error (localError, an errno value: "No space left on
// device"), or "Connection error or installation in progress" for a network failure (0).
QString DownloadFailureText(int localError);

} // namespace qd::app
