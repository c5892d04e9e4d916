#include "resources/Resources.h"

#include <QFile>

namespace qd::resources {

QString PicturePath(const QString& name) {
    const QString lower = name.toLower();
    for (const char* ext : {".svg", ".png", ".gif"}) {
        const QString path = QStringLiteral(":/") + lower + QLatin1String(ext);
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

} // namespace qd::resources
