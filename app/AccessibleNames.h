// AccessibleNames: what assistive technology reads for the window and its controls (names and
// descriptions), and the keyboard settings that let the whole main path run without a mouse
// (Enter presses a focused button). FormCreate applies them once the caption is set.
#pragma once

#include <QString>

class TFormMain;

namespace qd::app {

// What the banner shows, for those who cannot see it.
inline const QString kBannerText = QStringLiteral("Installing the demo\u2026");

void SetAccessibleNames(TFormMain& form);

} // namespace qd::app
