/*
 * Enforces the tick limit in two passes: first untick rows past the limit in index order, then
 * enable rows by the final count. A limit of 0 unticks and disables every row.
 */
#include "app/SelectionRule.h"

#include "controls/SkinCheckListBox.h"

namespace qd::app {

void LimitChecked(TSkinCheckListBox* list, int limit) {
    int ticked = 0;
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Checked(i)) {
            if (ticked == limit) {
                list->SetChecked(i, false);
            } else {
                ++ticked;
            }
        }
    }
    for (int i = 0; i < list->Count(); ++i) {
        list->SetItemEnabled(i, list->Checked(i) || ticked < limit);
    }
}

} // namespace qd::app
