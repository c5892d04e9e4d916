// SelectionRule: at most Limit ticked rows in a check list; while the limit is reached every other
// row is disabled, so the user cannot tick it.
#pragma once

class TSkinCheckListBox;

namespace qd::app {

// Keeps the first Limit ticked rows (by index) ticked and unticks later ones; then enables a row when
// it is ticked or fewer than Limit rows are ticked, and disables it otherwise.
void LimitChecked(TSkinCheckListBox* list, int limit);

} // namespace qd::app
