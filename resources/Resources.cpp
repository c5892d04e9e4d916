/*
 * Finds built-in pictures in the Qt resource system: the lowercased name is tried as ":/name.svg",
 * ":/name.png" and so on, and the first file that exists wins.
 */
#include "resources/Resources.h"

#include <QFile>

namespace qd::resources {

namespace {

QString FirstPicture(const QString& name, const QByteArrayList& formats) {
    const QString lower = name.toLower();
    for (const QByteArray& format : formats) {
        const QString path = QStringLiteral(":/") + lower + QLatin1Char('.') + QString::fromLatin1(format);
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

const QByteArrayList kPictureFormats = {"svg", "png", "gif", "ico"};

} // namespace

QString PicturePath(const QString& name) {
    return FirstPicture(name, kPictureFormats);
}

// Formats are kept in kPictureFormats order, not in the order of readable; an empty readable list
// gives an empty path.
QString PicturePath(const QString& name, const QByteArrayList& readable) {
    QByteArrayList formats;
    for (const QByteArray& format : kPictureFormats) {
        if (readable.contains(format)) {
            formats << format;
        }
    }
    return FirstPicture(name, formats);
}

} // namespace qd::resources
