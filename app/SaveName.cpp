/*
 * Turns a download link into a suggested file name in fixed stages: cut out the last path segment,
 * percent-decode it, drop invisible characters and neutralise separators, trim dots and blanks,
 * then fit it with its ".exe" ending under a byte limit. Separators are replaced only after
 * decoding, so an encoded "%2F" cannot survive as a slash.
 */
#include "app/SaveName.h"

#include <QByteArray>

namespace qd::app {
namespace {

constexpr qsizetype kMaxNameBytes = 255;
const QString kEnding = QStringLiteral(".exe");

// The raw text of the link's last path segment, still percent-encoded.
QString LastPathSegment(const QString& link) {
    QString rest = link.left(link.indexOf(QLatin1Char('#')));
    rest = rest.left(rest.indexOf(QLatin1Char('?')));
    const qsizetype schemeEnd = rest.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        // The host and port are not part of the path.
        qsizetype pathStart = schemeEnd + 3;
        while (pathStart < rest.size() && rest[pathStart] != QLatin1Char('/') &&
               rest[pathStart] != QLatin1Char('\\')) {
            ++pathStart;
        }
        rest = rest.mid(pathStart);
    }
    // Without any separator both lastIndexOf calls give -1, so cut + 1 is 0 and the whole rest is
    // kept.
    const qsizetype cut = std::max(rest.lastIndexOf(QLatin1Char('/')), rest.lastIndexOf(QLatin1Char('\\')));
    return rest.mid(cut + 1);
}

bool IsInvisibleOrControl(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString WithoutInvisibles(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (IsInvisibleOrControl(c)) {
            continue;
        }
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':');
        result += separator ? QLatin1Char('_') : c;
    }
    return result;
}

bool IsTrimmedAtStart(QChar c) {
    return c == QLatin1Char('.') || c.isSpace();
}

QString Trimmed(QString name) {
    qsizetype start = 0;
    while (start < name.size() && IsTrimmedAtStart(name[start])) {
        ++start;
    }
    name.remove(0, start);
    while (!name.isEmpty() && IsTrimmedAtStart(name.back())) {
        name.chop(1);
    }
    return name;
}

// Shortens stem, never inside a surrogate pair, until stem + ending fits the byte limit.
QString Fitted(QString stem, const QString& ending) {
    while (!stem.isEmpty() && (stem + ending).toUtf8().size() > kMaxNameBytes) {
        // A low surrogate at the end closes a pair, so two units are chopped to remove the whole
        // character, such as an emoji of 4 UTF-8 bytes.
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    }
    return stem + ending;
}

} // namespace

QString SuggestedSaveName(const QString& link) {
    const QByteArray encoded = LastPathSegment(link).toUtf8();
    QString name = Trimmed(WithoutInvisibles(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded))));
    if (name.isEmpty()) {
        name = QStringLiteral("Setup");
    }
    // The ending keeps its own case: "Tool.EXE" is fitted as stem "Tool" plus ".EXE".
    if (name.endsWith(kEnding, Qt::CaseInsensitive)) {
        return Fitted(name.chopped(kEnding.size()), name.right(kEnding.size()));
    }
    return Fitted(name, kEnding);
}

} // namespace qd::app
