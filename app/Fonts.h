// Fonts: the window's typeface. "Tahoma" where installed, otherwise one close sans-serif substitute.
#pragma once

#include <QFont>

namespace qd::app {

// The family used for every text of the window.
QString WindowFontFamily();

// The window's font at a character height in pixels.
QFont WindowFont(int pixelHeight);

} // namespace qd::app
