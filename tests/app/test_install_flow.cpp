// Download and install, end to end: the real window, the update server on loopback reached through
// http_proxy, real installer scripts started and awaited, real files in a private TMPDIR.
#include "AppFixture.h"
#include "BoxAnswerer.h"

#include "app/Image.h"
#include "app/Main.h"
#include "app/RunAndWait.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"
#include "controls/SkinWidgets.h"
#include "platform/CpuArch.h"
#include "platform/TerminationRequests.h"

#include <QFileDialog>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

namespace {

// A shell installer that records its own path and argument count in marker, padded to size bytes
// so that a rate-limited download takes a while.
QByteArray InstallerScript(const QString& marker, int size, double runSeconds = 0) {
    // The first command writes $0, the path the script was started under, and $#, its argument
    // count, to marker on two lines; CheckInstallerRanAndIsGone reads them back in that order.
    QByteArray script = "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$#\" > '" + marker.toUtf8() + "'\n";
    // Only a positive runSeconds adds the sleep, which keeps the installer process alive after the
    // marker exists so a test can act while it runs.
    if (runSeconds > 0) {
        script += "sleep " + QByteArray::number(runSeconds) + "\n";
    }
    script += "exit 0\n";
    // The padding comes after exit 0, so the shell never reaches it. A script of n bytes gets size
    // - n '#' bytes, and std::max turns a negative count into none, so size 0 gives the bare
    // script.
    script += QByteArray(std::max(0, size - int(script.size())), '#');
    return script;
}

QStringList ExeFilesIn(const QString& folder) {
    // Lists only regular files directly in folder whose names match *.exe; an empty list means no
    // downloaded installer was left there.
    return QDir(folder).entryList({QStringLiteral("*.exe")}, QDir::Files);
}

// Runs action once after delayMs while a handler pumps messages.
void After(int delayMs, QObject* context, std::function<void()> action) {
    // The timer is tied to context, so the action is dropped if that object is destroyed first. It
    // fires only while an event loop runs, here the one pumped inside the clicked button's
    // handler.
    QTimer::singleShot(delayMs, context, std::move(action));
}

} // namespace

// Each test opens a fresh fixture and window through OpenWindow and clicks Button1. That click
// returns only when the whole download and install flow is over. Timers and After callbacks armed
// before the click are what act during the flow, and the checks after the click see its end state.
class TestInstallFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> app;
    // cleanup resets the window before the fixture, the reverse of the order OpenWindow creates
    // them in.
    std::unique_ptr<TFormMain> form;
    // The file the installer script writes; only its existence shows that the installer actually
    // ran.
    QString marker;
    // The exact bytes served as the installer, kept so a saved copy can be compared with them.
    QByteArray installer;

    // Serves a catalogue with two x64 demo builds, the first linking to /builds/<file>, and opens
    // the window with the first build ticked.
    // The installer is a script of scriptSize bytes, or the given bytes when they are not empty.
    // link is the first build's file in its link, served as the file named served.
    void OpenWindow(int scriptSize, const QStringList& serverArgs = {}, const QByteArray& bytes = {},
                    double runSeconds = 0, const QByteArray& link = "setup.exe",
                    const QString& served = QStringLiteral("setup.exe")) {
        // A new fixture on each call; any fixture left from before is released when the pointer is
        // reassigned.
        app = std::make_unique<AppFixture>();
        marker = app->Scratch(QStringLiteral("ran.txt"));
        // An empty bytes argument means a generated script, so a test cannot serve an empty
        // installer through this parameter.
        installer = bytes.isEmpty() ? InstallerScript(marker, scriptSize, runSeconds) : bytes;
        // The server path uses served, while the catalogue link uses link; they differ only in the
        // harmless-name rows, where the link carries a query or percent-encoding.
        app->Serve(QStringLiteral("builds/") + served, installer);
        // The first version, 9.3 build 120, links to link; the second, 9.2, links to other.exe.
        // The list count of 2 below depends on both editions being x64.
        app->ServeCatalogue(CatalogueXml(R"(<V Major="9" Release="3" Build="120">)" +
                                         Edition("Demo", "x64", link) + R"(</V><V Major="9" Release="2">)" +
                                         Edition("Demo", "x64", "other.exe") + "</V>"));
        // serverArgs goes to the update server, for example --rate or --fault; if start-up fails,
        // the server's own error text is reported.
        QVERIFY2(app->Start(serverArgs), qPrintable(app->ServerError()));
        form = std::make_unique<TFormMain>();
        // Showing the window fetches the catalogue, which is why the list already holds both
        // builds when this call returns.
        form->ShowMainWindow();
        QVERIFY(form->isVisible());
        QCOMPARE(form->SkinCheckListBox1->Count(), 2);
        QVERIFY(form->SkinCheckListBox1->Checked(0));
    }

    // The started path must lie in the private folder and end in .exe, the argument count must be
    // 0, and that path must be gone afterwards, so the downloaded file was deleted once the
    // installer finished.
    void CheckInstallerRanAndIsGone() {
        QFile file(marker);
        QVERIFY2(file.open(QIODevice::ReadOnly), "the installer did not run");
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The script's trailing newline makes split return a third, empty element, so at least two
        // elements are needed.
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines[0].startsWith(app->PrivateFolder()) && lines[0].endsWith(QStringLiteral(".exe")),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("0")); // started without arguments
        QVERIFY(!QFile::exists(lines[0]));
    }

    // Neither the marker nor any .exe in the private folder: the installer never started and no
    // download was kept.
    void CheckNothingInstalled() {
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(ExeFilesIn(app->PrivateFolder()), QStringList());
    }

private slots:
    void initTestCase() {
        // Otherwise closing the window under test would quit the application, and every later
        // local event loop of the process would then return at once.
        QApplication::setQuitOnLastWindowClosed(false);
        // The catalogue offers only x64 builds, so the machine must count as x64 for them to be
        // listed.
        qd::platform::OverrideIsX64MachineForTesting(true);
        // A no-op replaces the launch pause, so tests do not wait on it.
        qd::app::SetLaunchPauseForTesting([](int) {});
    }

    void cleanup() {
        form.reset();
        app.reset();
    }

    void theMainPathShowsProgressRunsTheInstallerAndCloses() {
        // At 400000 bytes a second, 300000 bytes take about 0.75 s, long enough for the 20 ms
        // watch to sample the gauge many times.
        OpenWindow(300000, {"--rate", "400000"});
        QStringList suffixes;
        qint64 highest = 0;
        bool progressPageShown = false;
        QTimer watch;
        // The lambda runs only while the click's handler pumps messages, so it records the suffix,
        // the highest progress and whether the progress panel showed during the download.
        connect(&watch, &QTimer::timeout, form.get(), [&] {
            suffixes << form->SkinGauge1->Suffix();
            highest = std::max(highest, form->SkinGauge1->Progress());
            progressPageShown = progressPageShown || form->SkinPanel1->isVisible();
        });
        watch.start(20);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        watch.stop();

        QVERIFY(progressPageShown);
        // Matches a suffix such as "% Downloading [Kb/s 12.34]"; a sample ending in " 0.00]" is
        // rejected, so at least one sample must show a measured, non-zero rate.
        const QRegularExpression rate(QStringLiteral(R"(^% Downloading \[(Kb|Mb)/s \d+\.\d\d\]$)"));
        QVERIFY2(std::any_of(suffixes.begin(), suffixes.end(),
                             [&](const QString& s) {
                                 return rate.match(s).hasMatch() && !s.endsWith(QStringLiteral(" 0.00]"));
                             }),
                 qPrintable(suffixes.join(QLatin1Char('|'))));
        // The gauge follows the transfer (the last pass may end before it reaches 100).
        QVERIFY2(highest > 50, qPrintable(QString::number(highest)));
        // The label holds the downloaded file's name.
        QCOMPARE(form->SkinLabel1->text(), QStringLiteral("setup.exe"));
        QVERIFY(form->Image1->HasCanvas());
        CheckInstallerRanAndIsGone();
        QVERIFY(form->WasClosed());
    }

    // At 400000 bytes a second, 200000 bytes last about half a second, so the abort click at 150
    // ms lands mid-transfer; answering No lets the download finish and install.
    void abortAnsweredNoLetsTheDownloadGoOn() {
        OpenWindow(200000, {"--rate", "400000"});
        BoxAnswerer answerer(QStringLiteral("&No"));
        After(150, form.get(), [&] { QTest::mouseClick(form->SkinBitBtn1, Qt::LeftButton); });
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Confirm"));
        CheckInstallerRanAndIsGone();
        QVERIFY(form->WasClosed());
    }

    void abortAnsweredYesReturnsToTheList() {
        // 400000 bytes at 200000 bytes a second would take about 2 s, so the 1500 ms bound below
        // shows that Yes cut the transfer short.
        OpenWindow(400000, {"--rate", "200000"});
        BoxAnswerer answerer(QStringLiteral("&Yes"));
        After(150, form.get(), [&] { QTest::mouseClick(form->SkinBitBtn1, Qt::LeftButton); });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY2(clock.elapsed() < 1500, "the abort did not stop the transfer promptly");
        QCOMPARE(answerer.seen.size(), 1);
        // After the abort, the list page is back with the first build still ticked and the second
        // build's item disabled.
        QVERIFY(form->SkinPanel2->isVisible());
        QVERIFY(!form->SkinPanel1->isVisible());
        QVERIFY(form->SkinCheckListBox1->Checked(0));
        QVERIFY(!form->SkinCheckListBox1->ItemEnabled(1));
        QVERIFY(!form->WasClosed());
        CheckNothingInstalled();

        // The user can start again from the list; this time the download runs to the end.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The second run raises no box, because nothing clicks abort this time.
        QCOMPARE(answerer.seen.size(), 1);
        CheckInstallerRanAndIsGone();
        QVERIFY(form->WasClosed());
    }

    void closingTheWindowDuringADownloadEndsQuietly() {
        // The close at 150 ms comes about 30000 bytes into a 2 s transfer; it must set the abort
        // flag and end with no box and nothing installed.
        OpenWindow(400000, {"--rate", "200000"});
        BoxAnswerer answerer(QStringLiteral("OK"));
        After(150, form.get(), [&] { form->close(); });
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(form->WasClosed());
        QVERIFY(form->HTTP_DOWNLOAD_ABORT);
        QCOMPARE(answerer.seen.size(), 0);
        CheckNothingInstalled();
    }

    // A request to end the program (a real SIGTERM to this process) while a dialog is open closes
    // the dialog unanswered and ends like closing the window: nothing is saved, started or left.
    void aTerminationRequestWhileADialogIsOpenEndsQuietly_data() {
        QTest::addColumn<bool>("saveDialog");
        QTest::newRow("the abort question during the download") << false;
        QTest::newRow("the save dialog after the download") << true;
    }

    void aTerminationRequestWhileADialogIsOpenEndsQuietly() {
        QFETCH(bool, saveDialog);
        // With the save box ticked, 4000000 bytes a second lets the 400000 bytes arrive in about
        // 0.1 s so the save dialog comes up; otherwise the slow rate keeps the download running
        // for the abort question at 150 ms.
        OpenWindow(400000, {"--rate", saveDialog ? "4000000" : "200000"});
        // The listener picks up real termination signals; its Requested signal is passed to the
        // window below.
        qd::platform::TTerminationRequests requests;
        QVERIFY(requests.IsListening());
        connect(&requests, &qd::platform::TTerminationRequests::Requested, form.get(),
                [this] { form->TerminationRequested(); });
        form->SkinCheckBox1->setChecked(saveDialog);
        if (!saveDialog) {
            After(150, form.get(), [&] { QTest::mouseClick(form->SkinBitBtn1, Qt::LeftButton); });
        }
        QString dialogSeen;
        QTimer whenOpen;
        // Polls every 10 ms for a modal widget. The first one found is recorded by class name, and
        // the process then sends SIGTERM to itself while that dialog is still open.
        connect(&whenOpen, &QTimer::timeout, form.get(), [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                whenOpen.stop();
                dialogSeen = QString::fromLatin1(dialog->metaObject()->className());
                ::kill(::getpid(), SIGTERM);
            }
        });
        whenOpen.start(10);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The dialog's class shows the row reached the step it meant to: QMessageBox for the abort
        // question, QFileDialog for the save.
        QCOMPARE(dialogSeen, saveDialog ? QStringLiteral("QFileDialog") : QStringLiteral("QMessageBox"));
        // No modal widget is left, so the dialog was closed without an answer.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(form->WasTerminationRequested());
        QVERIFY(form->WasClosed());
        CheckNothingInstalled();
    }

    void aDownloadErrorIsReportedAndTheWindowCloses() {
        // The server answers the installer request with HTTP status 500.
        OpenWindow(1000, {"--fault", "/builds/setup.exe=status:500"});
        BoxAnswerer answerer(QStringLiteral("OK"));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Error"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Connection error or installation in progress"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QVERIFY(form->WasClosed());
        CheckNothingInstalled();
    }

    // Saving onto an existing file asks first; Yes replaces it, No keeps it and the dialog stays
    // open for another name (here it is then cancelled).
    void aCopyReplacesAnExistingFileOnlyWhenTheUserAgrees_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes") << "&Yes";
        QTest::newRow("no") << "&No";
    }

    void aCopyReplacesAnExistingFileOnlyWhenTheUserAgrees() {
        QFETCH(QString, answer);
        OpenWindow(50000);
        // A file already at the target path, so accepting that path in the save dialog raises the
        // question about replacing it.
        const QString target = app->Scratch(QStringLiteral("Setup copy.exe"));
        const QByteArray older = "an older file that is longer than nothing at all";
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(older);
        old.close();
        form->SkinCheckBox1->setChecked(true);
        BoxAnswerer answerer(answer);
        QString offeredName;
        int accepts = 0;
        QTimer dialogAnswer;
        connect(&dialogAnswer, &QTimer::timeout, form.get(), [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // accepts counts how often the dialog shows. The first time it is given target and
                // accepted; a second showing, which No causes by keeping the dialog open, is
                // cancelled.
                if (accepts++ == 0) {
                    offeredName = dialog->selectedFiles().value(0);
                    dialog->selectFile(target);
                    static_cast<QDialog*>(dialog)->accept();
                } else {
                    static_cast<QDialog*>(dialog)->reject();
                }
            }
        });
        dialogAnswer.start(10);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The name read before selectFile is the one the dialog suggested: the downloaded file's
        // name.
        QVERIFY2(offeredName.endsWith(QStringLiteral("/setup.exe")), qPrintable(offeredName));
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(answerer.seen[0].text.contains(QStringLiteral("already exists")),
                 qPrintable(answerer.seen[0].text));
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // Yes leaves exactly the served bytes at target; No leaves the older contents.
        QCOMPARE(copy.readAll(), answer == QStringLiteral("&Yes") ? installer : older);
        // The installer runs whatever the answer was.
        CheckInstallerRanAndIsGone();
    }

    // The suggested name comes from the network: it is made harmless before the dialog shows it.
    void theSaveDialogSuggestsAHarmlessName_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("suggested");
        // served is the file name under builds/ on the server that the link reaches; suggested is
        // the file name the save dialog must offer.
        QTest::newRow("a query that climbs to a dot file")
            << QByteArray("setup.exe?/../../.bashrc") << "setup.exe"
            << "setup.exe";
        // The link carries the override character percent-encoded; the expected suggestion lacks
        // it and ends in .exe.
        QTest::newRow("a right-to-left override")
            << QByteArray("Setup%E2%80%AEexe.sh") << QString::fromUtf8("Setup\u202Eexe.sh")
            << "Setupexe.sh.exe";
    }

    void theSaveDialogSuggestsAHarmlessName() {
        QFETCH(QByteArray, link);
        QFETCH(QString, served);
        QFETCH(QString, suggested);
        // No bytes and no run time are given, so a 2000-byte script is generated.
        OpenWindow(2000, {}, {}, 0, link, served);
        form->SkinCheckBox1->setChecked(true);
        QString offeredName;
        QTimer dialogAnswer;
        connect(&dialogAnswer, &QTimer::timeout, form.get(), [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // The dialog is cancelled right after its suggestion is read, so only the name is
                // checked.
                offeredName = dialog->selectedFiles().value(0);
                static_cast<QDialog*>(dialog)->reject();
            }
        });
        dialogAnswer.start(10);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(QFileInfo(offeredName).fileName(), suggested);
        QVERIFY(QFile::exists(marker)); // the download went through and the installer ran
    }

    void anInstallerThatCannotStartIsReportedWithTheSystemsText() {
        // The explicit 22 bytes replace the generated script, so size 0 has no effect; the bytes
        // are not a program the system can start.
        OpenWindow(0, {},
                   QByteArray("\x7f"
                              "this is not a program",
                              22));
        BoxAnswerer answerer(QStringLiteral("OK"));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        // The text is the system's own description of the failed start, shown with no icon and
        // only an OK button.
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Exec format error"));
        QCOMPARE(answerer.seen[0].buttons, QStringList{"OK"});
        QCOMPARE(answerer.seen[0].icon, QMessageBox::NoIcon);
        QVERIFY(form->WasClosed());
        // The downloaded file is deleted even though it could not be started.
        QCOMPARE(ExeFilesIn(app->PrivateFolder()), QStringList());
    }

    void aCancelledSaveStillInstalls() {
        OpenWindow(2000);
        form->SkinCheckBox1->setChecked(true);
        QTimer answer;
        connect(&answer, &QTimer::timeout, form.get(), [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Cancelling the save only skips the copy; the installer still runs afterwards.
                static_cast<QDialog*>(dialog)->reject();
            }
        });
        answer.start(10);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        CheckInstallerRanAndIsGone();
        QVERIFY(form->WasClosed());
    }

    void aCopyOntoTheInstallerItselfIsRefusedAndSaid() {
        OpenWindow(2000);
        form->SkinCheckBox1->setChecked(true);
        // The dialog asks before replacing the existing file; Yes, and the copy is then refused.
        BoxAnswerer answerer(QStringList{QStringLiteral("&Yes"), QStringLiteral("OK")});
        QTimer answer;
        connect(&answer, &QTimer::timeout, form.get(), [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // When the save dialog shows, the downloaded installer is the only .exe in the
                // private folder, and its own path is chosen as the copy target.
                const QStringList downloaded = ExeFilesIn(app->PrivateFolder());
                QCOMPARE(downloaded.size(), 1);
                dialog->selectFile(app->PrivateFolder() + downloaded.constFirst());
                static_cast<QDialog*>(dialog)->accept();
            }
        });
        answer.start(10);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // Two boxes: the question about replacing, answered Yes, then the refusal, answered OK.
        QCOMPARE(answerer.seen.size(), 2);
        QVERIFY2(answerer.seen[1].text.startsWith(QStringLiteral("Cannot save the copy")),
                 qPrintable(answerer.seen[1].text));
        // The installer was not damaged: it still ran.
        CheckInstallerRanAndIsGone();
    }

    void abortConfirmedWhileTheInstallerRunsReturnsToTheListAfterIt() {
        // The script sleeps 0.6 s after writing the marker, so the marker shows the installer is
        // running and the flow cannot end before 600 ms.
        OpenWindow(2000, {}, {}, 0.6);
        BoxAnswerer answerer(QStringLiteral("&Yes"));
        QTimer whenRunning;
        connect(&whenRunning, &QTimer::timeout, form.get(), [&] {
            if (QFile::exists(marker)) {
                whenRunning.stop();
                QTest::mouseClick(form->SkinBitBtn1, Qt::LeftButton);
            }
        });
        whenRunning.start(10);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The click returns only after the installer has exited, even though abort was confirmed
        // while it ran.
        QVERIFY(clock.elapsed() >= 600);
        QCOMPARE(answerer.seen.size(), 1);
        // Unlike a finished install, a confirmed abort returns to the list and leaves the window
        // open.
        QVERIFY(form->SkinPanel2->isVisible());
        QVERIFY(!form->WasClosed());
        CheckInstallerRanAndIsGone();
    }

    void closingWhileTheInstallerRunsEndsAfterIt() {
        OpenWindow(2000, {}, {}, 0.6);
        QTimer whenRunning;
        connect(&whenRunning, &QTimer::timeout, form.get(), [&] {
            if (QFile::exists(marker)) {
                whenRunning.stop();
                // The close comes while the installer runs; the flow still waits for it to exit,
                // hence the 600 ms lower bound.
                form->close();
            }
        });
        whenRunning.start(10);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(clock.elapsed() >= 600);
        QVERIFY(form->WasClosed());
        CheckInstallerRanAndIsGone();
    }

    void aTemporaryFolderThatCannotBeMadeAtDownloadTimeIsReported() {
        OpenWindow(2000);
        // TMPDIR changes only after the window opened and its catalogue arrived, so the failure
        // hits the download's temporary folder.
        qd::test::ScopedEnvironment missing("TMPDIR", app->Scratch(QStringLiteral("missing")));
        BoxAnswerer answerer(QStringLiteral("OK"));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(answerer.seen[0].text.contains(QStringLiteral("cannot be created")),
                 qPrintable(answerer.seen[0].text));
        // After the error the list page is still shown and the window stays open.
        QVERIFY(form->SkinPanel2->isVisible());
        QVERIFY(!form->SkinPanel1->isVisible());
        QVERIFY(!form->WasClosed());
        QVERIFY(!QFile::exists(marker));
    }

    void withNothingTickedTheButtonDoesNothing() {
        OpenWindow(1000);
        // A click at (8, 15) in the list's viewport hits the first item's check box and unticks
        // it, leaving nothing ticked.
        QTest::mouseClick(form->SkinCheckListBox1->viewport(), Qt::LeftButton, {}, QPoint(8, 15));
        QVERIFY(!form->SkinCheckListBox1->Checked(0));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // With nothing ticked, the list page stays and the window stays open.
        QVERIFY(form->SkinPanel2->isVisible());
        QVERIFY(!form->WasClosed());
    }
};

QTEST_MAIN(TestInstallFlow)
#include "test_install_flow.moc"
