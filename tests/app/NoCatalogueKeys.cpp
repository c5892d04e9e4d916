// The catalogue keys of test executables that expect a build without keys, whatever keys the build
// itself was configured with. Listed among a test executable's own sources, this definition is linked
// instead of the build's (app/CatalogueKeys.cpp).
#include "app/CatalogueTrust.h"

namespace qd::app {

QStringList TrustedCatalogueKeys() {
    return {};
}

} // namespace qd::app
