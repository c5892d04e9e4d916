// The catalogue keys of test executables that check signatures: the two test keys of keys/ (their
// private halves are public, so no product build may trust them). Listed among a test executable's
// own sources, this definition is linked instead of the build's (app/CatalogueKeys.cpp).
#include "app/CatalogueTrust.h"

namespace qd::app {

QStringList TrustedCatalogueKeys() {
    return QStringLiteral(QD_TEST_CATALOGUE_KEYS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace qd::app
