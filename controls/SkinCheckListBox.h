// SkinCheckListBox: a list whose rows show a check box and a one-line caption. Each row carries an
// object pointer (never owned), a check state, an enabled flag and a header flag. Rows get a
// TSkinCheckListBoxDataWrapper record only when they differ from the defaults; the list owns the
// records in FWrapperList. User toggles raise OnClickCheck; writes from code never do.
#pragma once

#include <QListWidget>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

enum TCheckBoxState : unsigned char { cbUnchecked, cbChecked, cbGrayed };

// Raised for a row index at or beyond Count ("List index out of bounds (%d)").
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-row record, made on demand.
struct TSkinCheckListBoxDataWrapper {
    bool FHeader = false;
    bool FDisabled = false;
    void* FData = nullptr;
    TCheckBoxState FState = cbUnchecked;
    static TCheckBoxState GetDefaultState() { return cbUnchecked; }
};

class TSkinCheckListBox : public QListWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TCheckChanging =
        std::function<void(QObject* sender, int itemIndex, TCheckBoxState newState, bool& changingAllowed)>;

    explicit TSkinCheckListBox(QWidget* parent = nullptr);
    ~TSkinCheckListBox() override;

    void Clear();
    void AddItem(const QString& item, void* object);
    int Count() const { return count(); }
    void* ItemObject(int index) const;

    bool Checked(int index) const;
    void SetChecked(int index, bool value);
    TCheckBoxState State(int index) const;
    void SetState(int index, TCheckBoxState value);
    bool ItemEnabled(int index) const;
    void SetItemEnabled(int index, bool value);

    // Marks the whole control for repainting at the next paint.
    void Invalidate();

    TNotifyEvent OnClickCheck;
    TCheckChanging OnCheckChanging;

    // The records, for tests of on-demand creation.
    int WrapperCount() const { return static_cast<int>(FWrapperList.size()); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    TSkinCheckListBoxDataWrapper* Wrapper(int index) const;
    TSkinCheckListBoxDataWrapper* EnsureWrapper(int index);
    void CheckIndex(int index) const;
    void ToggleItem(int index);

    std::vector<std::unique_ptr<TSkinCheckListBoxDataWrapper>> FWrapperList;
};
