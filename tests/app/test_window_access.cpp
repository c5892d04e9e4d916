// The window for those who use a screen reader or only the keyboard: what assistive technology
// reads for each control (through Qt's accessibility framework on the offscreen platform), and the
// main path done with keys alone, from the start to the progress page and back, against the update
// server on loopback.
#include "AppFixture.h"

#include "app/Image.h"
#include "app/Main.h"
#include "app/RunAndWait.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"
#include "controls/SkinWidgets.h"
#include "platform/CpuArch.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <vector>

namespace {

// One step of the keyboard path: the state the window must reach, then the key pressed on the
// widget with the keyboard focus (Qt::Key_unknown ends the path).
struct KeyStep {
    // Describes the step in the failure message.
    QString state;
    // Polled until it returns true or the step's 10 s run out.
    std::function<bool(TFormMain&)> reached;
    // Pressed on the focus widget only after the state is reached, so the path also checks where
    // the focus really is.
    Qt::Key key;
};

// Walks a keyboard path while the window runs its own loops: each step waits for its state (at
// most 10 s) and then presses its key. The keys that start the download or open the confirmation
// box return only when those loops end, so the next step is always armed before a key is pressed.
class KeyPathRunner {
public:
    // The runner keeps a reference to the form, so the form must outlive it.
    KeyPathRunner(TFormMain& form, std::vector<KeyStep> steps) : FForm(form), FSteps(std::move(steps)) {}

    // The clock times the first step; each reached step restarts it.
    void Start() {
        FClock.start();
        Arm();
    }
    bool Done() const { return FDone; }
    // The step whose state was not reached, or -1.
    int FailedAt() const { return FFailedAt; }
    // Steps are numbered from 1 in the message: FFailedAt 2 reads "step 3 not reached".
    QString Failure() const {
        return FFailedAt < 0 ? QString()
                             : QStringLiteral("step %1 not reached: %2 (focus on %3)")
                                   .arg(FFailedAt + 1)
                                   .arg(FSteps[std::size_t(FFailedAt)].state, FFocusSeen);
    }

private:
    void Arm() {
        // The check runs from a timer rather than directly, so it still fires while a key press is
        // blocked inside a nested event loop such as a download or a modal box.
        QTimer::singleShot(5, &FForm, [this] { Check(); });
    }

    void Check() {
        if (FDone) {
            return;
        }
        if (!QApplication::activeWindow()) {
            // The offscreen platform has no window manager to activate the window again when a
            // box closes; do its part.
            FForm.activateWindow();
        }
        const KeyStep& step = FSteps[FIndex];
        if (!step.reached(FForm)) {
            // After 10 s on one step the runner records where the focus was, then raises the abort
            // flag and rejects any open message box, so the nested loops return and the test's
            // wait can see Done().
            if (FClock.elapsed() > 10000) {
                const QWidget* focus = QApplication::focusWidget();
                FFocusSeen = focus ? focus->objectName() + QLatin1Char(' ') + focus->metaObject()->className()
                                   : QStringLiteral("nothing");
                FFailedAt = int(FIndex);
                FDone = true;
                FForm.HTTP_DOWNLOAD_ABORT = true; // end a running download
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    box->reject();
                }
            } else {
                Arm();
            }
            return;
        }
        // The clock restarts as soon as a state is reached, so each step gets its full 10 s from
        // that moment.
        ++FIndex;
        FClock.restart();
        // Key_unknown ends the path with no key pressed.
        if (step.key == Qt::Key_unknown) {
            FDone = true;
            return;
        }
        // The timer is armed before the key because keyClick may not return until a nested loop
        // ends; armed afterwards, the next check could not run in time to answer the box that loop
        // shows.
        Arm();
        QTest::keyClick(QApplication::focusWidget(), step.key);
    }

    TFormMain& FForm;
    std::vector<KeyStep> FSteps;
    std::size_t FIndex = 0;
    QElapsedTimer FClock;
    bool FDone = false;
    int FFailedAt = -1;
    QString FFocusSeen;
};

bool Focused(const QWidget* widget) {
    return QApplication::focusWidget() == widget;
}

// A box counts as open only once the focus is inside it, since the next key goes to the focus
// widget and would otherwise miss the box.
bool ConfirmBoxOpen() {
    const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->windowTitle() == QLatin1String("Confirm") &&
           box->isAncestorOf(QApplication::focusWidget());
}

// Pixels that differ by more than a faint shade in some channel.
int ClearlyDifferentPixels(const QImage& a, const QImage& b) {
    // Images of different sizes count every pixel of a as different.
    if (a.size() != b.size()) {
        return a.width() * a.height();
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // Only the largest channel difference counts, against 40 out of 255: 200 against 230
            // is a faint shade and is not counted, while 200 against 250 is counted.
            const int delta = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                        std::abs(p.blue() - q.blue())});
            count += delta > 40 ? 1 : 0;
        }
    }
    return count;
}

QAccessibleInterface* InterfaceOf(QWidget* widget) {
    // Qt keeps ownership of the interfaces it returns, so callers never delete them.
    return QAccessible::queryAccessibleInterface(widget);
}

} // namespace

class TestWindowAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Closing a form or a message box must not end the application's event loop, which later
        // tests still need.
        QApplication::setQuitOnLastWindowClosed(false);
        // The machine is reported as x64, matching the x64 editions served in the catalogue of the
        // keyboard path.
        qd::platform::OverrideIsX64MachineForTesting(true);
        // The launch pause is given a function that does nothing with its argument.
        qd::app::SetLaunchPauseForTesting([](int) {});
    }

    void everyControlHasAName_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // Only whether a description exists is checked, not its wording.
        QTest::addColumn<bool>("described");
        QTest::newRow("window") << "FormMain" << int(QAccessible::Window) << "Quendrel [Demo Version]"
                                << false;
        QTest::newRow("title") << "Label1" << int(QAccessible::StaticText) << "Quendrel Downloader" << true;
        QTest::newRow("build list") << "SkinCheckListBox1" << int(QAccessible::List)
                                    << "Demo builds for this computer" << true;
        QTest::newRow("save check box") << "SkinCheckBox1" << int(QAccessible::CheckBox)
                                        << "Ask to save at the end of the download" << true;
        QTest::newRow("button") << "Button1" << int(QAccessible::Button) << "Download And Install" << true;
        QTest::newRow("banner") << "Image1" << int(QAccessible::Graphic) << "Installing the demo\u2026"
                                << true;
        QTest::newRow("file name") << "SkinLabel1" << int(QAccessible::StaticText) << "Installer file: Info"
                                   << false;
        QTest::newRow("gauge") << "SkinGauge1" << int(QAccessible::ProgressBar) << "0%" << true;
        QTest::newRow("Abort") << "SkinBitBtn1" << int(QAccessible::Button) << "Abort" << true;
    }
    void everyControlHasAName() {
        QFETCH(QString, control);
        QFETCH(int, role);
        TFormMain form;
        // The form itself is taken for the window row, because findChild searches only
        // descendants.
        QWidget* widget = control == QLatin1String("FormMain") ? &form : form.findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        QAccessibleInterface* iface = InterfaceOf(widget);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        // QTEST compares against the "name" column of the current row directly.
        QTEST(iface->text(QAccessible::Name), "name");
        QTEST(!iface->text(QAccessible::Description).isEmpty(), "described");
    }

    void theBannerIsAnImageDescribed() {
        TFormMain form;
        // imageInterface() is null unless the banner's interface provides the image interface.
        QAccessibleImageInterface* image = InterfaceOf(form.Image1)->imageInterface();
        QVERIFY(image);
        QCOMPARE(image->imageDescription(), QStringLiteral("Installing the demo\u2026"));
        // The reported image size matches the banner's size in the layout.
        QCOMPARE(image->imageSize(), QSize(465, 172));
    }

    void theFileNameLabelSaysWhatItShows() {
        TFormMain form;
        form.SkinLabel1->SetCaption(QStringLiteral("setup.exe"));
        QCOMPARE(InterfaceOf(form.SkinLabel1)->text(QAccessible::Name),
                 QStringLiteral("Installer file: setup.exe"));
        // The visible text stays the bare file name; only the accessible name adds the prefix.
        QCOMPARE(form.SkinLabel1->text(), QStringLiteral("setup.exe"));
    }

    void theFocusedControlShowsIt_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("progressPage");
        QTest::newRow("build list") << "SkinCheckListBox1" << false;
        QTest::newRow("save check box") << "SkinCheckBox1" << false;
        QTest::newRow("Download And Install") << "Button1" << false;
        QTest::newRow("Abort") << "SkinBitBtn1" << true;
    }
    void theFocusedControlShowsIt() {
        QFETCH(QString, control);
        QFETCH(bool, progressPage);
        TFormMain form;
        // A row is added so that the list is not empty when it is grabbed.
        form.SkinCheckListBox1->AddItem(QStringLiteral("Quendrel x64 V 9.0.3.120"), nullptr);
        if (progressPage) {
            form.ShowProgressPage();
        }
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* widget = form.findChild<QWidget*>(control);
        QVERIFY(widget);
        // A throwaway button on the page being shown takes the focus first, so the unfocused grab
        // is taken while the active window still holds the focus elsewhere; the form owns it
        // through its parent page.
        auto* elsewhere =
            new QPushButton(QStringLiteral("elsewhere"), progressPage ? form.SkinPanel1 : form.SkinPanel2);
        elsewhere->setGeometry(0, 0, 10, 10);
        elsewhere->show();
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        // grab() renders only this widget, so the two images differ only where its own look
        // changes.
        const QImage unfocused = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        const QImage focused = widget->grab().toImage();
        // At least 20 pixels must differ clearly, by more than 40 in some channel.
        QVERIFY2(ClearlyDifferentPixels(unfocused, focused) >= 20, "the focus leaves no visible mark");
    }

    void theMainPathByKeyboard() {
        AppFixture app;
        // A short shell script padded with 3,000,000 extra bytes, so that under the server's
        // --rate setting the download is still running through the confirmation box steps.
        QByteArray installer = "#!/bin/sh\nexit 0\n";
        installer += QByteArray(3000000, '#');
        app.Serve(QStringLiteral("builds/a.exe"), installer);
        app.Serve(QStringLiteral("builds/b.exe"), installer);
        // Two versions with one x64 Demo edition each, which gives the two rows counted below.
        app.ServeCatalogue(CatalogueXml(R"(<V Major="9" Release="3" Build="120">)" +
                                        Edition("Demo", "x64", "a.exe") + R"(</V><V Major="9" Release="2">)" +
                                        Edition("Demo", "x64", "b.exe") + "</V>"));
        QVERIFY2(app.Start({"--rate", "150000"}), qPrintable(app.ServerError()));
        TFormMain form;
        // ShowMainWindow(), not show(), is used because the list must already hold both rows when
        // it returns.
        form.ShowMainWindow();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        TSkinCheckListBox* list = form.SkinCheckListBox1;
        QCOMPARE(list->Count(), 2);

        // The path checks that Tab wraps from the button back to the list, that ticking the second
        // build makes the first unavailable, that the save box toggles, that Return starts the
        // download, and that No and Escape keep it going while Yes ends it and returns to the list
        // page.
        KeyPathRunner path(
            form,
            {
                {"list page, first build ticked, focus on \"Download And Install\"",
                 [](TFormMain& f) {
                     // The state expected right after ShowMainWindow(): the list page, the first
                     // build ticked and the focus on the download button.
                     return f.SkinPanel2->isVisible() && f.SkinCheckListBox1->Checked(0) &&
                            Focused(f.Button1);
                 },
                 Qt::Key_Tab},
                {"focus on the list, no row selected",
                 [list](TFormMain&) { return Focused(list) && list->ItemIndex() == -1; }, Qt::Key_Down},
                {"first row selected", [list](TFormMain&) { return list->ItemIndex() == 0; }, Qt::Key_Space},
                {"first build unticked, every row available",
                 [list](TFormMain&) { return !list->Checked(0) && list->ItemEnabled(1); }, Qt::Key_Down},
                {"second row selected", [list](TFormMain&) { return list->ItemIndex() == 1; }, Qt::Key_Space},
                {"second build ticked, the first unavailable",
                 [list](TFormMain&) { return list->Checked(1) && !list->ItemEnabled(0); }, Qt::Key_Tab},
                {"focus on the save check box", [](TFormMain& f) { return Focused(f.SkinCheckBox1); },
                 Qt::Key_Space},
                {"save check box ticked", [](TFormMain& f) { return f.SkinCheckBox1->isChecked(); },
                 Qt::Key_Space},
                {"save check box unticked", [](TFormMain& f) { return !f.SkinCheckBox1->isChecked(); },
                 Qt::Key_Tab},
                {"focus on \"Download And Install\"", [](TFormMain& f) { return Focused(f.Button1); },
                 Qt::Key_Return},
                {"progress page shown, the download running",
                 [](TFormMain& f) { return f.SkinPanel1->isVisible() && f.SkinGauge1->Progress() > 0; },
                 Qt::Key_Tab},
                {"focus on Abort", [](TFormMain& f) { return Focused(f.SkinBitBtn1); }, Qt::Key_Space},
                {"the confirmation box asks", [](TFormMain&) { return ConfirmBoxOpen(); }, Qt::Key_N},
                {"box answered No, the download goes on, focus on Abort",
                 [](TFormMain& f) {
                     // No modal widget left means the box has closed; the focus must return to
                     // Abort so that the next key reaches it.
                     return !QApplication::activeModalWidget() && f.SkinPanel1->isVisible() &&
                            Focused(f.SkinBitBtn1);
                 },
                 Qt::Key_Return},
                {"the confirmation box asks again", [](TFormMain&) { return ConfirmBoxOpen(); },
                 Qt::Key_Escape},
                {"box escaped, the download goes on",
                 [](TFormMain& f) {
                     return !QApplication::activeModalWidget() && f.SkinPanel1->isVisible() &&
                            Focused(f.SkinBitBtn1);
                 },
                 Qt::Key_Space},
                {"the confirmation box asks a third time", [](TFormMain&) { return ConfirmBoxOpen(); },
                 Qt::Key_Y},
                {"list page back, second build still ticked",
                 [](TFormMain& f) { return f.SkinPanel2->isVisible() && f.SkinCheckListBox1->Checked(1); },
                 Qt::Key_unknown},
            });
        path.Start();
        // QTRY keeps the event loop running while it polls, which lets the runner's timers fire;
        // 90 s covers the download plus the 10 s allowed for each step.
        QTRY_VERIFY_WITH_TIMEOUT(path.Done(), 90000);
        QVERIFY2(path.FailedAt() < 0, qPrintable(path.Failure()));
        // The runner also raises this flag when it gives up, but the previous check already fails
        // in that case, so here the flag comes from the Yes answer.
        QVERIFY(form.HTTP_DOWNLOAD_ABORT);
        QVERIFY(!form.WasClosed());
    }
};

QTEST_MAIN(TestWindowAccess)
#include "test_window_access.moc"
