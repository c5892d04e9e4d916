// CatalogueAddress: the fixed address of the build catalogue, chosen when the program is built, and
// the resolution of the catalogue's links against it.
#pragma once

#include <QString>

namespace qd::app {

// "http://<host>/updates/Quendrel-9-Minor-0.xml".
QString CatalogueAddress();

// A catalogue link resolved against the catalogue address, as a browser resolves a link against its
// page: "builds/Setup.exe" becomes "http://<host>/updates/builds/Setup.exe", "/b/S.exe" and
// "//mirror/S.exe" keep the catalogue's host or scheme, and an absolute link stays as it is.
QString ResolveLink(const QString& link, const QString& base = CatalogueAddress());

} // namespace qd::app
