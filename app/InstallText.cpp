#include "app/InstallText.h"

namespace qd::app {

QString RateSuffix(std::int64_t bytesPerSecond, const QLocale& locale) {
    const bool kilo = bytesPerSecond <= 1000000;
    const double value =
        kilo ? static_cast<double>(bytesPerSecond) / 1024.0 : static_cast<double>(bytesPerSecond) / 1000000.0;
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    return (kilo ? QStringLiteral("% Downloading [Kb/s ") : QStringLiteral("% Downloading [Mb/s ")) +
           numbers.toString(value, 'f', 2) + QLatin1Char(']');
}

QString DisplayName(const QString& link) {
    QString caption = link;
    caption.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype cut =
        std::max(caption.lastIndexOf(QLatin1Char('\\')), caption.lastIndexOf(QLatin1Char(':')));
    QString name = caption.mid(cut + 1);
    // Control and format characters never reach the label: a right-to-left override or a
    // zero-width character would make the name read as something else ("txt.exe" shown as "exe.txt").
    name.removeIf([](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
    return name;
}

QString InstallerFileName(const QString& reservationFile) {
    const qsizetype nameStart = reservationFile.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = reservationFile.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart) {
        return reservationFile + QStringLiteral(".exe");
    }
    return reservationFile.left(dot) + QStringLiteral(".exe");
}

} // namespace qd::app
