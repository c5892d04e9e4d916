// Resources: names of the pictures built into the program.
#pragma once

#include <QString>

namespace qd::resources {

// Resource path of a named picture ("MainIcon", "Banner", "GaugeLight"); names ignore case.
QString PicturePath(const QString& name);

} // namespace qd::resources
