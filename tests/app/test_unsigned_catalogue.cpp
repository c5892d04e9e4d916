// A build without trusted keys, end to end (NoCatalogueKeys.cpp): an unsigned, undated catalogue is
// used as before, no signature is fetched, every build is listed, and the Size and Sha256 that a build
// has are still enforced.
#include "BoxAnswerer.h"
#include "SignedSite.h"

#include "app/CatalogueTrust.h"
#include "app/Main.h"
#include "app/RunAndWait.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinWidgets.h"
#include "platform/CpuArch.h"

#include <QtTest>

using namespace signed_site;

class TestUnsignedCatalogue : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> app;
    // Destroyed before app in cleanup.
    std::unique_ptr<TFormMain> form;
    QString marker;
    QByteArray installer;

    // Serves an unsigned catalogue: setup.exe with the given attributes first, then a build without
    // any, both x64 demo builds; opens the window with the first ticked.
    void Open(const QByteArray& attributes, const QStringList& serverArgs = {}) {
        // Empty root attributes give neither an Expires time nor any signature; both builds are
        // x64 demo builds.
        app->ServeCatalogue(CatalogueWith({}, R"(<V Major="9" Release="3" Build="120">)" +
                                                  EditionWith("Demo", "x64", "setup.exe", attributes) +
                                                  R"(</V><V Major="9" Release="2">)" +
                                                  EditionWith("Demo", "x64", "plain.exe", {}) + "</V>"));
        app->Serve(QStringLiteral("builds/setup.exe"), installer);
        // plain.exe is served the same bytes, so either build can be installed.
        app->Serve(QStringLiteral("builds/plain.exe"), installer);
        QVERIFY2(app->Start(serverArgs), qPrintable(app->ServerError()));
        form = std::make_unique<TFormMain>();
        form->ShowMainWindow();
        QVERIFY(form->isVisible());
        QCOMPARE(form->SkinCheckListBox1->Count(), 2);
        // The setup.exe row is ticked at open, so a click installs that build.
        QVERIFY(form->SkinCheckListBox1->Checked(0));
        // No signature file is saved, since none is fetched.
        QVERIFY(!QFile::exists(app->PrivateFolder() + QStringLiteral("Update.xml.sig")));
    }

    void CheckInstalled() {
        QVERIFY2(QFile::exists(marker), "the installer did not run");
        QVERIFY(form->WasClosed());
        // A successful install leaves no downloaded .exe in the private folder.
        QCOMPARE(ExeFilesIn(app->PrivateFolder()), QStringList());
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        qd::platform::OverrideIsX64MachineForTesting(true);
        qd::app::SetLaunchPauseForTesting([](int) {});
        // These tests mean something only when the executable has no trusted keys.
        QVERIFY(qd::app::TrustedCatalogueKeys().isEmpty());
    }

    void init() {
        app = std::make_unique<AppFixture>();
        marker = app->Scratch(QStringLiteral("ran.txt"));
        // Rebuilt per test so its marker path points into the fresh fixture.
        installer = InstallerScript(marker, 100000);
    }

    void cleanup() {
        form.reset();
        app.reset();
    }

    void aBuildWithoutSizeOrHashInstalls() {
        // No Size or Sha256, so nothing is checked and the build still installs.
        Open({});
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        CheckInstalled();
    }

    void aBuildWithTheRightSizeAndHashInstalls() {
        Open(IntegrityAttributes(installer));
        // Size is read into the table even from an unsigned catalogue.
        QCOMPARE(form->KAUpdateSW[0].Size, installer.size());
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        CheckInstalled();
    }

    void aGivenHashOrSizeIsStillEnforced_data() {
        QTest::addColumn<QByteArray>("attributes"); // null: the installer's own Size and Sha256
        QTest::addColumn<QStringList>("serverArgs");
        QTest::newRow("one byte changed in flight")
            << QByteArray() << QStringList{"--fault", "/builds/setup.exe=corrupt:99999"};
        // 64 hex digits form a well-formed Sha256 that does not match.
        QTest::newRow("another hash")
            << QByteArray(" Sha256=\"" + QByteArray(64, 'a') + "\"") << QStringList();
        // Only a Size, and a wrong one, with no hash.
        QTest::newRow("another size") << QByteArray(" Size=\"5\"") << QStringList();
    }

    void aGivenHashOrSizeIsStillEnforced() {
        QFETCH(QByteArray, attributes);
        QFETCH(QStringList, serverArgs);
        Open(attributes.isNull() ? IntegrityAttributes(installer) : attributes, serverArgs);
        BoxAnswerer answerer(QStringLiteral("OK"));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text,
                 QStringLiteral("The downloaded installer failed its integrity check and was not run."));
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(ExeFilesIn(app->PrivateFolder()), QStringList());
        // After the refusal the window stays open at SkinPanel2, so the user can try again.
        QVERIFY(form->SkinPanel2->isVisible());
        QVERIFY(!form->WasClosed());
    }
};

QTEST_MAIN(TestUnsignedCatalogue)
#include "test_unsigned_catalogue.moc"
