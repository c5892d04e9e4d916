/*
 * Picks the window's typeface once per process, taking the first installed of three families or
 * Qt's default, and builds sans-serif fonts of a given pixel height from it.
 */
#include "app/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace qd::app {

QString WindowFontFamily() {
    // The static is initialised on the first call only, so later calls return the cached family
    // and fonts installed afterwards are not seen.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* name : {"Tahoma", "Liberation Sans", "DejaVu Sans"}) {
            if (families.contains(QLatin1String(name))) {
                return QString::fromLatin1(name);
            }
        }
        return QFont().defaultFamily();
    }();
    return family;
}

QFont WindowFont(int pixelHeight) {
    QFont font(WindowFontFamily());
    font.setPixelSize(pixelHeight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace qd::app
