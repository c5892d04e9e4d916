// InstallText: the texts and names the download-and-install flow shows or makes.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace qd::app {

// The gauge suffix for a transfer rate in bytes per second: "% Downloading [Kb/s 0.50]" up to and
// including 1,000,000 B/s (divided by 1024), "% Downloading [Mb/s 2.50]" above (divided by
// 1,000,000); two decimals with the locale's decimal separator, no group separators.
QString RateSuffix(std::int64_t bytesPerSecond, const QLocale& locale = QLocale());

// The file-name part of an installer address: the text after the last "/", "\" or ":", without
// control and format characters (bidirectional overrides, zero-width characters).
QString DisplayName(const QString& link);

// The installer's file name for a reservation file: its extension replaced by ".exe" (or ".exe"
// appended when the file-name part has no ".").
QString InstallerFileName(const QString& reservationFile);

} // namespace qd::app
