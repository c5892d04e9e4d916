// AccessibleFactory: tells Qt's accessibility framework which interface each skinned control
// has (a page is a pane, the gauge a progress bar, the build list a list of check boxes). Every such control
// installs it when it is constructed; installing it again does nothing.
#pragma once

namespace qd::controls {

void InstallAccessibleFactory();

} // namespace qd::controls
