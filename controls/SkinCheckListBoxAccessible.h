// SkinCheckListBoxAccessible: what assistive technology sees of a TSkinCheckListBox: a list whose
// rows are check boxes (name: the caption; states: checked, mixed for grayed, unavailable for a
// disabled row, selected, focused) and whose header rows are headings. A row's "Toggle" action is
// a user toggle. Rows use the check-box role because Qt's AT-SPI bridge does not pass on the
// checkable state of a list item.
// The accessibility cache owns every interface: the list's is made by the factory and freed with
// the list; the list's interface registers one interface per row on demand and frees it when the
// row leaves the list.
#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class QListWidgetItem;
class TSkinCheckListBox;

namespace qd::controls {

class TSkinCheckListBoxAccessible : public QAccessibleWidget {
public:
    explicit TSkinCheckListBoxAccessible(TSkinCheckListBox* list);
    ~TSkinCheckListBoxAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Frees the interfaces of rows first ... last, which are about to leave the list.
    void RowsGoing(int first, int last);
    // Frees the interfaces of every row.
    void AllRowsGoing();

private:
    TSkinCheckListBox* List() const;
    void Forget(const QListWidgetItem* item);

    mutable QHash<const QListWidgetItem*, QAccessible::Id> FRows;
};

class TSkinCheckListRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TSkinCheckListRowAccessible(TSkinCheckListBox* list, const QListWidgetItem* item);

    // The row's index in the list, -1 once it has left.
    int Row() const;

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QPointer<TSkinCheckListBox> FList;
    const QListWidgetItem* FItem;
};

// Tells assistive technology that row index of list changed the states set in changed.
void NotifyRowStateChanged(TSkinCheckListBox* list, int index, QAccessible::State changed);

// The list's rows first ... last are about to leave it (first = 0, last = -1: all rows).
void ForgetAccessibleRows(TSkinCheckListBox* list, int first, int last);

} // namespace qd::controls
