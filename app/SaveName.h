// SaveName: the file name the save dialog suggests for the copy of an installer. The link comes from
// the network, so the name is made harmless before the user sees it: one plain file name, shown as
// it really is, that cannot reach another folder or hide as a dot file.
#pragma once

#include <QString>

namespace qd::app {

// The name suggested for a copy of the installer at link:
// - the last segment of the link's path ("/" and "\" end segments; the query and the fragment are
//   not part of the path), percent-decoded as UTF-8;
// - without control characters and without invisible formatting characters (the bidirectional
//   overrides, isolates and marks among them, so no part of the name can be shown reversed);
// - "/", "\" and ":" that decoding brought in are replaced by "_", so the name stays in the folder
//   the user picks;
// - without leading dots and without blanks or dots at either end, so never ".", ".." or hidden;
// - "Setup" when nothing is left;
// - ending in ".exe" (appended unless it already ends so, ignoring case);
// - at most 255 bytes in UTF-8, shortened before the ending when longer.
QString SuggestedSaveName(const QString& link);

} // namespace qd::app
