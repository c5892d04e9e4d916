// The catalogue keys of this build (QUENDREL_CATALOGUE_KEYS, joined by spaces in QD_CATALOGUE_KEYS).
// This file defines nothing else: a test executable that defines TrustedCatalogueKeys in its own
// sources links that definition instead of this one (tests/app/TestCatalogueKeys.cpp).
#include "app/CatalogueTrust.h"

namespace qd::app {

QStringList TrustedCatalogueKeys() {
    return QStringLiteral(QD_CATALOGUE_KEYS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace qd::app
