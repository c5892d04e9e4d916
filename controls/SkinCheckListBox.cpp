#include "controls/SkinCheckListBox.h"

#include <QMouseEvent>

namespace {
constexpr int kWrapperRole = Qt::UserRole + 1;
constexpr int kCheckCellWidth = 18;
} // namespace

TSkinCheckListBox::TSkinCheckListBox(QWidget* parent) : QListWidget(parent) {}

TSkinCheckListBox::~TSkinCheckListBox() = default;

void TSkinCheckListBox::Clear() {
    FWrapperList.clear();
    clear();
}

void TSkinCheckListBox::AddItem(const QString& item, void* object) {
    auto* row = new QListWidgetItem(item, this);
    (void)row;
    if (object) {
        EnsureWrapper(count() - 1)->FData = object;
    }
}

TSkinCheckListBoxDataWrapper* TSkinCheckListBox::Wrapper(int index) const {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return reinterpret_cast<TSkinCheckListBoxDataWrapper*>(item(index)->data(kWrapperRole).value<quintptr>());
}

TSkinCheckListBoxDataWrapper* TSkinCheckListBox::EnsureWrapper(int index) {
    if (TSkinCheckListBoxDataWrapper* existing = Wrapper(index)) {
        return existing;
    }
    FWrapperList.push_back(std::make_unique<TSkinCheckListBoxDataWrapper>());
    TSkinCheckListBoxDataWrapper* record = FWrapperList.back().get();
    item(index)->setData(kWrapperRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    return record;
}

void TSkinCheckListBox::CheckIndex(int index) const {
    if (index >= count()) {
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
    }
}

void* TSkinCheckListBox::ItemObject(int index) const {
    CheckIndex(index);
    const auto* record = Wrapper(index);
    return record ? record->FData : nullptr;
}

bool TSkinCheckListBox::Checked(int index) const {
    return State(index) == cbChecked;
}

void TSkinCheckListBox::SetChecked(int index, bool value) {
    if (Checked(index) == value) {
        return;
    }
    SetState(index, value ? cbChecked : cbUnchecked);
}

TCheckBoxState TSkinCheckListBox::State(int index) const {
    CheckIndex(index);
    const auto* record = Wrapper(index);
    return record ? record->FState : cbUnchecked;
}

void TSkinCheckListBox::SetState(int index, TCheckBoxState value) {
    if (State(index) == value) {
        return;
    }
    EnsureWrapper(index)->FState = value;
    viewport()->update();
}

bool TSkinCheckListBox::ItemEnabled(int index) const {
    if (index < 0 || index >= count()) {
        return false;
    }
    const auto* record = Wrapper(index);
    return !record || !record->FDisabled;
}

void TSkinCheckListBox::SetItemEnabled(int index, bool value) {
    if (ItemEnabled(index) == value) {
        return;
    }
    if (value) {
        CheckIndex(index);
    } else if (index >= count()) {
        return;
    }
    EnsureWrapper(index)->FDisabled = !value;
    viewport()->update();
}

void TSkinCheckListBox::Invalidate() {
    viewport()->update();
}

void TSkinCheckListBox::ToggleItem(int index) {
    if (index < 0 || index >= count() || !ItemEnabled(index)) {
        return;
    }
    const TCheckBoxState current = State(index);
    const TCheckBoxState next = current == cbChecked ? cbUnchecked : cbChecked;
    bool allowed = true;
    if (OnCheckChanging) {
        OnCheckChanging(this, index, next, allowed);
    }
    if (!allowed) {
        return;
    }
    SetState(index, next);
    if (OnClickCheck) {
        OnClickCheck(this);
    }
}

void TSkinCheckListBox::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    QListWidgetItem* row = itemAt(event->position().toPoint());
    if (!row) {
        return;
    }
    if (event->position().x() - visualItemRect(row).left() < kCheckCellWidth) {
        ToggleItem(this->row(row));
    }
}
