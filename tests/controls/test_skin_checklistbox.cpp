// Behaviour and pixels of the check list box on the offscreen platform: records made on demand,
// the list errors, the toggle rule, the mouse and keyboard rules, the repaint rule of state
// writes and the faded captions of disabled rows.
#include "controls/SkinCheckListBox.h"
#include "controls/SkinManager.h"

#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include <memory>

using qd::controls::FadedCaptionColor;

namespace {

// Records the rectangles a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // The filter is installed at construction, so only paints asked for after that point are
    // recorded. The fixture flushes pending paints before a recorder is made for the same reason.
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QList<QRect> rects;

protected:
    // Returns false so each paint still reaches the widget and the recorder only observes. The
    // rectangle kept is the event's own rect, the region asked to be repainted, not the widget's
    // whole area.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            rects << static_cast<QPaintEvent*>(event)->rect();
        }
        return false;
    }
};

// A shown window with the build list as on the list page: 444 x 184, rows 30 high.
struct Fixture {
    QWidget window;
    // Parented to the window, so it is destroyed with the window and is never deleted on its own.
    TSkinCheckListBox* list;
    // Each counter is raised by one of the handlers wired in the constructor. Tests read them
    // after an action, and reset them where setup steps could already have raised an event.
    int clickChecks = 0, clicks = 0, dblClicks = 0, keyDowns = 0;

    // Five rows by default. With rows 30 high, five rows end at y = 150, well above the bottom of
    // the viewport, which leftAndRightInColumns shows holds six rows.
    explicit Fixture(int rows = 5) : list(new TSkinCheckListBox(&window)) {
        window.resize(520, 320);
        list->setGeometry(32, 63, 444, 184);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        list->setFont(font);
        list->SetItemHeight(30);
        for (int i = 0; i < rows; ++i) {
            // Each row is added with a null object. By recordsAreMadeOnDemand, such a row gets no
            // record until a non-default value is written.
            list->AddItem(QStringLiteral("Quendrel x64 V 9.0.3.%1").arg(120 + i), nullptr);
        }
        list->OnClickCheck = [this](QObject*) { ++clickChecks; };
        list->OnClick = [this](QObject*) { ++clicks; };
        list->OnDblClick = [this](QObject*) { ++dblClicks; };
        list->OnKeyDown = [this](QObject*, int&, Qt::KeyboardModifiers) { ++keyDowns; };
        // The window must be shown and active before keyClick, because key events only reach a
        // widget in the active window.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        // Delivers the paints queued by showing and focusing, so a PaintRecorder made afterwards
        // sees only the paints caused by the call under test.
        QCoreApplication::processEvents(); // paints pending from showing and focusing
    }

    // CellPoint is the centre of the check-box cell. CaptionPoint is the centre of the whole
    // 444-wide row, which lies well past the 18-pixel cell and so always hits the caption.
    QPoint CellPoint(int row) const { return list->CheckCellRect(row).center(); }
    QPoint CaptionPoint(int row) const { return list->visualItemRect(list->item(row)).center(); }
    void Click(const QPoint& at) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at); }
    // A full click comes first because mouseDClick alone sends only the double-click event. The
    // pair mirrors what the window system delivers: press, release, then the second press marked
    // as a double click.
    void DoubleClick(const QPoint& at) {
        Click(at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    void Key(Qt::Key key) { QTest::keyClick(list, key); }
};

// Returns the message of a thrown EListError, or an empty string when the action throws nothing.
// Any other exception type propagates and fails the test.
QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EListError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestSkinCheckListBox : public QObject {
    Q_OBJECT

private slots:
    void recordsAreMadeOnDemand() {
        TSkinCheckListBox list;
        // Clear on an empty list must not fail.
        list.Clear(); // on an empty list: nothing
        int a = 1, b = 2;
        list.AddItem(QStringLiteral("plain"), nullptr);
        list.AddItem(QStringLiteral("with object"), &a);
        QCOMPARE(list.Count(), 2);
        // Only the second row holds a non-default value, its object, so two rows give one record.
        QCOMPARE(list.WrapperCount(), 1);
        QCOMPARE(list.ItemObject(0), nullptr);
        QCOMPARE(list.ItemObject(1), static_cast<void*>(&a));
        QVERIFY(!list.Checked(0) && list.ItemEnabled(0) && !list.Header(0));
        QCOMPARE(list.State(0), cbUnchecked);
        QCOMPARE(list.WrapperCount(), 1); // reads make no record
        list.SetChecked(0, false);
        list.SetItemEnabled(0, true);
        list.SetItemObject(0, nullptr);
        QCOMPARE(list.WrapperCount(), 1); // writes of the default make none either
        list.SetChecked(0, true);
        // The first non-default write on row 0 makes its record, so the count goes from 1 to 2.
        QCOMPARE(list.WrapperCount(), 2);
        list.SetItemObject(1, &b);
        QCOMPARE(list.ItemObject(1), static_cast<void*>(&b));
        // Replacing the object of a row that already has a record reuses that record, and the
        // count stays 2.
        QCOMPARE(list.WrapperCount(), 2);

        // After the delete, the former row 1 becomes row 0, which is why its object is now read at
        // index 0.
        delete list.takeItem(0); // a deleted row's record goes with it
        QCOMPARE(list.WrapperCount(), 1);
        QCOMPARE(list.ItemObject(0), static_cast<void*>(&b));
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.WrapperCount(), 0);
    }

    // A grayed row reads as unchecked. So SetChecked(0, false) matches the value read and leaves
    // cbGrayed in place, while SetChecked(0, true) moves the row to cbChecked.
    void grayedRowsReadUnchecked() {
        TSkinCheckListBox list;
        list.AddItem(QStringLiteral("row"), nullptr);
        list.SetState(0, cbGrayed);
        QVERIFY(!list.Checked(0));
        list.SetChecked(0, false);
        QCOMPARE(list.State(0), cbGrayed);
        list.SetChecked(0, true);
        QCOMPARE(list.State(0), cbChecked);
    }

    void listErrors() {
        TSkinCheckListBox list;
        list.AddItem(QStringLiteral("a"), nullptr);
        list.AddItem(QStringLiteral("b"), nullptr);
        // The message carries the offending index: with two rows, index 2 is the first one past
        // the end.
        const QString beyond = QStringLiteral("List index out of bounds (2)");
        QCOMPARE(ErrorOf([&] { list.Checked(2); }), beyond);
        QCOMPARE(ErrorOf([&] { list.SetChecked(2, true); }), beyond);
        QCOMPARE(ErrorOf([&] { list.State(2); }), beyond);
        QCOMPARE(ErrorOf([&] { list.SetState(2, cbGrayed); }), beyond);
        QCOMPARE(ErrorOf([&] { list.Header(2); }), beyond);
        QCOMPARE(ErrorOf([&] { list.SetHeader(2, true); }), beyond);
        QCOMPARE(ErrorOf([&] { list.ItemObject(2); }), beyond);
        QCOMPARE(ErrorOf([&] { list.SetItemEnabled(2, true); }), beyond);
        // Disabling a row past the end is accepted without an error, and that row then reads as
        // disabled.
        QCOMPARE(ErrorOf([&] { list.SetItemEnabled(2, false); }), QString());
        QVERIFY(!list.ItemEnabled(2));
        // Negative reads give the values of a row without a record; negative writes are refused.
        QVERIFY(!list.Checked(-1) && !list.ItemEnabled(-1) && list.ItemObject(-1) == nullptr);
        QCOMPARE(ErrorOf([&] { list.SetChecked(-1, true); }),
                 QStringLiteral("List index out of bounds (-1)"));
        // None of the calls above, the refused, failed or out-of-range ones, left a record behind.
        QCOMPARE(list.WrapperCount(), 0);
    }

    // Each list holds the states read after successive Space presses on a row that starts
    // unchecked. Without grayed: checked, unchecked, checked. With grayed: grayed, checked,
    // unchecked, grayed.
    void toggleCycle_data() {
        QTest::addColumn<bool>("allowGrayed");
        QTest::addColumn<QList<int>>("states");
        QTest::newRow("two states") << false << QList<int>{cbChecked, cbUnchecked, cbChecked};
        QTest::newRow("three states") << true << QList<int>{cbGrayed, cbChecked, cbUnchecked, cbGrayed};
    }
    void toggleCycle() {
        QFETCH(bool, allowGrayed);
        QFETCH(QList<int>, states);
        Fixture f;
        f.list->SetAllowGrayed(allowGrayed);
        // Row 1 is selected so Space has a row to toggle; focusAloneSelectsNothing shows Space
        // does nothing without a selection.
        f.list->SetItemIndex(1);
        for (int i = 0; i < states.size(); ++i) {
            f.Key(Qt::Key_Space);
            QCOMPARE(int(f.list->State(1)), states[i]);
            QCOMPARE(f.clickChecks, i + 1);
        }
        // Every press raised OnClickCheck, yet none reached OnKeyDown.
        QCOMPARE(f.keyDowns, 0); // Space is consumed
    }

    void checkChangingCanVeto() {
        Fixture f;
        QList<QPair<int, int>> asked;
        bool allow = false;
        // The handler is given the proposed new state, not the current one. Because the first
        // answer is a veto, the second click again proposes cbChecked for row 2.
        f.list->OnCheckChanging = [&](QObject* sender, int index, TCheckBoxState state, bool& allowed) {
            QCOMPARE(sender, f.list);
            asked << qMakePair(index, int(state));
            allowed = allow;
        };
        f.Click(f.CellPoint(2));
        // A veto leaves the state as it was and suppresses OnClickCheck.
        QCOMPARE(f.list->State(2), cbUnchecked);
        QCOMPARE(f.clickChecks, 0);
        allow = true;
        f.Click(f.CellPoint(2));
        QCOMPARE(f.list->State(2), cbChecked);
        QCOMPARE(f.clickChecks, 1);
        QCOMPARE(asked, (QList<QPair<int, int>>{{2, cbChecked}, {2, cbChecked}}));
    }

    // State, check and enabled writes from code go straight through: neither OnCheckChanging nor
    // OnClickCheck is raised.
    void writesFromCodeRaiseNothing() {
        Fixture f;
        int asked = 0;
        f.list->OnCheckChanging = [&](QObject*, int, TCheckBoxState, bool&) { ++asked; };
        f.list->SetChecked(0, true);
        f.list->SetState(1, cbGrayed);
        f.list->SetItemEnabled(2, false);
        QCOMPARE(asked, 0);
        QCOMPARE(f.clickChecks, 0);
    }

    void mousePressRules() {
        Fixture f;
        f.list->SetItemEnabled(3, false);
        f.Click(f.CaptionPoint(1)); // the caption only selects
        QCOMPARE(f.list->ItemIndex(), 1);
        QCOMPARE(f.list->State(1), cbUnchecked);
        // A caption press selects the row and raises OnClick once, without toggling it.
        QCOMPARE(f.clicks, 1);
        f.Click(f.CellPoint(1)); // the check-box cell toggles
        QCOMPARE(f.list->State(1), cbChecked);
        QCOMPARE(f.clickChecks, 1);
        // The cell spans x = 0 to CheckCellWidth() - 1, so x = CheckCellWidth() is the first pixel
        // outside it and must not toggle.
        f.Click(QPoint(f.list->CheckCellWidth(), f.CellPoint(1).y())); // just past the cell
        QCOMPARE(f.list->State(1), cbChecked);
        // On a disabled row a press on the cell still selects the row, but the check state and
        // OnClickCheck count stay unchanged.
        f.Click(f.CellPoint(3)); // a disabled row is selected, not toggled
        QCOMPARE(f.list->ItemIndex(), 3);
        QCOMPARE(f.list->State(3), cbUnchecked);
        QCOMPARE(f.clickChecks, 1);
        // Two pixels above the viewport's bottom edge lies past the last row (rows end at y =
        // 150), so no row is hit and nothing toggles.
        f.Click(QPoint(5, f.list->viewport()->height() - 2)); // below the last row: no row
        QCOMPARE(f.clickChecks, 1);
        QCOMPARE(f.list->State(4), cbUnchecked);
    }

    // In right-to-left layout the cell moves to the right edge: x = 5 is caption and only width -
    // 5 toggles. The cell's right edge is then the viewport's last column, width - 1.
    void rightToLeftCell() {
        Fixture f;
        f.list->setLayoutDirection(Qt::RightToLeft);
        const int width = f.list->viewport()->width();
        const int y = f.CellPoint(0).y();
        f.Click(QPoint(5, y));
        QCOMPARE(f.list->State(0), cbUnchecked);
        f.Click(QPoint(width - 5, y));
        QCOMPARE(f.list->State(0), cbChecked);
        QCOMPARE(f.list->CheckCellRect(0).right(), width - 1);
    }

    // Traced cases. On the caption with double-click toggling, the first click only selects and
    // the double click toggles once. On the cell, the press toggles and the double click toggles
    // back, giving two toggles and unchecked. Without double-click toggling only the press on the
    // cell toggles. A disabled row never toggles.
    void doubleClicks_data() {
        QTest::addColumn<bool>("onCell");
        QTest::addColumn<bool>("dblClickToggle");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("clickChecks");
        QTest::newRow("caption toggles once") << false << true << true << int(cbChecked) << 1;
        QTest::newRow("caption, no double-click toggle") << false << false << true << int(cbUnchecked) << 0;
        QTest::newRow("cell toggles twice") << true << true << true << int(cbUnchecked) << 2;
        QTest::newRow("cell, no double-click toggle") << true << false << true << int(cbChecked) << 1;
        QTest::newRow("disabled row") << true << true << false << int(cbUnchecked) << 0;
    }
    void doubleClicks() {
        QFETCH(bool, onCell);
        QFETCH(bool, dblClickToggle);
        QFETCH(bool, enabled);
        Fixture f;
        f.list->SetDblClickToggle(dblClickToggle);
        f.list->SetItemEnabled(2, enabled);
        f.DoubleClick(onCell ? f.CellPoint(2) : f.CaptionPoint(2));
        QTEST(int(f.list->State(2)), "state");
        QTEST(f.clickChecks, "clickChecks");
        // OnDblClick is raised and the row selected in every case, disabled row included.
        QCOMPARE(f.dblClicks, 1);
        QCOMPARE(f.list->ItemIndex(), 2);
    }

    void toolkitClickSequences_data() {
        // Window-system input as the platform delivers it; the toolkit alone decides which second
        // press makes a double click. Only that one is folded into the double click.
        QTest::addColumn<bool>("onCell");
        // Moving out of the list and back between the clicks keeps the toolkit from pairing the
        // two presses, so the data expects no double click then.
        QTest::addColumn<bool>("awayBetween"); // the pointer leaves the list and comes back between
        QTest::addColumn<int>("toggles");
        QTest::addColumn<int>("dblClicks");
        QTest::newRow("double click on the cell: press and double click toggle") << true << false << 2 << 1;
        QTest::newRow("double click on the caption: the double click toggles") << false << false << 1 << 1;
        QTest::newRow("two clicks on the cell, away between: two toggles") << true << true << 2 << 0;
        QTest::newRow("two clicks on the caption, away between: none") << false << true << 0 << 0;
    }
    void toolkitClickSequences() {
        QFETCH(bool, onCell);
        QFETCH(bool, awayBetween);
        Fixture f;
        // Events are injected at the window through qt_handleMouseEvent, so the toolkit's own
        // double-click detection runs, unlike QTest's widget-level helpers.
        QWindow* window = f.window.windowHandle();
        QVERIFY(window);
        const QPoint at = f.list->viewport()->mapTo(&f.window, onCell ? f.CellPoint(1) : f.CaptionPoint(1));
        const QPoint away(f.window.width() - 4, f.window.height() - 4); // outside the list
        // Both clicks well within the double-click time and at the same point.
        int time = QTest::lastMouseTimestamp + 10000;
        const auto send = [&](const QPoint& pos, QEvent::Type type, Qt::MouseButtons buttons) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            qt_handleMouseEvent(window, pos, window->mapToGlobal(pos), buttons, button, type, Qt::NoModifier,
                                time);
            // 30 ms between events keeps both clicks well inside the double-click interval.
            time += 30;
            // Each event is delivered before the next is made, as the platform would deliver them.
            QCoreApplication::processEvents();
        };
        const auto click = [&] {
            send(at, QEvent::MouseButtonPress, Qt::LeftButton);
            send(at, QEvent::MouseButtonRelease, Qt::NoButton);
        };
        send(at, QEvent::MouseMove, Qt::NoButton);
        click();
        if (awayBetween) {
            send(away, QEvent::MouseMove, Qt::NoButton);
            send(at, QEvent::MouseMove, Qt::NoButton);
        }
        click();
        // Moves QTest's timestamp past the injected events so later QTest clicks are not paired
        // with these.
        QTest::lastMouseTimestamp = time + 10000; // later clicks of other tests start afresh
        QTEST(f.clickChecks, "toggles");
        QTEST(f.dblClicks, "dblClicks");
        // Each toggle flips between two states, so an odd count means checked: two toggles return
        // to unchecked, one leaves it checked.
        QCOMPARE(f.list->State(1), f.clickChecks % 2 == 1 ? cbChecked : cbUnchecked);
    }

    void secondPressWithoutTheToolkitsMarkToggles() {
        // Two presses 50 ms and 0 px apart that the toolkit did not mark as a double click are
        // two clicks: the list makes no guess of its own.
        Fixture f;
        QWidget* viewport = f.list->viewport();
        const QPoint at = f.CellPoint(1);
        ulong time = 100000;
        const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            // A QMouseEvent sent straight to the viewport never passes the toolkit's double-click
            // detection, so the second press arrives as a plain press.
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            event.setTimestamp(time += 50);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        // Both presses toggle, so the row ends back at unchecked.
        QCOMPARE(f.clickChecks, 2);
        QCOMPARE(f.list->State(1), cbUnchecked);
    }

    void focusAloneSelectsNothing() {
        // Tab into the list: the focus mark goes to the first row, but no row is selected, so
        // Space toggles nothing and Down selects the first row.
        Fixture f;
        auto* before = new QPushButton(QStringLiteral("before"), &f.window);
        before->show();
        QWidget::setTabOrder(before, f.list);
        // Clears the selection before focus moves, so the focus mark can land on a row that is not
        // selected.
        f.list->SetItemIndex(-1);
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        // Setup can raise OnClick, so the count restarts here and only Down and the Ctrl click are
        // counted.
        f.clicks = 0;
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(f.list->hasFocus());
        QCOMPARE(f.list->ItemIndex(), -1);
        // currentRow is where the focus mark sits, while ItemIndex is the selection; after tabbing
        // in the two differ.
        QCOMPARE(f.list->currentRow(), 0); // where the focus mark is
        f.Key(Qt::Key_Space);
        QCOMPARE(f.list->State(0), cbUnchecked);
        QCOMPARE(f.clickChecks, 0);
        // Down from no selection selects row 0 and raises OnClick once.
        f.Key(Qt::Key_Down);
        QCOMPARE(f.list->ItemIndex(), 0);
        QCOMPARE(f.clicks, 1);
        f.Key(Qt::Key_Space);
        QCOMPARE(f.list->State(0), cbChecked);
        QCOMPARE(f.clickChecks, 1);
        // A click with Ctrl on the selected row unselects it; the current row stays.
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, Qt::ControlModifier, f.CaptionPoint(0));
        QCOMPARE(f.list->ItemIndex(), -1);
        QCOMPARE(f.clicks, 2);
    }

    void aTakenRowKeepsItsRecord() {
        // A row taken out and put back keeps its state and object; its record lives as long as
        // the row and is freed with it (the sanitizers check both).
        TSkinCheckListBox list;
        int a = 1, b = 2;
        list.AddItem(QStringLiteral("first"), &a);
        list.AddItem(QStringLiteral("second"), &b);
        list.AddItem(QStringLiteral("third"), nullptr);
        list.SetChecked(1, true);
        list.SetItemEnabled(2, false);
        QListWidgetItem* taken = list.takeItem(1);
        QCOMPARE(list.Count(), 2);
        // Each of the three rows held a non-default value (an object, a check with an object, a
        // disabled flag), so there were three records. The taken row's record is no longer counted
        // while the row is out of the list.
        QCOMPARE(list.WrapperCount(), 2);
        // The former row 2 has moved up to index 1 and is still disabled.
        QVERIFY(!list.ItemEnabled(1));
        // addItem is the plain list call, not AddItem; the row comes back with its own record and
        // sits at the end, index 2.
        list.addItem(taken);
        QCOMPARE(list.ItemObject(2), static_cast<void*>(&b));
        QVERIFY(list.Checked(2));
        QVERIFY(list.ItemEnabled(2));
        QCOMPARE(list.WrapperCount(), 3);
        list.insertItem(0, list.takeItem(2)); // and elsewhere
        QCOMPARE(list.ItemObject(0), static_cast<void*>(&b));
        list.SetChecked(0, false);
        QCOMPARE(list.State(0), cbUnchecked);
        // Deleting the taken row frees its record, so two records remain.
        delete list.takeItem(0);
        QCOMPARE(list.WrapperCount(), 2);
        QCOMPARE(list.ItemObject(0), static_cast<void*>(&a));
        // The row "third" is held outside the list. Clear then drops the count to 0 while that
        // row's record lives on with it.
        std::unique_ptr<QListWidgetItem> kept(list.takeItem(1)); // outlives the list's clearing
        list.Clear();
        QCOMPARE(list.WrapperCount(), 0);
        list.addItem(kept.release());
        // Put back after the clear, the row is still disabled.
        QVERIFY(!list.ItemEnabled(0));
    }

    // Each row gives the selection before the key, the rows disabled, the key, the selection
    // expected after it, and how often OnKeyDown and OnClick are raised. A move the list makes
    // itself consumes the key. In "Down skips disabled rows", row 0 with rows 1 and 2 disabled
    // lands on 3, with no OnKeyDown and one OnClick.
    void keyboard_data() {
        QTest::addColumn<int>("start"); // ItemIndex before the key
        QTest::addColumn<QList<int>>("disabled");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("keyDowns"); // OnKeyDown raised
        QTest::addColumn<int>("clicks");
        const QList<int> none;
        QTest::newRow("Home, row 0 disabled") << 2 << QList<int>{0} << int(Qt::Key_Home) << 2 << 0 << 0;
        QTest::newRow("Home") << 2 << none << int(Qt::Key_Home) << 0 << 1 << 1;
        QTest::newRow("End, last disabled") << 1 << QList<int>{4} << int(Qt::Key_End) << 1 << 0 << 0;
        QTest::newRow("End") << 1 << none << int(Qt::Key_End) << 4 << 1 << 1;
        QTest::newRow("Down skips disabled rows")
            << 0 << QList<int>{1, 2} << int(Qt::Key_Down) << 3 << 0 << 1;
        // With every row below disabled, Down takes the ordinary one-row step and lands on
        // disabled row 1.
        QTest::newRow("Down, none enabled below: one native step")
            << 0 << QList<int>{1, 2, 3, 4} << int(Qt::Key_Down) << 1 << 0 << 1;
        QTest::newRow("Down without a selection") << -1 << QList<int>{0} << int(Qt::Key_Down) << 1 << 0 << 1;
        QTest::newRow("Up skips disabled rows") << 4 << QList<int>{2, 3} << int(Qt::Key_Up) << 1 << 0 << 1;
        QTest::newRow("Up, none enabled above: one native step")
            << 2 << QList<int>{0, 1} << int(Qt::Key_Up) << 1 << 0 << 1;
        QTest::newRow("Left, single column: native") << 2 << none << int(Qt::Key_Left) << 2 << 0 << 0;
        QTest::newRow("other keys: ordinary") << 2 << none << int(Qt::Key_A) << 2 << 1 << 0;
    }
    void keyboard() {
        QFETCH(int, start);
        QFETCH(QList<int>, disabled);
        QFETCH(int, key);
        Fixture f;
        f.list->SetItemIndex(start);
        for (int row : disabled) {
            f.list->SetItemEnabled(row, false);
        }
        // SetItemIndex and SetItemEnabled above may raise OnClick, so only the key's effect is
        // counted.
        f.clicks = 0;
        f.Key(Qt::Key(key));
        QTEST(f.list->ItemIndex(), "target");
        QTEST(f.keyDowns, "keyDowns");
        QTEST(f.clicks, "clicks");
        for (int row = 0; row < f.list->Count(); ++row) {
            QCOMPARE(f.list->State(row), cbUnchecked); // moving never toggles
        }
    }

    void leftAndRightInColumns() {
        Fixture f(14);
        f.list->SetColumns(2);
        // A 30-pixel row height gives six rows in the viewport's height, so the second column
        // starts at row 6.
        const int perColumn = f.list->viewport()->height() / f.list->ItemHeight();
        QCOMPARE(perColumn, 6);
        // Row 7 is right of row 1.
        f.list->SetItemEnabled(1 + perColumn, false);
        f.list->SetItemIndex(1);
        f.Key(Qt::Key_Right); // the row to the right is disabled: consumed
        QCOMPARE(f.list->ItemIndex(), 1);
        QCOMPARE(f.keyDowns, 0);
        f.list->SetItemIndex(2);
        // Row 8, right of row 2, is enabled, so the key goes through ordinary handling and reaches
        // OnKeyDown.
        f.Key(Qt::Key_Right); // enabled: ordinary handling
        QCOMPARE(f.keyDowns, 1);
        // Row 0 is left of row 6; with it disabled, Left from row 6 is consumed and nothing moves.
        f.list->SetItemEnabled(0, false);
        f.list->SetItemIndex(perColumn);
        f.keyDowns = 0;
        f.Key(Qt::Key_Left);
        QCOMPARE(f.list->ItemIndex(), perColumn);
        QCOMPARE(f.keyDowns, 0);
    }

    // Space with no current row, and Space on a disabled selected row, both do nothing. Neither
    // raises OnClickCheck, and neither is passed to OnKeyDown.
    void spaceOnNothingOrDisabled() {
        Fixture f;
        f.list->setCurrentRow(-1);
        f.Key(Qt::Key_Space);
        f.list->SetItemEnabled(1, false);
        f.list->SetItemIndex(1);
        f.Key(Qt::Key_Space);
        QCOMPARE(f.list->State(1), cbUnchecked);
        QCOMPARE(f.clickChecks, 0);
        QCOMPARE(f.keyDowns, 0);
    }

    void onKeyDownCanConsume() {
        Fixture f;
        f.list->SetItemIndex(2);
        // Zeroing the key in OnKeyDown stops the list's own handling, so Home does not move the
        // selection.
        f.list->OnKeyDown = [](QObject*, int& key, Qt::KeyboardModifiers) { key = 0; };
        f.Key(Qt::Key_Home);
        QCOMPARE(f.list->ItemIndex(), 2);
    }

    void stateWriteRepaintsOnlyTheCheckCell() {
        // A TSkinManager exists here; stateWriteWithoutSkinRepaintsTheList shows the whole
        // viewport repainting when none does.
        TSkinManager skin;
        Fixture f;
        PaintRecorder recorder(f.list->viewport());
        f.list->SetChecked(1, true);
        // The paint is recorded without running the event loop, so the repaint happens inside
        // SetChecked.
        QCOMPARE(recorder.rects, QList<QRect>{f.list->CheckCellRect(1)}); // painted before returning
        QCOMPARE(f.list->CheckCellRect(1).width(), 18);
        recorder.rects.clear();
        // Writing the value already held repaints nothing; disabling row 2 then repaints only its
        // cell.
        f.list->SetChecked(1, true); // unchanged: nothing
        f.list->SetItemEnabled(2, false);
        QCOMPARE(recorder.rects, QList<QRect>{f.list->CheckCellRect(2)});
        recorder.rects.clear();

        // Inside BeginUpdate the write takes effect but nothing is painted.
        f.list->BeginUpdate();
        f.list->SetChecked(3, true);
        QVERIFY(recorder.rects.isEmpty());
        f.list->EndUpdate();
        // Updating held by the skin manager also suppresses painting. After EndUpdating a repaint
        // comes later, so QTRY waits for it.
        skin.BeginUpdating(f.list);
        f.list->SetChecked(4, true);
        QVERIFY(recorder.rects.isEmpty());
        QVERIFY(f.list->Checked(4));
        skin.EndUpdating(f.list);
        QTRY_VERIFY(!recorder.rects.isEmpty());

        // Row 0 becomes a header, so its later check write has no cell to repaint.
        f.list->SetHeader(0, true); // header rows have no check-box cell to repaint
        recorder.rects.clear();
        f.list->SetChecked(0, true);
        QVERIFY(recorder.rects.isEmpty());
    }

    void stateWriteWithoutSkinRepaintsTheList() {
        Fixture f;
        PaintRecorder recorder(f.list->viewport());
        f.list->SetState(1, cbGrayed);
        // With no skin manager the write repaints the whole viewport at once.
        QCOMPARE(recorder.rects, QList<QRect>{f.list->viewport()->rect()});
    }

    void glyphUnderMouse() {
        Fixture f;
        // -1 means the pointer is over no check-box cell.
        QCOMPARE(f.list->GlyphUnderMouse(), -1);
        const auto move = [&](const QPoint& at) {
            QMouseEvent event(QEvent::MouseMove, at, f.list->viewport()->mapToGlobal(at), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(f.list->viewport(), &event);
        };
        move(f.CellPoint(2));
        QCOMPARE(f.list->GlyphUnderMouse(), 2);
        // Over the caption of the same row the value returns to -1.
        move(f.CaptionPoint(2));
        QCOMPARE(f.list->GlyphUnderMouse(), -1);
        move(f.CellPoint(0));
        QCOMPARE(f.list->GlyphUnderMouse(), 0);
        // Leave is sent to the list itself, not its viewport, and clears the value.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.list, &leave);
        QCOMPARE(f.list->GlyphUnderMouse(), -1);
    }

    void headerLook() {
        Fixture f;
        // By default the header font follows the list font, so a 20-pixel list font gives a
        // 20-pixel header font.
        QVERIFY(f.list->HeaderFontInherite());
        QFont bigger = f.list->font();
        bigger.setPixelSize(20);
        f.list->setFont(bigger);
        QCOMPARE(f.list->HeaderFont().pixelSize(), 20);
        QFont bold = bigger;
        bold.setBold(true);
        // Setting a header font switches the following off.
        f.list->SetHeaderFont(bold);
        QVERIFY(!f.list->HeaderFontInherite());
        f.list->setFont(f.list->font()); // no longer copied
        bigger.setPixelSize(12);
        f.list->setFont(bigger);
        QVERIFY(f.list->HeaderFont().bold());
        // Switching it back on copies the current list font at once, so the header font becomes 12
        // pixels.
        f.list->SetHeaderFontInherite(true);
        QCOMPARE(f.list->HeaderFont().pixelSize(), 12);

        f.list->SetHeaderColor(Qt::yellow);
        f.list->SetHeaderBackgroundColor(QColor(10, 20, 30));
        f.list->SetHeader(1, true);
        const QImage image = f.list->viewport()->grab().toImage();
        const QRect row = f.list->visualItemRect(f.list->item(1));
        // Two pixels in from the left edge, where a check-box cell would sit, is header
        // background: header rows draw no check box.
        QCOMPARE(QColor(image.pixel(row.left() + 2, row.center().y())), QColor(10, 20, 30)); // no check box
        QCOMPARE(QColor(image.pixel(row.right() - 2, row.top() + 1)), QColor(10, 20, 30));
    }

    void onDrawItemDrawsTheCaptionArea() {
        Fixture f(2);
        QList<QRect> areas;
        f.list->OnDrawItem = [&](QObject*, QPainter& painter, int, const QRect& rect, bool) {
            areas << rect;
            painter.fillRect(rect, Qt::magenta);
        };
        const QImage image = f.list->viewport()->grab().toImage();
        QVERIFY(!areas.isEmpty());
        const QRect row = f.list->visualItemRect(f.list->item(0));
        // The caption area OnDrawItem receives starts 2 pixels past the check-box cell.
        QCOMPARE(areas.first().left(), row.left() + f.list->CheckCellWidth() + 2);
        QCOMPARE(QColor(image.pixel(row.center())), QColor(Qt::magenta));
        // The handler paints only the caption area, so the cell keeps its own look.
        QVERIFY(QColor(image.pixel(f.CellPoint(0))) != QColor(Qt::magenta));
    }

    // --- Pixels ---------------------------------------------------------------------------------

    void fadedCaptionMix() {
        // Black text on a white base must fade to grey 154, the same value disabledCaptionIsFaded
        // expects in its pixels. A light text on a dark base gives 120, 123, 129.
        QCOMPARE(FadedCaptionColor(Qt::black, Qt::white), QColor(154, 154, 154));
        QCOMPARE(FadedCaptionColor(QColor(240, 241, 242), QColor(0x2c, 0x31, 0x3a)), QColor(120, 123, 129));
    }

    void disabledCaptionIsFaded() {
        Fixture f;
        QPalette palette = f.list->palette();
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        f.list->setPalette(palette);
        QFont font = f.list->font();
        // Without antialiasing every glyph pixel has exactly the ink colour, so each row's ink is
        // a single-value set.
        font.setStyleStrategy(QFont::NoAntialias);
        f.list->setFont(font);
        // Row 0 is selected so that rows 2 and 3 are drawn without highlight.
        f.list->SetItemIndex(0);
        f.list->SetItemEnabled(2, false);
        f.list->Invalidate();
        const QImage image = f.list->viewport()->grab().toImage();
        const auto inkOf = [&](int index) {
            const QRect row = f.list->visualItemRect(f.list->item(index));
            QSet<QRgb> ink;
            // Scans inside the caption area, inset from the row edges and past the cell, keeping
            // any pixel that is not white.
            for (int y = row.top() + 2; y < row.bottom() - 1; ++y) {
                for (int x = row.left() + f.list->CheckCellWidth() + 4; x < row.right() - 2; ++x) {
                    // The alpha byte is masked off so pixels compare by colour alone.
                    const QRgb pixel = image.pixel(x, y) & 0xffffff;
                    if (pixel != 0xffffff) {
                        ink << pixel;
                    }
                }
            }
            return ink;
        };
        QCOMPARE(inkOf(2), QSet<QRgb>{0x9a9a9a}); // 154, 154, 154
        QCOMPARE(inkOf(3), QSet<QRgb>{0x000000});
    }

    void checkBoxCellIsCentred() {
        TSkinManager skin;
        Fixture f;
        f.list->SetChecked(0, true);
        const QImage image = f.list->viewport()->grab().toImage();
        const QRect row = f.list->visualItemRect(f.list->item(0));
        // The checked picture's accent fill lies 1 pixel into the cell, centred in the 30-pixel row.
        const QColor accent = skin.HighlightColor(true);
        // Row 0 is 30 pixels tall, so its centre line is at row.top() + 15.
        QCOMPARE(QColor(image.pixel(row.left() + 8, row.top() + 15 - 7)), accent);
        // At the row's left edge on that centre line, the pixel must be the list section's
        // background from the skin manager.
        QCOMPARE(QColor(image.pixel(row.left(), row.top() + 15)), skin.SectionBackgroundColor("LISTBOX"));
    }
};

// QTEST_MAIN builds the application object that widgets need. The moc include compiles the
// Q_OBJECT test class declared in this file.
QTEST_MAIN(TestSkinCheckListBox)
#include "test_skin_checklistbox.moc"
