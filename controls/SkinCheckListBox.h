// SkinCheckListBox: a list whose rows show a check box and a one-line caption. Each row carries an
// object pointer (never owned), a check state, an enabled flag and a header flag. Rows get a
// TSkinCheckListBoxDataWrapper record only when they differ from the defaults; the record belongs
// to its row (it is held in the row's item data), so it lives exactly as long as the row, also
// while the row is out of the list between takeItem and addItem. User toggles (mouse, Space,
// assistive technology) raise OnClickCheck; writes from code never do. ItemIndex is the selected
// row: keyboard focus alone selects nothing, it only places the focus mark. The control draws its
// rows itself, in the skin when one is active and with the style's colours and check box
// otherwise. Assistive technology sees the rows as check boxes (SkinCheckListBoxAccessible).
#pragma once

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QListWidget>
#include <QString>

#include <functional>
#include <stdexcept>

enum TCheckBoxState : unsigned char { cbUnchecked, cbChecked, cbGrayed };

// Raised for a row index at or beyond Count ("List index out of bounds (%d)").
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when the list refuses a new row ("Unable to insert a line").
class EOutOfResources : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-row record, made on demand.
struct TSkinCheckListBoxDataWrapper {
    bool FHeader = false;
    bool FDisabled = false;
    void* FData = nullptr;
    TCheckBoxState FState = cbUnchecked;

    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool value) { FState = value ? cbChecked : cbUnchecked; }
    TCheckBoxState State() const { return FState; }
    bool Disabled() const { return FDisabled; }
    bool Header() const { return FHeader; }
    static TCheckBoxState GetDefaultState() { return cbUnchecked; }
};

namespace qd::controls {

// The colour of a disabled caption: each channel of caption and background mixed as
// (C * 100 + B * 155) div 256.
QColor FadedCaptionColor(const QColor& caption, const QColor& background);

} // namespace qd::controls

class TSkinCheckListBox : public QListWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TCheckChanging =
        std::function<void(QObject* sender, int itemIndex, TCheckBoxState newState, bool& changingAllowed)>;
    // Key handler run by the list's ordinary key handling; setting key to 0 consumes it.
    using TKeyEvent = std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)>;
    // Draws a row's caption area instead of the list (the check-box cell is still the list's).
    using TDrawItemEvent =
        std::function<void(QObject* sender, QPainter& painter, int index, const QRect& rect, bool selected)>;

    explicit TSkinCheckListBox(QWidget* parent = nullptr);
    ~TSkinCheckListBox() override;

    void Clear();
    void AddItem(const QString& item, void* object);
    int Count() const { return count(); }
    // Items.Objects[index]: the object given to AddItem (or SetItemObject), null when none.
    void* ItemObject(int index) const;
    void SetItemObject(int index, void* object);

    bool Checked(int index) const;
    void SetChecked(int index, bool value);
    TCheckBoxState State(int index) const;
    void SetState(int index, TCheckBoxState value);
    bool ItemEnabled(int index) const;
    void SetItemEnabled(int index, bool value);
    bool Header(int index) const;
    void SetHeader(int index, bool value);

    // ItemIndex: the selected row, -1 for none. The current row (where the focus mark is) may
    // differ: giving the list focus puts the mark on a row without selecting it.
    int ItemIndex() const;
    void SetItemIndex(int index) { setCurrentRow(index); }

    // Rows all have this height.
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);
    // Multi-column layout: 0 is a single column.
    int Columns() const { return FColumns; }
    void SetColumns(int columns);
    // The list's own background colour (used without a skin, and for faded captions with one).
    QColor Color() const;
    void SetColor(const QColor& color);

    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool value) { FAllowGrayed = value; }
    bool DblClickToggle() const { return FDblClickToggle; }
    void SetDblClickToggle(bool value) { FDblClickToggle = value; }
    // With a skin, captions use Font.Color (the palette's text colour) only when this is on.
    bool CustomFont() const { return FCustomFont; }
    void SetCustomFont(bool value);

    QColor HeaderColor() const { return FHeaderColor; }
    void SetHeaderColor(const QColor& color);
    QColor HeaderBackgroundColor() const { return FHeaderBackgroundColor; }
    void SetHeaderBackgroundColor(const QColor& color);
    QFont HeaderFont() const { return FHeaderFont; }
    void SetHeaderFont(const QFont& font);
    bool HeaderFontInherite() const { return FHeaderFontInherite; }
    void SetHeaderFontInherite(bool value);
    QString HeaderSkin() const { return FHeaderSkin; }
    void SetHeaderSkin(const QString& section);

    // The row whose check-box cell is under the mouse pointer, -1 for none.
    int GlyphUnderMouse() const { return FGlyphUnderMouse; }

    // The width W of the check-box cell at each row's leading edge.
    int CheckCellWidth() const;
    // The check-box cell of a row, in viewport coordinates.
    QRect CheckCellRect(int index) const;

    // Rows changed between BeginUpdate and EndUpdate do not repaint their check boxes one by one.
    void BeginUpdate();
    void EndUpdate();

    // Marks the whole control for repainting; it is drawn at the next paint.
    void Invalidate();

    // Draws one row (used by the control's item delegate).
    void DrawItem(QPainter& painter, int index, const QRect& rect, bool selected, bool focused) const;

    TNotifyEvent OnClickCheck;
    TCheckChanging OnCheckChanging;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TKeyEvent OnKeyDown;
    TDrawItemEvent OnDrawItem;

    // A user toggle of a row: nothing for a disabled row or one out of range; OnCheckChanging may
    // veto it; otherwise the state moves on and OnClickCheck is raised. The mouse, Space and
    // assistive technology all toggle through it.
    void ToggleItem(int index);

    // The rows that have a record, for tests of on-demand creation.
    int WrapperCount() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TSkinCheckListBoxDataWrapper* Wrapper(int index) const;
    TSkinCheckListBoxDataWrapper* EnsureWrapper(int index);
    void CheckIndex(int index) const;
    void InvalidateCheckCell(int index);
    // Tells assistive technology that a row's states in changed are different now.
    void NotifyRowState(int index, QAccessible::State changed);
    int RowAt(const QPoint& point) const;
    bool InCheckCell(int index, int x) const;
    void OrdinaryKey(QKeyEvent* event);
    void NativeKey(QKeyEvent* event);
    void ApplySkin();
    // The frame shows whether the list has the keyboard focus.
    void UpdateFrameColor();
    void DrawCaption(QPainter& painter, int index, const QRect& area, bool selected, bool focused) const;
    void DrawCheckCell(QPainter& painter, int index, const QRect& rect) const;
    void DrawHeader(QPainter& painter, int index, const QRect& rect) const;

    QColor FHeaderColor;
    QColor FHeaderBackgroundColor;
    QFont FHeaderFont;
    bool FAllowGrayed = false;
    QString FHeaderSkin;
    bool FDblClickToggle = true;
    int FGlyphUnderMouse = -1;
    bool FHeaderFontInherite = true;
    bool FCustomFont = false;
    int FItemHeight = 17;
    int FColumns = 0;
    int FUpdateCount = 0;
    bool FSkipNextDoubleClickToggle = false;
};
