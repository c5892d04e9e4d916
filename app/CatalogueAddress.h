// CatalogueAddress: the fixed address of the build catalogue, chosen when the program is built.
#pragma once

#include <QString>

namespace qd::app {

// "http://<host>/updates/Quendrel-9-Minor-0.xml".
QString CatalogueAddress();

} // namespace qd::app
