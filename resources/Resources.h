// Resources: names of the pictures built into the program.
#pragma once

#include <QByteArrayList>
#include <QString>

namespace qd::resources {

// Resource path of a named picture ("MainIcon", "Banner", "GaugeLight"); names ignore case.
QString PicturePath(const QString& name);

// The same, among the files of the picture that one of readable formats ("svg", "ico") can load, in
// the order svg, png, gif, ico; empty when none can. A build without the SVG plugin gets the icon
// from mainicon.ico.
QString PicturePath(const QString& name, const QByteArrayList& readable);

} // namespace qd::resources
