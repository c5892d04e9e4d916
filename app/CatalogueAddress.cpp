#include "app/CatalogueAddress.h"

#include <QUrl>

namespace qd::app {

QString CatalogueAddress() {
    return QStringLiteral(QD_CATALOGUE_URL);
}

QString ResolveLink(const QString& link, const QString& base) {
    const QUrl relative(link, QUrl::TolerantMode);
    if (!relative.isValid()) {
        return link; // the download fails on it as it is
    }
    return QUrl(base).resolved(relative).toString();
}

} // namespace qd::app
