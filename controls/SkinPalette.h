// SkinPalette: the colours of the built-in skin, shared by the skin engine, the window and the
// generators of the program's pictures, so that everything the user sees is of one family.
#pragma once

#include <QColor>

namespace qd::skin {

inline constexpr QColor kPageTop(0x23, 0x27, 0x2e);    // window and pages, top
inline constexpr QColor kPageBottom(0x1c, 0x1f, 0x24); // window and pages, bottom
inline constexpr QColor kText(0xf0, 0xf1, 0xf2);       // text, and the build list's font colour
inline constexpr QColor kListBackground(0x2c, 0x31, 0x3a);
inline constexpr QColor kListBorder(0x3a, 0x40, 0x4b);
inline constexpr QColor kAccent(0x3d, 0x6f, 0xb6);      // selection, ticked check boxes
inline constexpr QColor kAccentMuted(0x34, 0x49, 0x5e); // selection of an unfocused list
inline constexpr QColor kFillTop(0x2f, 0x7d, 0xe1);     // gauge fill gradient
inline constexpr QColor kFillBottom(0x1f, 0x5f, 0xb4);
inline constexpr QColor kCheckBorder(0x8a, 0x93, 0xa3);

} // namespace qd::skin
