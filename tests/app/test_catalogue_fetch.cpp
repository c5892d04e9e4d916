// The catalogue fetch at first show, end to end: the real window, the update server on loopback
// reached through http_proxy, the private temporary folder.
#include "AppFixture.h"
#include "BoxAnswerer.h"

#include "app/Main.h"
#include "controls/SkinCheckListBox.h"
#include "platform/CpuArch.h"
#include "platform/Files.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Six editions over three versions, in table order a64, a32, f64, b64, b32, c64. The x64 demos are
// entries 0, 3 and 5 and the other demos are 1 and 4, since an empty CPU is not x64 and letter
// case in element names and CPU values is ignored.
QByteArray MixedCatalogue() {
    return CatalogueXml(R"(<V Major="9" Minor="0" Release="3" Build="120">)" +
                        Edition("Demo", "x64", "a64.exe") + Edition("Demo", "x86", "a32.exe") +
                        Edition("Full", "x64", "f64.exe") + "</V>" +
                        R"(<V Major="9" Minor="0" Release="2" Build="7">)" +
                        Edition("demo", "X64", "b64.exe") + Edition("Demo", "", "b32.exe") + "</V>" +
                        R"(<V Major="8" Build="-1">)" + Edition("DEMO", "x64", "c64.exe") + "</V>");
}

// Collects the row texts in list order.
QStringList Captions(const TSkinCheckListBox* list) {
    QStringList result;
    for (int i = 0; i < list->Count(); ++i) {
        result << list->item(i)->text();
    }
    return result;
}

} // namespace

class TestCatalogueFetch : public QObject {
    Q_OBJECT

private slots:
    // Keeps the application alive when one test's forms close, before the next test runs.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Each row gives the simulated machine and the captions expected from MixedCatalogue: the
    // machine's own demo builds in document order, with the negative build number shown as read.
    void listsTheMachinesDemoBuildsWithTheFirstTicked_data() {
        QTest::addColumn<bool>("x64");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("x64") << true
                             << QStringList{"Quendrel x64 V 9.0.3.120", "Quendrel x64 V 9.0.2.7",
                                            "Quendrel x64 V 8.0.0.-1"};
        // On a machine that is not x64, both the x86 demo and the CPU-less demo are captioned x32.
        QTest::newRow("other") << false << QStringList{"Quendrel x32 V 9.0.3.120", "Quendrel x32 V 9.0.2.7"};
    }

    void listsTheMachinesDemoBuildsWithTheFirstTicked() {
        QFETCH(bool, x64);
        QFETCH(QStringList, captions);
        // Set before the fixture starts, so the form's listing uses the simulated architecture.
        qd::platform::OverrideIsX64MachineForTesting(x64);
        AppFixture app;
        app.ServeCatalogue(MixedCatalogue());
        QVERIFY2(app.Start({"--rate", "20000"}), qPrintable(app.ServerError()));

        TFormMain form;
        bool visibleDuringFetch = true;
        bool probed = false;
        // Fires 20 ms into the event loop that ShowMainWindow runs while fetching, and records
        // whether the window was already on screen.
        QTimer::singleShot(20, &form, [&] {
            probed = true;
            visibleDuringFetch = form.isVisible();
        });
        form.ShowMainWindow();

        // probed shows that ShowMainWindow ran events before returning, and the window appears
        // only after the fetch.
        QVERIFY(probed);
        QVERIFY(!visibleDuringFetch);
        QVERIFY(form.isVisible());
        QVERIFY(!form.WasClosed());
        const TSkinCheckListBox* list = form.SkinCheckListBox1;
        QCOMPARE(Captions(list), captions);
        // Only the first row is ticked, and only the first row is enabled.
        for (int i = 0; i < list->Count(); ++i) {
            QCOMPARE(list->Checked(i), i == 0);
            QCOMPARE(list->ItemEnabled(i), i == 0);
        }
        // Counts every read entry, six in all, not just the listed rows.
        QCOMPARE(form.MaxKAUpdateSW, 6);
        // The run's own copy was published under the shared name, and nothing else is left.
        QCOMPARE(QDir(app.PrivateFolder()).entryList(QDir::Files), QStringList{"Update.xml"});
        // Every row's object is its entry's link in the table.
        const auto* link = static_cast<const QString*>(list->ItemObject(0));
        // Row 0 is table entry 0 on x64, and entry 1, the x86 demo, otherwise.
        QCOMPARE(link, &form.KAUpdateSW[x64 ? 0 : 1].Link);
    }

    // The one edition is x32, so an x64 machine lists nothing, yet the table still holds that
    // entry.
    void aCatalogueWithoutMatchesGivesAnEmptyList() {
        qd::platform::OverrideIsX64MachineForTesting(true);
        AppFixture app;
        app.ServeCatalogue(CatalogueXml(R"(<V Major="9">)" + Edition("Demo", "x32", "a.exe") + "</V>"));
        QVERIFY2(app.Start(), qPrintable(app.ServerError()));
        TFormMain form;
        form.ShowMainWindow();
        QVERIFY(form.isVisible());
        QCOMPARE(form.SkinCheckListBox1->Count(), 0);
        QCOMPARE(form.MaxKAUpdateSW, 1);
    }

    // The server answers the catalogue request with status 500. One error box appears, the window
    // is never shown, and the table stays empty.
    void aFailedFetchReportsOnceAndEndsWithoutShowingTheWindow() {
        AppFixture app;
        app.ServeCatalogue(MixedCatalogue());
        // Made beforehand with owner-only permissions, so the older copy written into it is within
        // the run's reach; MaxKAUpdateSW of 0 below shows that copy is not read.
        QDir().mkpath(app.PrivateFolder());
        QFile::setPermissions(app.PrivateFolder(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile old(app.PrivateFolder() + QStringLiteral("Update.xml"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(MixedCatalogue());
        old.close();
        QVERIFY2(app.Start({"--fault", "/updates/Quendrel-9-Minor-0.xml=status:500"}),
                 qPrintable(app.ServerError()));

        TFormMain form;
        // Presses OK on every message box and records what each box showed.
        BoxAnswerer answerer(QStringLiteral("OK"));
        bool windowBehindBox = true;
        // Runs at the first turn of the event loop inside ShowMainWindow; the window must still be
        // hidden then.
        QTimer::singleShot(0, &form, [&] { windowBehindBox = form.isVisible(); });
        form.ShowMainWindow();

        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Error"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Quendrel Connection Error"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen[0].buttons, QStringList{"OK"});
        QVERIFY(!windowBehindBox);
        QVERIFY(form.WasClosed());
        QVERIFY(!form.isVisible());
        QCOMPARE(form.SkinCheckListBox1->Count(), 0);
        QCOMPARE(form.MaxKAUpdateSW, 0);
    }

    // Whatever holds the usual private folder's name, another user's folder included, the program
    // runs in a fresh private folder of its own and leaves that name alone.
    void aTakenPrivateFolderNameDoesNotStopTheProgram_data() {
        // owner is the uid the usual folder is given, and mode is its permission bits.
        QTest::addColumn<uint>("owner");
        QTest::addColumn<int>("mode");
        QTest::newRow("another user's folder") << 4321u << 0700;
        QTest::newRow("a folder open to others") << uint(geteuid()) << 0777;
    }

    void aTakenPrivateFolderNameDoesNotStopTheProgram() {
        QFETCH(uint, owner);
        QFETCH(int, mode);
        // Only root may give a folder to another uid.
        if (owner != geteuid() && geteuid() != 0) {
            QSKIP("giving a folder to another user needs root");
        }
        qd::platform::OverrideIsX64MachineForTesting(true);
        AppFixture app;
        app.ServeCatalogue(MixedCatalogue());
        QVERIFY2(app.Start(), qPrintable(app.ServerError()));
        const QByteArray usual = QFile::encodeName(app.PrivateFolder());
        // Made after the fixture starts and before the form exists, so the program finds the name
        // already taken.
        QVERIFY(mkdir(usual.constData(), 0700) == 0);
        QVERIFY(chmod(usual.constData(), mode_t(mode)) == 0);
        QVERIFY(chown(usual.constData(), owner, owner) == 0);

        TFormMain form;
        BoxAnswerer answerer(QStringLiteral("OK"));
        form.ShowMainWindow();
        QCOMPARE(answerer.seen.size(), 0);
        QVERIFY(form.isVisible());
        QCOMPARE(form.SkinCheckListBox1->Count(), 3);
        const QString own = qd::platform::UserTempDirectory();
        // The fresh folder is the usual path without its final separator, followed by a hyphen and
        // a suffix.
        QVERIFY2(own.startsWith(app.PrivateFolder().chopped(1) + QLatin1Char('-')), qPrintable(own));
        QVERIFY(QFile::exists(own + QStringLiteral("Update.xml")));
        // Nothing is written into the taken folder, and its owner is unchanged.
        QVERIFY(!QFile::exists(app.PrivateFolder() + QStringLiteral("Update.xml")));
        const QFileInfo left(app.PrivateFolder());
        QCOMPARE(left.ownerId(), owner);
    }

    // With TMPDIR pointing at a folder that does not exist, the private folder cannot be created.
    // The single box carries the system's error text, and the form ends closed.
    void aTemporaryFolderThatCannotBeMadeIsReported() {
        AppFixture app;
        app.ServeCatalogue(MixedCatalogue());
        QVERIFY2(app.Start(), qPrintable(app.ServerError()));
        qd::test::ScopedEnvironment missing("TMPDIR", app.Scratch(QStringLiteral("missing")));
        TFormMain form;
        BoxAnswerer answerer(QStringLiteral("OK"));
        form.ShowMainWindow();
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(
            answerer.seen[0].text.contains(QStringLiteral("cannot be created: No such file or directory")),
            qPrintable(answerer.seen[0].text));
        QVERIFY(form.WasClosed());
    }
};

QTEST_MAIN(TestCatalogueFetch)
#include "test_catalogue_fetch.moc"
