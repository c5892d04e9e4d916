/*
 * Implements a list widget whose rows carry check boxes, disabled and header flags and a user
 * pointer, all drawn by the list itself in the active skin's look, or in the platform style when
 * no skin is active. Per-row data lives in a record made lazily in each item's data under a
 * private role; a row without one reads as enabled, not a header, in the default state and with no
 * object. A delegate routes painting to DrawItem and sizes rows from the item height and column
 * count. Mouse and keyboard handlers toggle states and skip disabled rows, and each state change
 * repaints the check cell and is reported to accessibility.
 */
#include "controls/SkinCheckListBox.h"

#include "controls/AccessibleFactory.h"
#include "controls/SkinCheckListBoxAccessible.h"
#include "controls/SkinManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <memory>

namespace qd::controls {

// Weighs about 100 parts caption to 155 parts background over 256: a black caption on white gives
// (0 + 255*155)/256 = 154 per channel, and a white caption on black gives 25500/256 = 99.
QColor FadedCaptionColor(const QColor& caption, const QColor& background) {
    const auto mix = [](int c, int b) { return (c * 100 + b * 155) / 256; };
    return QColor(mix(caption.red(), background.red()), mix(caption.green(), background.green()),
                  mix(caption.blue(), background.blue()));
}

} // namespace qd::controls

namespace {

// The row's record lives in its item's data, shared by nobody else: the item frees it.
constexpr int kWrapperRole = Qt::UserRole + 1;
using TRecordPointer = std::shared_ptr<TSkinCheckListBoxDataWrapper>;
// LISTBOX gives the list's background, frame and caption colours; SELECTION gives the painted look
// of a selected row.
const QString kListSection = QStringLiteral("LISTBOX");
const QString kSelectionSection = QStringLiteral("SELECTION");

// Hands every row to the list, which draws it, and gives every row the list's item height.
class TCheckListDelegate : public QStyledItemDelegate {
public:
    explicit TCheckListDelegate(TSkinCheckListBox* list) : QStyledItemDelegate(list), FList(list) {}

    // The delegate draws nothing itself; the whole row, check cell and header rows included, comes
    // from DrawItem.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const bool focused = option.state.testFlag(QStyle::State_HasFocus);
        FList->DrawItem(*painter, index.row(), option.rect, selected, focused);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int width = FList->viewport()->width();
        // With columns set, the viewport width is split evenly and each share is at least 1 pixel:
        // 300 pixels over 4 columns gives 75. With no columns, a row spans the whole viewport.
        return {FList->Columns() > 0 ? std::max(1, width / FList->Columns()) : width, FList->ItemHeight()};
    }

private:
    TSkinCheckListBox* FList;
};

QString ListIndexMessage(int index) {
    return QStringLiteral("List index out of bounds (%1)").arg(index);
}

} // namespace

using qd::controls::FadedCaptionColor;

TSkinCheckListBox::TSkinCheckListBox(QWidget* parent)
    : QListWidget(parent), FHeaderColor(QApplication::palette().color(QPalette::ToolTipText)),
      FHeaderBackgroundColor(QApplication::palette().color(QPalette::ToolTipBase)), FHeaderFont(font()) {
    // Every construction calls this, but the factory goes in only once.
    qd::controls::InstallAccessibleFactory();
    setItemDelegate(new TCheckListDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Tracking lets mouseMoveEvent follow the pointer without a button held, which the hover ring
    // on check boxes needs.
    setMouseTracking(true);
    setTextElideMode(Qt::ElideNone);
    // Two pixels above the font height and never below 1, so a 13-pixel font gives rows 15 high.
    FItemHeight = std::max(1, fontMetrics().height() + 2);

    // Rows that leave the list (deleted, taken or cleared) take their records with them; only
    // their accessible interfaces are forgotten here.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                qd::controls::ForgetAccessibleRows(this, first, last);
            });
    // A reset is passed on as the range 0 to -1 rather than as a row count.
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { qd::controls::ForgetAccessibleRows(this, 0, -1); });
    connect(TSkinManager::Events(), &TSkinEvents::SkinRefreshed, this, &TSkinCheckListBox::ApplySkin);
    connect(TSkinManager::Events(), &TSkinEvents::SkinRemoved, this, &TSkinCheckListBox::ApplySkin);
    ApplySkin();
}

TSkinCheckListBox::~TSkinCheckListBox() {
    // Cuts every model connection to this list before the base classes tear the model down, so
    // removal or reset signals sent then do not reach the lambdas, which would touch a list
    // already past its own destructor.
    model()->disconnect(this);
}

// --- Skin ---------------------------------------------------------------------------------------

void TSkinCheckListBox::ApplySkin() {
    QPalette pal = palette();
    // With a skin, the base colour comes from LISTBOX and the frame is a plain 1-pixel box that
    // UpdateFrameColor colours. Without one, the application's colours and a sunken styled frame
    // come back.
    if (const TSkinManager* skin = TSkinManager::Active()) {
        pal.setColor(QPalette::Base, skin->SectionBackgroundColor(kListSection));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    } else {
        const QPalette app = QApplication::palette(this);
        pal.setColor(QPalette::Base, app.color(QPalette::Base));
        pal.setColor(QPalette::WindowText, app.color(QPalette::WindowText));
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
    setPalette(pal);
    UpdateFrameColor();
    viewport()->update();
    update();
}

void TSkinCheckListBox::UpdateFrameColor() {
    const TSkinManager* skin = TSkinManager::Active();
    if (!skin) {
        return;
    }
    QPalette pal = palette();
    // A plain frame is drawn in the WindowText colour, so focus switches the border between the
    // skin's highlight and the section's frame colour.
    pal.setColor(QPalette::WindowText,
                 hasFocus() ? skin->HighlightColor(true) : skin->SectionFrameColor(kListSection));
    setPalette(pal);
    update();
}

void TSkinCheckListBox::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    UpdateFrameColor();
}

void TSkinCheckListBox::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    UpdateFrameColor();
}

// The palette's Base role is also the row background; DrawItem fills every row with it.
QColor TSkinCheckListBox::Color() const {
    return palette().color(QPalette::Base);
}

void TSkinCheckListBox::SetColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
    viewport()->update();
}

// In skin mode, this makes unselected captions use the palette's Text colour instead of the
// LISTBOX font colour.
void TSkinCheckListBox::SetCustomFont(bool value) {
    if (FCustomFont != value) {
        FCustomFont = value;
        Invalidate();
    }
}

// --- Records ------------------------------------------------------------------------------------

TSkinCheckListBoxDataWrapper* TSkinCheckListBox::Wrapper(int index) const {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    // A row without a record holds an empty variant, whose value is a null pointer, so nullptr
    // comes back. The pointer stays valid only while the item lives.
    return item(index)->data(kWrapperRole).value<TRecordPointer>().get();
}

// Precondition: index is a valid row, since item(index) is used directly, and each caller here
// checks this first.
TSkinCheckListBoxDataWrapper* TSkinCheckListBox::EnsureWrapper(int index) {
    if (TSkinCheckListBoxDataWrapper* existing = Wrapper(index)) {
        return existing;
    }
    const auto record = std::make_shared<TSkinCheckListBoxDataWrapper>();
    // The slot is private to the list: filling it must not tell the view to repaint the row.
    const QSignalBlocker quiet(model());
    item(index)->setData(kWrapperRole, QVariant::fromValue(record));
    return record.get();
}

int TSkinCheckListBox::WrapperCount() const {
    int records = 0;
    for (int row = 0; row < count(); ++row) {
        records += Wrapper(row) ? 1 : 0;
    }
    return records;
}

void TSkinCheckListBox::NotifyRowState(int index, QAccessible::State changed) {
    qd::controls::NotifyRowStateChanged(this, index, changed);
}

void TSkinCheckListBox::CheckIndex(int index) const {
    if (index < 0 || index >= count()) {
        throw EListError(ListIndexMessage(index).toStdString());
    }
}

// --- Rows ---------------------------------------------------------------------------------------

void TSkinCheckListBox::Clear() {
    clear(); // deletes the rows, and with them their records
}

void TSkinCheckListBox::AddItem(const QString& item, void* object) {
    const int row = count();
    addItem(item);
    // addItem returns nothing, so the row count shows whether the line went in. A null object then
    // creates no record.
    if (count() != row + 1) {
        throw EOutOfResources("Unable to insert a line");
    }
    if (object) {
        EnsureWrapper(row)->FData = object;
    }
}

void* TSkinCheckListBox::ItemObject(int index) const {
    // Only an index at or past the end throws; a negative one finds no record and gives nullptr.
    if (index >= count()) {
        throw EListError(ListIndexMessage(index).toStdString());
    }
    const auto* record = Wrapper(index);
    return record ? record->FData : nullptr;
}

void TSkinCheckListBox::SetItemObject(int index, void* object) {
    CheckIndex(index);
    // An existing record is overwritten even with null; a missing one is made only for a non-null
    // object.
    if (TSkinCheckListBoxDataWrapper* record = Wrapper(index)) {
        record->FData = object;
    } else if (object) {
        EnsureWrapper(index)->FData = object;
    }
}

bool TSkinCheckListBox::Checked(int index) const {
    return State(index) == cbChecked;
}

void TSkinCheckListBox::SetChecked(int index, bool value) {
    // State throws for an index at or past the end. A negative index reads the default state, so
    // it returns here when that already matches, and otherwise reaches CheckIndex, which throws.
    if (Checked(index) == value) {
        return;
    }
    CheckIndex(index);
    const TCheckBoxState before = State(index);
    EnsureWrapper(index)->SetChecked(value);
    InvalidateCheckCell(index);
    QAccessible::State changed;
    changed.checked = true;
    // Checked is always reported. Mixed is reported too when the row was grayed, so grayed to
    // checked reports both.
    changed.checkStateMixed = before == cbGrayed;
    NotifyRowState(index, changed);
}

TCheckBoxState TSkinCheckListBox::State(int index) const {
    if (index >= count()) {
        throw EListError(ListIndexMessage(index).toStdString());
    }
    const auto* record = Wrapper(index);
    return record ? record->FState : TSkinCheckListBoxDataWrapper::GetDefaultState();
}

void TSkinCheckListBox::SetState(int index, TCheckBoxState value) {
    if (State(index) == value) {
        return;
    }
    CheckIndex(index);
    const TCheckBoxState before = State(index);
    EnsureWrapper(index)->FState = value;
    InvalidateCheckCell(index);
    QAccessible::State changed;
    // Each flag is set when either side holds that state: unchecked to grayed reports only mixed,
    // and grayed to checked reports both.
    changed.checked = before == cbChecked || value == cbChecked;
    changed.checkStateMixed = before == cbGrayed || value == cbGrayed;
    NotifyRowState(index, changed);
}

bool TSkinCheckListBox::ItemEnabled(int index) const {
    if (index < 0 || index >= count()) {
        return false;
    }
    const auto* record = Wrapper(index);
    // No record means enabled, which is why the record stores the inverse flag.
    return !record || !record->FDisabled;
}

void TSkinCheckListBox::SetItemEnabled(int index, bool value) {
    if (ItemEnabled(index) == value) {
        return;
    }
    CheckIndex(index); // only a write of true can reach here for a row that does not exist
    EnsureWrapper(index)->FDisabled = !value;
    InvalidateCheckCell(index);
    QAccessible::State changed;
    changed.disabled = true;
    NotifyRowState(index, changed);
}

bool TSkinCheckListBox::Header(int index) const {
    if (index >= count()) {
        throw EListError(ListIndexMessage(index).toStdString());
    }
    const auto* record = Wrapper(index);
    return record && record->FHeader;
}

void TSkinCheckListBox::SetHeader(int index, bool value) {
    if (Header(index) == value) {
        return;
    }
    CheckIndex(index);
    EnsureWrapper(index)->FHeader = value;
    // A header change alters the whole row, not just its check cell, so the full viewport
    // repaints. InvalidateCheckCell would also skip a row that is now a header.
    update();
    Invalidate();
    QAccessible::State changed; // a header row is a heading, not a check box
    changed.checkable = true;
    NotifyRowState(index, changed);
}

void TSkinCheckListBox::Invalidate() {
    viewport()->update();
}

void TSkinCheckListBox::BeginUpdate() {
    // Calls nest. While the count is above zero, InvalidateCheckCell does nothing, and the last
    // EndUpdate repaints the viewport once. An extra EndUpdate at zero is ignored.
    ++FUpdateCount;
}

void TSkinCheckListBox::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        Invalidate();
    }
}

// --- Geometry -----------------------------------------------------------------------------------

void TSkinCheckListBox::SetItemHeight(int height) {
    height = std::max(1, height);
    if (height != FItemHeight) {
        FItemHeight = height;
        // The delegate's sizeHint reads FItemHeight, so the layout is redone for the new height to
        // show.
        doItemsLayout();
        Invalidate();
    }
}

void TSkinCheckListBox::SetColumns(int columns) {
    // Zero means one column with no wrapping. With N columns, rows run top to bottom and wrap into
    // the next column, each column 1/N of the viewport width through sizeHint; resizeEvent relays
    // them out for the same reason.
    columns = std::max(0, columns);
    if (columns == FColumns) {
        return;
    }
    FColumns = columns;
    setFlow(QListView::TopToBottom);
    setWrapping(columns > 0);
    setHorizontalScrollBarPolicy(columns > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    doItemsLayout();
    Invalidate();
}

void TSkinCheckListBox::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    doItemsLayout();
}

int TSkinCheckListBox::CheckCellWidth() const {
    if (const TSkinManager* skin = TSkinManager::Active(); skin && skin->HasSmallCheckBox()) {
        return skin->SmallCheckBoxSize().width() + 2;
    }
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
}

QRect TSkinCheckListBox::CheckCellRect(int index) const {
    if (index < 0 || index >= count()) {
        // An invalid index, such as -1 for no hovered glyph, gives an empty rect, and updating an
        // empty rect repaints nothing.
        return {};
    }
    const QRect row = visualItemRect(item(index));
    const int w = CheckCellWidth();
    // Right to left, the cell sits at the row's right edge: a row 200 wide from 0 with a 16-pixel
    // cell puts it at 184.
    if (layoutDirection() == Qt::RightToLeft) {
        return {row.left() + row.width() - w, row.top(), w, row.height()};
    }
    return {row.left(), row.top(), w, row.height()};
}

int TSkinCheckListBox::RowAt(const QPoint& point) const {
    const QListWidgetItem* row = itemAt(point);
    return row ? this->row(row) : -1;
}

// Precondition: index is valid. Only x is tested. Left to right, any x less than w past the row's
// left edge counts, with no lower limit. Right to left, x must lie strictly inside the cell: with
// the cell at 184 and w 16, x 190 counts and x 184 does not.
bool TSkinCheckListBox::InCheckCell(int index, int x) const {
    const QRect row = visualItemRect(item(index));
    const int w = CheckCellWidth();
    if (layoutDirection() == Qt::RightToLeft) {
        const int xPrime = x - (row.left() + row.width() - w);
        return xPrime > 0 && xPrime < w;
    }
    return x - row.left() < w;
}

// --- Toggling and repainting --------------------------------------------------------------------

void TSkinCheckListBox::ToggleItem(int index) {
    if (index < 0 || index >= count() || !ItemEnabled(index)) {
        return;
    }
    TCheckBoxState next = cbChecked;
    // With grayed allowed, a row cycles unchecked, grayed, checked, unchecked; without it,
    // unchecked and checked alternate.
    switch (State(index)) {
    case cbUnchecked:
        next = FAllowGrayed ? cbGrayed : cbChecked;
        break;
    case cbChecked:
        next = cbUnchecked;
        break;
    case cbGrayed:
        next = cbChecked;
        break;
    }
    bool allowed = true;
    if (OnCheckChanging) {
        OnCheckChanging(this, index, next, allowed);
    }
    // When allowed is false after OnCheckChanging, nothing changes and OnClickCheck is not called.
    if (!allowed) {
        return;
    }
    SetState(index, next);
    if (OnClickCheck) {
        OnClickCheck(this);
    }
}

void TSkinCheckListBox::InvalidateCheckCell(int index) {
    // Header rows draw no check cell. Inside a BeginUpdate batch, EndUpdate repaints instead, and
    // the cell is also skipped while the skin manager is updating this control.
    if (Header(index) || FUpdateCount > 0) {
        return;
    }
    const TSkinManager* skin = TSkinManager::Active();
    if (skin && skin->IsUpdating(this)) {
        return;
    }
    const QRect cell = CheckCellRect(index);
    viewport()->update(cell);
    // update only schedules. When the viewport is visible, repaint draws at once: just the cell
    // with a skin, or the whole viewport without one.
    if (!viewport()->isVisible()) {
        return;
    }
    if (skin) {
        viewport()->repaint(cell);
    } else {
        viewport()->repaint();
    }
}

// --- Mouse --------------------------------------------------------------------------------------

int TSkinCheckListBox::ItemIndex() const {
    // Prefers the current row when it is selected, then the first selected row, else -1. It is
    // also -1 when there is no selection model.
    const QItemSelectionModel* selection = selectionModel();
    if (!selection) {
        return -1;
    }
    if (selection->isSelected(currentIndex())) {
        return currentRow();
    }
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void TSkinCheckListBox::mousePressEvent(QMouseEvent* event) {
    // The toolkit delivers the second press of a double click before the double click itself and
    // marks it; that press belongs to the double click. Two clicks the toolkit does not call a
    // double click (the pointer went away between them, say) are two toggles.
    const bool partOfDoubleClick =
        FSkipNextDoubleClickToggle || event->flags().testFlag(Qt::MouseEventCreatedDoubleClick);
    // Selection is compared before and after the base handling, so OnClick fires only when the
    // selected row changes, for any button.
    const int before = ItemIndex();
    QListWidget::mousePressEvent(event);
    if (ItemIndex() != before && OnClick) {
        OnClick(this);
    }
    // Only a left press on the check cell of an enabled row toggles; a press elsewhere on the row
    // just selects.
    if (event->button() != Qt::LeftButton || partOfDoubleClick) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int index = RowAt(pos);
    if (index < 0 || !ItemEnabled(index)) {
        return;
    }
    if (InCheckCell(index, pos.x())) {
        ToggleItem(index);
    }
}

void TSkinCheckListBox::mouseReleaseEvent(QMouseEvent* event) {
    // A click with Ctrl unselects the selected row when the button comes up.
    const int before = ItemIndex();
    QListWidget::mouseReleaseEvent(event);
    if (ItemIndex() != before && OnClick) {
        OnClick(this);
    }
}

void TSkinCheckListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handling may replay the event as a press; that press only selects.
    FSkipNextDoubleClickToggle = true;
    QListWidget::mouseDoubleClickEvent(event);
    FSkipNextDoubleClickToggle = false;
    // OnDblClick fires on every double click. With FDblClickToggle, a left double click toggles an
    // enabled row anywhere on it, not only on its check cell.
    if (OnDblClick) {
        OnDblClick(this);
    }
    if (event->button() != Qt::LeftButton || !FDblClickToggle) {
        return;
    }
    const int index = RowAt(event->position().toPoint());
    if (index >= 0 && ItemEnabled(index)) {
        ToggleItem(index);
    }
}

void TSkinCheckListBox::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    int under = RowAt(pos);
    // The pointer counts as over a glyph only when InCheckCell agrees and it is also inside
    // CheckCellRect, which bounds the left side and the height.
    if (under >= 0 && (!InCheckCell(under, pos.x()) || !CheckCellRect(under).contains(pos))) {
        under = -1;
    }
    // The old and new cells both repaint so the hover ring moves.
    if (under != FGlyphUnderMouse) {
        const int old = FGlyphUnderMouse;
        FGlyphUnderMouse = under;
        viewport()->update(CheckCellRect(old));
        viewport()->update(CheckCellRect(under));
    }
}

void TSkinCheckListBox::leaveEvent(QEvent* event) {
    QListWidget::leaveEvent(event);
    if (FGlyphUnderMouse != -1) {
        viewport()->update(CheckCellRect(FGlyphUnderMouse));
        FGlyphUnderMouse = -1;
    }
}

// --- Keyboard -----------------------------------------------------------------------------------

void TSkinCheckListBox::NativeKey(QKeyEvent* event) {
    // Applies the mouse's selection test: OnClick fires only when the selected row moved.
    const int before = ItemIndex();
    QListWidget::keyPressEvent(event);
    if (ItemIndex() != before && OnClick) {
        OnClick(this);
    }
}

void TSkinCheckListBox::OrdinaryKey(QKeyEvent* event) {
    // OnKeyDown runs before the base handling. If key is zero afterwards, the event is accepted
    // and goes no further.
    if (OnKeyDown) {
        int key = event->key();
        OnKeyDown(this, key, event->modifiers());
        if (key == 0) {
            event->accept();
            return;
        }
    }
    NativeKey(event);
}

void TSkinCheckListBox::keyPressEvent(QKeyEvent* event) {
    const int last = count() - 1;
    switch (event->key()) {
    case Qt::Key_Space:
        // With no selection, ToggleItem gets -1 and ignores it. Space never reaches OnKeyDown.
        ToggleItem(ItemIndex());
        event->accept();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Home or End onto a disabled first or last row is swallowed, so the selection stays put.
        // Otherwise the key goes through OrdinaryKey.
        if (count() > 0 && !ItemEnabled(event->key() == Qt::Key_Home ? 0 : last)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (selectionMode() != QAbstractItemView::SingleSelection) {
            break;
        }
        const bool up = event->key() == Qt::Key_Up;
        // Finds the nearest enabled row in the key's direction: with rows 2 and 3 disabled, Down
        // from row 1 lands on 4. Down with no selection starts at row 0. If none is found, the
        // base handling takes the key; either way, OnKeyDown is not called.
        int target = -1;
        if (up) {
            for (int i = ItemIndex() - 1; i >= 0 && target < 0; --i) {
                target = ItemEnabled(i) ? i : -1;
            }
        } else {
            for (int i = std::max(0, ItemIndex() + 1); i <= last && target < 0; ++i) {
                target = ItemEnabled(i) ? i : -1;
            }
        }
        if (target < 0) {
            NativeKey(event);
            return;
        }
        event->accept();
        setCurrentRow(target);
        if (OnClick) {
            OnClick(this);
        }
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (FColumns <= 0) {
            NativeKey(event);
            return;
        }
        // Jumps as many rows as fit in the viewport: 160 pixels of 16-pixel rows is 10, so Right
        // from row 3 aims at 13. A disabled target swallows the key; an out-of-range or enabled
        // one goes on to OrdinaryKey.
        const int perColumn = viewport()->height() / FItemHeight;
        const int target = ItemIndex() + (event->key() == Qt::Key_Left ? -perColumn : perColumn);
        if (target >= 0 && target <= last && !ItemEnabled(target)) {
            event->accept();
            return;
        }
        break;
    }
    default:
        break;
    }
    OrdinaryKey(event);
}

// --- Header look --------------------------------------------------------------------------------

void TSkinCheckListBox::SetHeaderColor(const QColor& color) {
    if (color != FHeaderColor) {
        FHeaderColor = color;
        Invalidate();
    }
}

void TSkinCheckListBox::SetHeaderBackgroundColor(const QColor& color) {
    if (color != FHeaderBackgroundColor) {
        FHeaderBackgroundColor = color;
        Invalidate();
    }
}

void TSkinCheckListBox::SetHeaderFont(const QFont& font) {
    FHeaderFontInherite = false;
    if (font != FHeaderFont) {
        FHeaderFont = font;
        Invalidate();
    }
}

void TSkinCheckListBox::SetHeaderFontInherite(bool value) {
    if (value == FHeaderFontInherite) {
        return;
    }
    FHeaderFontInherite = value;
    if (value) {
        // Turning inheritance on copies the control's font at once, and changeEvent keeps it in
        // step afterwards; SetHeaderFont turns it off.
        FHeaderFont = font();
    }
    Invalidate();
}

void TSkinCheckListBox::SetHeaderSkin(const QString& section) {
    // The name is a skin section. DrawHeader paints it only when a skin is active and has that
    // section; otherwise it fills with the header background colour.
    if (section != FHeaderSkin) {
        FHeaderSkin = section;
        Invalidate();
    }
}

void TSkinCheckListBox::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && FHeaderFontInherite) {
        FHeaderFont = font();
        Invalidate();
    }
}

// --- Drawing ------------------------------------------------------------------------------------

void TSkinCheckListBox::DrawItem(QPainter& painter, int index, const QRect& rect, bool selected,
                                 bool focused) const {
    if (index < 0 || index >= count()) {
        return;
    }
    painter.save();
    if (Header(index)) {
        DrawHeader(painter, index, rect);
        painter.restore();
        return;
    }
    const int w = CheckCellWidth();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The caption gets the row minus the check cell and a 2-pixel gap: a 200-wide row from 0 with
    // a 16-pixel cell gives a caption 182 wide from x 18, or from x 0 right to left.
    const QRect caption = rtl ? QRect(rect.left(), rect.top(), rect.width() - w - 2, rect.height())
                              : QRect(rect.left() + w + 2, rect.top(), rect.width() - w - 2, rect.height());
    if (!isEnabled() && TSkinManager::Active()) {
        painter.setOpacity(0.45); // the skin's look of a disabled control
    }
    painter.fillRect(rect, Color());
    DrawCheckCell(painter, index, rect);
    // OnDrawItem replaces only the caption, since the fill and check cell are already drawn. The
    // const_cast is needed because the hook takes a non-const list.
    if (OnDrawItem) {
        OnDrawItem(const_cast<TSkinCheckListBox*>(this), painter, index, caption, selected);
    } else {
        DrawCaption(painter, index, caption, selected, focused);
    }
    painter.restore();
}

void TSkinCheckListBox::DrawCaption(QPainter& painter, int index, const QRect& area, bool selected,
                                    bool focused) const {
    const TSkinManager* skin = TSkinManager::Active();
    const bool disabled = !ItemEnabled(index);
    const bool withSection = skin && selected && skin->HasSection(kSelectionSection);
    QColor background;
    QColor caption;
    // Without a skin, palette highlight colours are used. With a skin, a selected row takes the
    // SELECTION section when the skin has one, else the skin's highlight fill, and an unselected
    // row keeps the list colour.
    if (!skin) {
        background = selected ? palette().color(QPalette::Highlight) : Color();
        caption = selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text);
        painter.fillRect(area, background);
    } else if (selected) {
        if (withSection) {
            skin->PaintSection(painter, kSelectionSection, area);
            background = skin->SectionBackgroundColor(kSelectionSection);
            caption = skin->SectionFontColor(kSelectionSection);
        } else {
            background = Color();
            caption = skin->HighlightTextColor();
            painter.fillRect(area, skin->HighlightColor(hasFocus()));
        }
    } else {
        background = Color();
        caption = FCustomFont ? palette().color(QPalette::Text) : skin->SectionFontColor(kListSection);
    }
    if (disabled) {
        caption = FadedCaptionColor(caption, background);
    }

    QString text = item(index)->text();
    // drawText expands tabs only when asked to, so each tab becomes eight spaces.
    text.replace(QLatin1Char('\t'), QStringLiteral("        "));
    const QRect textArea = area.adjusted(1, 0, -1, 0);
    painter.setFont(font());
    painter.setPen(caption);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.setLayoutDirection(layoutDirection());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::TextSingleLine | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                     text);

    // The focus rectangle is dotted: translucent white on a skin, the caption colour without one.
    // It is left off when the SELECTION section already marks the row.
    if (focused && !withSection) {
        QPen pen(skin ? QColor(255, 255, 255, 110) : caption, 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
}

void TSkinCheckListBox::DrawCheckCell(QPainter& painter, int index, const QRect& rect) const {
    const TSkinManager* skin = TSkinManager::Active();
    const int w = CheckCellWidth();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const bool inactive = !ItemEnabled(index) || !isEnabled();
    const TCheckBoxState state = State(index);
    // The glyph is drawn into an offscreen pixmap filled with the list colour, 1 pixel in and
    // centred vertically, with a translucent rounded ring when the pointer is over an active
    // glyph. The pixmap then goes to the row's left or right edge.
    if (skin && skin->HasSmallCheckBox()) {
        const int cellWidth = w + 2;
        QPixmap cell(cellWidth, rect.height());
        cell.fill(Color());
        {
            QPainter p(&cell);
            const QPixmap glyph = skin->SmallCheckBox(state, inactive);
            p.drawPixmap(1, (rect.height() - glyph.height()) / 2, glyph);
            if (index == FGlyphUnderMouse && !inactive) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(QColor(255, 255, 255, 90), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(1.5, (rect.height() - glyph.height()) / 2 + 0.5, glyph.width() - 1,
                                         glyph.height() - 1),
                                  3, 3);
            }
        }
        const int x = rtl ? rect.left() + rect.width() - cellWidth : rect.left();
        painter.drawPixmap(x, rect.top(), cell);
        return;
    }
    // The style's indicator is centred in the cell with focus and hover stripped, enabled only for
    // an active row of an enabled list, and drawn and clipped 1 pixel inside on every side.
    const QSize glyphSize(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                          style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
    const int cellLeft = rtl ? rect.left() + rect.width() - w : rect.left();
    const QRect glyph(cellLeft + (w - glyphSize.width()) / 2,
                      rect.top() + (rect.height() - glyphSize.height()) / 2, glyphSize.width(),
                      glyphSize.height());
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = glyph.adjusted(1, 1, -1, -1);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.state.setFlag(QStyle::State_Enabled, !inactive);
    option.state |= state == cbChecked  ? QStyle::State_On
                    : state == cbGrayed ? QStyle::State_NoChange
                                        : QStyle::State_Off;
    painter.save();
    painter.setClipRect(glyph.adjusted(1, 1, -1, -1));
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
    painter.restore();
}

void TSkinCheckListBox::DrawHeader(QPainter& painter, int index, const QRect& rect) const {
    const TSkinManager* skin = TSkinManager::Active();
    if (skin && !FHeaderSkin.isEmpty() && skin->HasSection(FHeaderSkin)) {
        skin->PaintSection(painter, FHeaderSkin, rect);
    } else {
        painter.fillRect(rect, FHeaderBackgroundColor);
    }
    painter.setFont(FHeaderFont);
    painter.setPen(FHeaderColor);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.drawText(rect.adjusted(4, 0, -4, 0),
                     Qt::AlignVCenter | Qt::TextSingleLine | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                     item(index)->text());
}
