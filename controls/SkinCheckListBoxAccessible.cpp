/*
 * Exposes a TSkinCheckListBox to assistive technology. The list's interface makes one row
 * interface per QListWidgetItem the first time child asks for it, registers it with Qt's
 * accessibility cache and keeps its id in FRows, keyed by item. A row interface holds its item
 * rather than an index, so Row reads the position afresh on each call and gives -1 once the item
 * leaves the list, which makes the interface invalid. The list calls NotifyRowStateChanged after a
 * row's state changes and ForgetAccessibleRows before rows leave, so row interfaces of departed
 * rows are announced destroyed and freed.
 */
#include "controls/SkinCheckListBoxAccessible.h"

#include "controls/SkinCheckListBox.h"

#include <QWidget>
#include <QWindow>

namespace qd::controls {

// --- The list -----------------------------------------------------------------------------------

TSkinCheckListBoxAccessible::TSkinCheckListBoxAccessible(TSkinCheckListBox* list)
    : QAccessibleWidget(list, QAccessible::List) {}

// Each id here was registered in child, so row interfaces still alive when the list's interface
// goes are freed with it.
TSkinCheckListBoxAccessible::~TSkinCheckListBoxAccessible() {
    for (const QAccessible::Id id : std::as_const(FRows)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

TSkinCheckListBox* TSkinCheckListBoxAccessible::List() const {
    return static_cast<TSkinCheckListBox*>(widget());
}

int TSkinCheckListBoxAccessible::childCount() const {
    return List()->Count();
}

QAccessibleInterface* TSkinCheckListBoxAccessible::child(int index) const {
    if (index < 0 || index >= List()->Count()) {
        return nullptr;
    }
    const QListWidgetItem* item = List()->item(index);
    // Keying by item keeps the same interface for a row after rows above it are inserted or
    // removed.
    if (const auto found = FRows.constFind(item); found != FRows.constEnd()) {
        return QAccessible::accessibleInterface(found.value());
    }
    auto* row = new TSkinCheckListRowAccessible(List(), item);
    FRows.insert(item, QAccessible::registerAccessibleInterface(row));
    return row;
}

// A row that has left the list also yields -1, through Row.
int TSkinCheckListBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* row = dynamic_cast<const TSkinCheckListRowAccessible*>(child);
    return row ? row->Row() : -1;
}

QAccessibleInterface* TSkinCheckListBoxAccessible::childAt(int x, int y) const {
    const QWidget* viewport = List()->viewport();
    // x and y are screen coordinates, while the list's items are placed in viewport coordinates.
    const QListWidgetItem* item = List()->itemAt(viewport->mapFromGlobal(QPoint(x, y)));
    return item ? child(List()->row(item)) : nullptr;
}

QAccessibleInterface* TSkinCheckListBoxAccessible::focusChild() const {
    if (!List()->hasFocus()) {
        return nullptr;
    }
    // Where the keyboard is: the row with the focus mark, which need not be selected.
    return child(List()->currentRow());
}

// The entry is erased before deletion so child cannot hand out the id again; the destroyed event
// is sent only while a client is listening, and while the interface still exists.
void TSkinCheckListBoxAccessible::Forget(const QListWidgetItem* item) {
    const auto found = FRows.find(item);
    if (found == FRows.end()) {
        return;
    }
    const QAccessible::Id id = found.value();
    FRows.erase(found);
    if (QAccessible::isActive()) {
        QAccessibleEvent gone(QAccessible::accessibleInterface(id), QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
    }
    QAccessible::deleteAccessibleInterface(id);
}

void TSkinCheckListBoxAccessible::RowsGoing(int first, int last) {
    // Out-of-range bounds only shorten the loop: RowsGoing(-2, 10) on a 3-row list forgets rows 0,
    // 1 and 2. Rows with no interface are skipped by Forget.
    for (int row = std::max(0, first); row <= last && row < List()->Count(); ++row) {
        Forget(List()->item(row));
    }
}

void TSkinCheckListBoxAccessible::AllRowsGoing() {
    // The keys are copied because Forget erases from FRows during the loop.
    const QList<const QListWidgetItem*> items = FRows.keys();
    for (const QListWidgetItem* item : items) {
        Forget(item);
    }
}

// --- A row --------------------------------------------------------------------------------------

TSkinCheckListRowAccessible::TSkinCheckListRowAccessible(TSkinCheckListBox* list, const QListWidgetItem* item)
    : FList(list), FItem(item) {}

int TSkinCheckListRowAccessible::Row() const {
    // FList is a QPointer, so it is null once the list is destroyed; the listWidget check catches
    // an item taken out of this list.
    if (!FList || FItem->listWidget() != FList) {
        return -1;
    }
    return FList->row(FItem);
}

bool TSkinCheckListRowAccessible::isValid() const {
    return Row() >= 0;
}

QWindow* TSkinCheckListRowAccessible::window() const {
    return FList ? FList->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TSkinCheckListRowAccessible::parent() const {
    return FList ? QAccessible::queryAccessibleInterface(FList.data()) : nullptr;
}

QString TSkinCheckListRowAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name && isValid()) {
        return FItem->text();
    }
    return {};
}

// visualItemRect is in viewport coordinates; only its corner needs mapping to give a screen
// rectangle.
QRect TSkinCheckListRowAccessible::rect() const {
    if (!isValid()) {
        return {};
    }
    const QWidget* viewport = FList->viewport();
    const QRect row = FList->visualItemRect(FItem);
    return {viewport->mapToGlobal(row.topLeft()), row.size()};
}

QAccessible::Role TSkinCheckListRowAccessible::role() const {
    const int row = Row();
    return row >= 0 && FList->Header(row) ? QAccessible::Heading : QAccessible::CheckBox;
}

QAccessible::State TSkinCheckListRowAccessible::state() const {
    QAccessible::State s;
    const int row = Row();
    if (row < 0) {
        s.invalid = true;
        return s;
    }
    // A row counts as unavailable when it is disabled itself or when the whole list is.
    s.disabled = !FList->ItemEnabled(row) || !FList->isEnabled();
    s.invisible = !FList->isVisible();
    // Offscreen means scrolled out of the viewport.
    s.offscreen = !FList->viewport()->rect().intersects(FList->visualItemRect(FItem));
    s.focusable = true;
    // Focus and selection are told apart: the focus mark may sit on a row whose index is not
    // ItemIndex.
    s.focused = FList->hasFocus() && FList->currentRow() == row;
    s.selectable = true;
    s.selected = FList->ItemIndex() == row;
    // Header rows report no check state at all.
    if (!FList->Header(row)) {
        const TCheckBoxState checkState = FList->State(row);
        s.checkable = true;
        s.checked = checkState == cbChecked;
        s.checkStateMixed = checkState == cbGrayed;
    }
    return s;
}

void* TSkinCheckListRowAccessible::interface_cast(QAccessible::InterfaceType t) {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList TSkinCheckListRowAccessible::actionNames() const {
    const int row = Row();
    // The Toggle action is offered only on enabled rows that are not headers.
    if (row < 0 || FList->Header(row) || !FList->ItemEnabled(row)) {
        return {};
    }
    return {toggleAction()};
}

void TSkinCheckListRowAccessible::doAction(const QString& actionName) {
    if (actionName == toggleAction() && isValid()) {
        FList->ToggleItem(Row());
    }
}

QStringList TSkinCheckListRowAccessible::keyBindingsForAction(const QString& actionName) const {
    // Space is the key that toggles the current row from the keyboard.
    return actionName == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList();
}

// --- Notices from the list ----------------------------------------------------------------------

void NotifyRowStateChanged(TSkinCheckListBox* list, int index, QAccessible::State changed) {
    QAccessibleInterface* listInterface = QAccessible::queryAccessibleInterface(list);
    // child makes the row interface if needed; an index out of range gives null, and then no event
    // is sent.
    QAccessibleInterface* row = listInterface ? listInterface->child(index) : nullptr;
    if (!row) {
        return;
    }
    QAccessibleStateChangeEvent event(row, changed);
    QAccessible::updateAccessibility(&event);
}

void ForgetAccessibleRows(TSkinCheckListBox* list, int first, int last) {
    auto* listInterface =
        dynamic_cast<TSkinCheckListBoxAccessible*>(QAccessible::queryAccessibleInterface(list));
    if (!listInterface) {
        return;
    }
    // (0, -1) means all rows and goes through FRows, so only rows that have an interface are
    // touched.
    if (first == 0 && last < 0) {
        listInterface->AllRowsGoing();
    } else {
        listInterface->RowsGoing(first, last);
    }
}

} // namespace qd::controls
