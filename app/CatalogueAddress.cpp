#include "app/CatalogueAddress.h"

namespace qd::app {

QString CatalogueAddress() {
    return QStringLiteral(QD_CATALOGUE_URL);
}

} // namespace qd::app
