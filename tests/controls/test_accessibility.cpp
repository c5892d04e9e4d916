// What assistive technology sees of the gauge and the check list box, through Qt's accessibility
// framework on the offscreen platform: roles, names, states, the gauge's value interface, and the
// events the controls send (caught by an update handler installed here), the gauge's through a
// throttle driven by a clock of the test's own.
#include "controls/AccessibleThrottle.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"

#include <QAccessible>
#include <QtTest>

#include <memory>

using qd::controls::TAccessibleThrottle;

namespace {

// One event as the update handler saw it.
struct SeenEvent {
    QAccessible::Event type;
    QAccessible::Role role;
    // Read while the event is handled, so a NameChanged event records the new text.
    QString name;
    QAccessible::State changed; // state-change events
    QVariant value;             // value-change events
};

// Records the events of the controls' own kinds while it exists.
class EventLog {
public:
    // The handler reaches the log through a single static pointer, so only one log records at a
    // time; a newer log takes over from an older one.
    EventLog() {
        Current() = this;
        QAccessible::installUpdateHandler(&EventLog::Handle);
    }
    ~EventLog() {
        // Passing null restores Qt's default handling, so nothing is recorded once the log has
        // left its scope.
        QAccessible::installUpdateHandler(nullptr);
        Current() = nullptr;
    }

    QList<SeenEvent> events;

    QList<SeenEvent> Of(QAccessible::Event type) const {
        QList<SeenEvent> found;
        for (const SeenEvent& e : events) {
            if (e.type == type) {
                found << e;
            }
        }
        return found;
    }

private:
    static EventLog*& Current() {
        // A function-local static gives the constructor, the destructor and Handle one shared
        // pointer.
        static EventLog* current = nullptr;
        return current;
    }

    static void Handle(QAccessibleEvent* event) {
        const QAccessible::Event type = event->type();
        // Events of every other kind, such as focus changes, are dropped.
        if (type != QAccessible::StateChanged && type != QAccessible::ValueChanged &&
            type != QAccessible::NameChanged) {
            return;
        }
        // Role and name stay NoRole and empty when the event carries no interface.
        SeenEvent seen{type, QAccessible::NoRole, {}, {}, {}};
        if (QAccessibleInterface* iface = event->accessibleInterface()) {
            seen.role = iface->role();
            seen.name = iface->text(QAccessible::Name);
        }
        if (type == QAccessible::StateChanged) {
            // The type checked above tells which event subclass Qt sent, so each cast matches the
            // object.
            seen.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        } else if (type == QAccessible::ValueChanged) {
            seen.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        }
        // Current() is set whenever this handler is installed, because only the constructor
        // installs it.
        Current()->events << seen;
    }
};

// Qt hands events to an update handler only while the platform's accessibility is on, and the
// offscreen platform has none. The event tests therefore run in a second CTest entry, inside
// scripts/a11y-session (xcb on Xvfb, Qt's AT-SPI bridge on); on offscreen they are skipped.
bool AccessibilityOn() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // On xcb the bridge may start late, so the wait polls every 20 ms for up to 15 s.
    while (!QAccessible::isActive() && waited.elapsed() < 15000) {
        QTest::qWait(20);
    }
    return QAccessible::isActive();
}

// On xcb a bridge that never starts fails the test instead of skipping it; on other platforms the
// test is skipped. The do-while makes the macro a single statement, and QVERIFY2 or QSKIP returns
// from the calling test.
#define REQUIRE_ACCESSIBILITY()                                                                              \
    do {                                                                                                     \
        if (!AccessibilityOn()) {                                                                            \
            QVERIFY2(QGuiApplication::platformName() != QLatin1String("xcb"),                                \
                     "the AT-SPI bridge did not start");                                                     \
            QSKIP("events need the platform's accessibility: see the a11y-session run");                     \
        }                                                                                                    \
    } while (false)

// A clock the test moves by hand.
struct ManualClock {
    qint64 now = 1000;
    // The returned function reads now at each call through a pointer to this clock, so each later
    // assignment to now is what the throttle sees.
    TAccessibleThrottle::TClock Function() {
        return [this] { return now; };
    }
};

// A shown window with the build list as on the list page and a gauge as on the progress page.
struct Fixture {
    // The window owns the list and the gauge through their parent, and is constructed before them
    // because it is declared first.
    QWidget window;
    TSkinCheckListBox* list;
    TSkinGauge* gauge;
    // Counts each call of OnClickCheck.
    int clickChecks = 0;

    Fixture() : list(new TSkinCheckListBox(&window)), gauge(new TSkinGauge(&window)) {
        window.resize(520, 320);
        list->setGeometry(32, 63, 444, 184);
        // Rows 30 px high; the row rectangles this gives are what childAt() is checked against.
        list->SetItemHeight(30);
        for (int i = 0; i < 4; ++i) {
            // Rows named with builds 120 to 123, which the name checks below expect.
            list->AddItem(QStringLiteral("Quendrel x64 V 9.0.3.%1").arg(120 + i), nullptr);
        }
        list->OnClickCheck = [this](QObject*) { ++clickChecks; };
        gauge->setGeometry(24, 260, 393, 48);
        window.show();
        // The window is made active because the focus checks need keyboard focus inside it.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    QAccessibleInterface* Row(int index) const {
        // The list's interface is queried again each time; child() returns null past the last row.
        return QAccessible::queryAccessibleInterface(list)->child(index);
    }
};

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void gaugeIsAProgressBarNamedByItsText() {
        Fixture f;
        f.gauge->SetSuffix(QStringLiteral("% Downloading [Kb/s 512.00]"));
        f.gauge->SetProgress(42);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.gauge);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ProgressBar);
        // The name is the progress followed by the suffix: 42 and "% Downloading [Kb/s 512.00]".
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("42% Downloading [Kb/s 512.00]"));
        QVERIFY(iface->state().readOnly);
        // The paint hook changes the accessible name too, so the name follows the text the gauge
        // paints.
        f.gauge->OnPaintText = [](QObject*, QString& text) { text.prepend(QStringLiteral("Setup: ")); };
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Setup: 42% Downloading [Kb/s 512.00]"));

        QAccessibleValueInterface* value = iface->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toLongLong(), 0);
        QCOMPARE(value->maximumValue().toLongLong(), 100);
        QCOMPARE(value->currentValue().toLongLong(), 42);
        // 8,000,000,000 is above the 32-bit limit of 2,147,483,647, so the value interface must
        // carry 64-bit numbers; toLongLong() reads them without truncation.
        f.gauge->SetMaxValue(8000000000LL);
        f.gauge->SetMinValue(-5);
        f.gauge->SetProgress(7000000000LL);
        QCOMPARE(value->minimumValue().toLongLong(), -5);
        QCOMPARE(value->maximumValue().toLongLong(), 8000000000LL);
        QCOMPARE(value->currentValue().toLongLong(), 7000000000LL);
        value->setCurrentValue(3); // the gauge only shows a value
        QCOMPARE(f.gauge->Progress(), 7000000000LL);
    }

    void gaugeEventsAtTheDownloadCadence() {
        REQUIRE_ACCESSIBILITY();
        // The download loop sets the percentage and the rate text every 10 ms. Over one second
        // of that, assistive technology hears one event per 100 ms, value and name by turns.
        Fixture f;
        ManualClock clock;
        f.gauge->SetAccessibleClock(clock.Function());
        EventLog log;
        const qint64 start = clock.now;
        // Pass p sets progress p+1 at p*10 ms, 0 to 990 ms in all; with one event per 100 ms and
        // the kinds alternating, value events go at 0, 200 ... 800 ms and name events at 100, 300
        // ... 900 ms.
        for (int pass = 0; pass < 100; ++pass) {
            clock.now = start + 10 * pass;
            f.gauge->SetProgress(pass + 1);
            f.gauge->SetSuffix(QStringLiteral("% Downloading [Kb/s %1.00]").arg(500 + pass));
        }
        QCOMPARE(log.events.size(), 10);
        QCOMPARE(log.Of(QAccessible::ValueChanged).size(), 5);
        QCOMPARE(log.Of(QAccessible::NameChanged).size(), 5);
        for (qsizetype i = 0; i < log.events.size(); ++i) {
            QCOMPARE(log.events[i].type, i % 2 == 0 ? QAccessible::ValueChanged : QAccessible::NameChanged);
            QCOMPARE(log.events[i].role, QAccessible::ProgressBar);
        }
        // Each value event carries the value of its moment: passes 0, 200, ... 800 ms.
        const QList<SeenEvent> values = log.Of(QAccessible::ValueChanged);
        for (qsizetype i = 0; i < values.size(); ++i) {
            // For example, i = 2 is the value event at 400 ms, which is pass 40 and so progress
            // 41.
            QCOMPARE(values[i].value.toLongLong(), 20 * i + 1);
        }

        // The changes held at the end go out once their time has come, with the latest state.
        log.events.clear();
        QTest::qWait(30);
        QCOMPARE(log.events.size(), 0); // the test's clock has not moved on: 90 ms since the last
        // 1000 ms from the start is 100 ms after the name event at 900 ms, so the held value is
        // due; the QTRY lets the event loop run, which sends it.
        clock.now += 10;
        QTRY_COMPARE(log.events.size(), 1);
        QCOMPARE(log.events[0].type, QAccessible::ValueChanged);
        QCOMPARE(log.events[0].value.toLongLong(), 100);
        clock.now += 100;
        QTRY_COMPARE(log.events.size(), 2);
        QCOMPARE(log.events[1].type, QAccessible::NameChanged);
        // The name held since pass 99 carries its last rate, 500 + 99.
        QCOMPARE(log.events[1].name, QStringLiteral("100% Downloading [Kb/s 599.00]"));
        // Nothing is held any more, so even a large step of the clock sends nothing.
        clock.now += 1000;
        QTest::qWait(30);
        QCOMPARE(log.events.size(), 2);
    }

    void gaugeTellsOnlyOfRealChanges() {
        REQUIRE_ACCESSIBILITY();
        Fixture f;
        ManualClock clock;
        f.gauge->SetAccessibleClock(clock.Function());
        EventLog log;
        f.gauge->SetProgress(0);                 // unchanged
        f.gauge->SetSuffix(QStringLiteral("%")); // unchanged
        f.gauge->SetShowText(false);             // the text stays the same
        QCOMPARE(log.events.size(), 0);
        f.gauge->SetCalcPercents(false); // same text for 0 of 0 ... 100
        f.gauge->SetMaxValue(200);       // a new range: the value interface changed
        // Only the value event goes out at once; with percentages off, the same text as before is
        // shown.
        QCOMPARE(log.events.size(), 1);
        QCOMPARE(log.events[0].type, QAccessible::ValueChanged);
        clock.now += 100;
        // 100 ms after the last event, the value goes at once, while the text change must wait a
        // further interval.
        f.gauge->SetProgress(50); // value and text: the text waits its turn
        QCOMPARE(log.events.size(), 2);
        clock.now += 100;
        QTRY_COMPARE(log.events.size(), 3);
        QCOMPARE(log.events[2].type, QAccessible::NameChanged);
        // With percentages off the text shows the raw 50 rather than 25 percent of 200.
        QCOMPARE(log.events[2].name, QStringLiteral("50%"));
    }

    void throttleOrder_data() {
        // Each change: the time (ms) and the kind (V value, N name); what goes out at once.
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("sentAtOnce");
        QTest::addColumn<QString>("heldAfter");
        QTest::newRow("first change goes at once") << QList<int>{0} << "V"
                                                   << "V"
                                                   << "";
        QTest::newRow("a change within the interval waits") << QList<int>{0, 99} << "VV"
                                                            << "V"
                                                            << "V";
        QTest::newRow("after the interval at once") << QList<int>{0, 100} << "VV"
                                                    << "VV"
                                                    << "";
        QTest::newRow("one kind waits once however often it changes") << QList<int>{0, 10, 20, 30} << "VVVV"
                                                                      << "V"
                                                                      << "V";
        // Traced: V at 0 goes; N at 0 and V at 10 wait; at 100 the interval has passed and N goes,
        // as V went last; V at 100 waits; at 200 V goes, leaving N held.
        QTest::newRow("kinds take turns") << QList<int>{0, 0, 10, 100, 100, 200} << "VNVNVN"
                                          << "VNV"
                                          << "N";
    }
    void throttleOrder() {
        QFETCH(QList<int>, times);
        QFETCH(QString, kinds);
        ManualClock clock;
        QString sent;
        const auto letter = [](QAccessible::Event kind) {
            return kind == QAccessible::ValueChanged ? 'V' : 'N';
        };
        // The throttle has a 100 ms interval and a sink that writes one letter per event sent.
        TAccessibleThrottle throttle(
            100, [&](QAccessible::Event kind) { sent += QLatin1Char(letter(kind)); }, clock.Function());
        for (qsizetype i = 0; i < times.size(); ++i) {
            // Times are counted from the clock's starting value of 1000.
            clock.now = 1000 + times[i];
            throttle.Changed(kinds[i] == QLatin1Char('V') ? QAccessible::ValueChanged
                                                          : QAccessible::NameChanged);
        }
        QTEST(sent, "sentAtOnce");
        QString held;
        // Held() gives the kinds still waiting, in the order compared with the heldAfter column.
        for (const QAccessible::Event kind : throttle.Held()) {
            held += QLatin1Char(letter(kind));
        }
        QTEST(held, "heldAfter");
    }

    void rowsAreCheckBoxesAndHeadersHeadings() {
        Fixture f;
        f.list->SetChecked(0, true);
        f.list->SetItemEnabled(1, false);
        // A grayed row must show as mixed.
        f.list->SetState(2, cbGrayed);
        // A header row must be a heading that cannot be checked.
        f.list->SetHeader(3, true);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 4);

        struct Expected {
            QAccessible::Role role;
            bool checked, mixed, disabled, checkable;
        };
        const Expected expected[] = {{QAccessible::CheckBox, true, false, false, true},
                                     {QAccessible::CheckBox, false, false, true, true},
                                     {QAccessible::CheckBox, false, true, false, true},
                                     {QAccessible::Heading, false, false, false, false}};
        for (int i = 0; i < 4; ++i) {
            QAccessibleInterface* row = list->child(i);
            QVERIFY(row && row->isValid());
            QCOMPARE(row->role(), expected[i].role);
            QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Quendrel x64 V 9.0.3.%1").arg(120 + i));
            const QAccessible::State s = row->state();
            QCOMPARE(bool(s.checked), expected[i].checked);
            QCOMPARE(bool(s.checkStateMixed), expected[i].mixed);
            QCOMPARE(bool(s.disabled), expected[i].disabled);
            QCOMPARE(bool(s.checkable), expected[i].checkable);
            QCOMPARE(list->indexOfChild(row), i);
            QCOMPARE(row->parent(), list);
            QCOMPARE(list->child(i), row); // one interface per row
            // rect() and childAt() both use screen coordinates, so a row's own centre must lead
            // back to that row.
            QCOMPARE(list->childAt(row->rect().center().x(), row->rect().center().y()), row);
        }
        // The window's tree reaches the rows through the list.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&f.window);
        // The list is a direct child in the window's accessibility tree.
        QVERIFY(window->indexOfChild(list) >= 0);
    }

    void rowsSelectedAndFocused() {
        Fixture f;
        f.list->setFocus(Qt::TabFocusReason);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list);
        // Focus alone: the focus mark is on row 0, which is not selected.
        QTRY_VERIFY(f.list->hasFocus());
        // The focus mark and the selection are separate: focus alone marks row 0 without selecting
        // it.
        QCOMPARE(list->focusChild(), f.Row(0));
        QVERIFY(f.Row(0)->state().focused);
        QVERIFY(!f.Row(0)->state().selected);
        f.list->SetItemIndex(2);
        // Selecting a row moves the focus mark onto it as well.
        QVERIFY(f.Row(2)->state().selected && f.Row(2)->state().focused);
        QVERIFY(!f.Row(0)->state().focused);
    }

    void everyTickSendsAStateChange_data() {
        QTest::addColumn<QString>("how");
        // Mouse, keyboard and assistive technology count as user ticks and fire OnClickCheck once;
        // a tick set by the program fires none. Every route must send exactly one state change.
        QTest::addColumn<int>("clickChecks");
        QTest::newRow("mouse") << "mouse" << 1;
        QTest::newRow("keyboard") << "keyboard" << 1;
        QTest::newRow("program") << "program" << 0;
        QTest::newRow("assistive technology") << "action" << 1;
    }
    void everyTickSendsAStateChange() {
        REQUIRE_ACCESSIBILITY();
        QFETCH(QString, how);
        Fixture f;
        f.list->setFocus();
        EventLog log;
        const int row = 1;
        if (how == QLatin1String("mouse")) {
            // The click lands at the centre of the check cell, in viewport coordinates.
            QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.list->CheckCellRect(row).center());
        } else if (how == QLatin1String("keyboard")) {
            // Space ticks the current row, so row 1 is selected first.
            f.list->SetItemIndex(row);
            QTest::keyClick(f.list, Qt::Key_Space);
        } else if (how == QLatin1String("program")) {
            f.list->SetChecked(row, true);
        } else {
            QAccessibleActionInterface* actions = f.Row(row)->actionInterface();
            QVERIFY(actions);
            // An enabled row offers the toggle action and no other.
            QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
            actions->doAction(QAccessibleActionInterface::toggleAction());
        }
        QVERIFY(f.list->Checked(row));
        QTEST(f.clickChecks, "clickChecks");
        const QList<SeenEvent> changes = log.Of(QAccessible::StateChanged);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].role, QAccessible::CheckBox);
        QCOMPARE(changes[0].name, f.list->item(row)->text());
        QVERIFY(changes[0].changed.checked);
        QVERIFY(f.Row(row)->state().checked);
    }

    void otherRowChangesSendStateChanges() {
        REQUIRE_ACCESSIBILITY();
        Fixture f;
        EventLog log;
        f.list->SetItemEnabled(2, false);
        f.list->SetState(3, cbGrayed);
        f.list->SetState(3, cbGrayed); // unchanged: nothing
        f.list->SetChecked(3, true);   // grayed to checked
        const QList<SeenEvent> changes = log.Of(QAccessible::StateChanged);
        // The repeated SetState sends nothing, leaving three changes: disabled, then mixed, then
        // checked with mixed cleared.
        QCOMPARE(changes.size(), 3);
        QVERIFY(changes[0].changed.disabled && !changes[0].changed.checked);
        QVERIFY(changes[1].changed.checkStateMixed);
        QVERIFY(changes[2].changed.checked && changes[2].changed.checkStateMixed);
        // A disabled row cannot be toggled by assistive technology either.
        QCOMPARE(f.Row(2)->actionInterface()->actionNames(), QStringList());
        f.Row(2)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!f.list->Checked(2));
    }

    void rowInterfacesFollowTheRows() {
        Fixture f;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list);
        // The id is kept instead of the pointer, since accessibleInterface() returns null for an
        // id whose interface has been deleted.
        const QAccessible::Id second = QAccessible::uniqueId(f.Row(1));
        // takeItem() hands the item to the caller; addItem() below gives it back to the list.
        QListWidgetItem* taken = f.list->takeItem(1);
        QVERIFY(!QAccessible::accessibleInterface(second)); // the row left: its interface is gone
        QCOMPARE(list->childCount(), 3);
        // The rows after the removed one move up: build 122 is now row 1.
        QCOMPARE(f.Row(1)->text(QAccessible::Name), QStringLiteral("Quendrel x64 V 9.0.3.122"));
        f.list->addItem(taken);
        QCOMPARE(list->childCount(), 4);
        // The item added back becomes the last row, index 3.
        QCOMPARE(f.Row(3)->text(QAccessible::Name), QStringLiteral("Quendrel x64 V 9.0.3.121"));
        const QAccessible::Id last = QAccessible::uniqueId(f.Row(3));
        // Clear() removes every row, and with them every row interface.
        f.list->Clear();
        QVERIFY(!QAccessible::accessibleInterface(last));
        QCOMPARE(list->childCount(), 0);
        QVERIFY(!list->child(0));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
