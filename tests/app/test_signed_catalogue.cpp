// A build with trusted keys, end to end: the real window, the update server on loopback reached
// through http_proxy, real installer scripts and real files. This executable trusts the two test keys
// (TestCatalogueKeys.cpp): catalogues must be signed by one of them and carry a future Expires time,
// and only builds with Size and Sha256 are listed and installed, after their check.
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

namespace {

// The catalogue's path on the server; its signature is served at this path plus .sig.
const QByteArray kCatalogueUrlPath = "updates/Quendrel-9-Minor-0.xml";
// Every refusal box begins with this line, followed by a single line of reason.
const QString kRefused = QStringLiteral("The build catalogue could not be verified.\n");
const QString kIntegrity =
    QStringLiteral("The downloaded installer failed its integrity check and was not run.");

} // namespace

// init gives each test a fresh fixture, marker and installer; cleanup destroys the window before
// the fixture it used.
class TestSignedCatalogue : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> app;
    // Built only after the server has started, because ShowMainWindow fetches the catalogue.
    std::unique_ptr<TFormMain> form;
    // The file the installer script writes when it runs; its absence proves nothing ran.
    QString marker;
    // Rebuilt in each init from marker, so it writes into that test's scratch folder.
    QByteArray installer;

    // Serves catalogue (and signature, when given) and the installer (or served instead of it),
    // starts the server and shows the window.
    void Open(const QByteArray& catalogue, const std::optional<QByteArray>& signature,
              const QStringList& serverArgs = {}, const QByteArray& served = {}) {
        app->ServeCatalogue(catalogue);
        // Without a signature, no .sig file is served at all.
        if (signature) {
            app->Serve(QString::fromLatin1(kCatalogueUrlPath) + QStringLiteral(".sig"), *signature);
        }
        // A null served means the real installer; the tampering rows pass other bytes here while
        // the catalogue keeps the real installer's Size and Sha256.
        app->Serve(QStringLiteral("builds/setup.exe"), served.isNull() ? installer : served);
        QVERIFY2(app->Start(serverArgs), qPrintable(app->ServerError()));
        form = std::make_unique<TFormMain>();
        form->ShowMainWindow();
    }

    // A catalogue with the x64 demo setup.exe (Size and Sha256 of the installer, or attributes),
    // one without them, and one for another processor.
    QByteArray Catalogue(const QByteArray& rootAttributes, const QByteArray& attributes = {}) const {
        // The machine is forced to x64, and with trusted keys only builds with Size and Sha256 are
        // listed, so of the three editions only the 9.3 x64 one appears in the list.
        return CatalogueWith(
            rootAttributes,
            R"(<V Major="9" Release="3" Build="120">)" +
                EditionWith("Demo", "x64", "setup.exe",
                            attributes.isNull() ? IntegrityAttributes(installer) : attributes) +
                EditionWith("Demo", "x32", "setup32.exe", IntegrityAttributes(installer)) +
                R"(</V><V Major="9" Release="2">)" + Edition("Demo", "x64", "unchecked.exe") + "</V>");
    }

    // Checks both that the installer never ran and that no .exe, partial or whole, remains in the
    // private folder.
    void CheckNothingRanOrIsLeft() {
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(ExeFilesIn(app->PrivateFolder()), QStringList());
    }

private slots:
    void initTestCase() {
        // Closing the window must not quit the application, since tests inspect the closed window
        // and later tests open new ones.
        QApplication::setQuitOnLastWindowClosed(false);
        // Forces the x64 choice, so the same build is listed on any machine.
        qd::platform::OverrideIsX64MachineForTesting(true);
        // An empty hook removes the launch pause so installs finish quickly.
        qd::app::SetLaunchPauseForTesting([](int) {});
        // This executable is built with exactly two trusted keys; the key rows rely on that.
        QCOMPARE(qd::app::TrustedCatalogueKeys().size(), 2);
    }

    void init() {
        // A fresh fixture per test, so served files, scratch files and the private folder do not
        // carry over.
        app = std::make_unique<AppFixture>();
        marker = app->Scratch(QStringLiteral("ran.txt"));
        installer = InstallerScript(marker, 200000);
    }

    void cleanup() {
        // The form goes first, while the fixture it used still exists.
        form.reset();
        app.reset();
    }

    void aSignedCatalogueWithGoodHashesInstalls_data() {
        // Each trusted key must be accepted on its own, not just the first.
        QTest::addColumn<QString>("key");
        QTest::newRow("the first key") << QStringLiteral("first");
        QTest::newRow("the second of two trusted keys") << QStringLiteral("second");
    }

    void aSignedCatalogueWithGoodHashesInstalls() {
        QFETCH(QString, key);
        // ExpiresIn(30) gives a future Expires time, which a signed catalogue must carry.
        const QByteArray catalogue = Catalogue(ExpiresIn(30));
        Open(catalogue, SignatureFileText(TestKey(key.toLatin1().constData()), catalogue),
             {"--rate", "2000000"});
        QVERIFY(form->isVisible());
        // Only the build that can be checked is listed.
        QCOMPARE(form->SkinCheckListBox1->Count(), 1);
        QCOMPARE(form->SkinCheckListBox1->item(0)->text(), QStringLiteral("Quendrel x64 V 9.0.3.120"));
        // The table counts all three editions of the catalogue, although the list shows one.
        QCOMPARE(form->MaxKAUpdateSW, 3);
        // The Size from the catalogue equals the installer's byte count.
        QCOMPARE(form->KAUpdateSW[0].Size, installer.size());
        // A verified catalogue leaves its signature in the private folder.
        QVERIFY(QFile::exists(app->PrivateFolder() + QStringLiteral("Update.xml.sig")));

        // The click downloads, checks and runs the installer; afterwards the window is closed and
        // the download is gone.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QFile ran(marker);
        QVERIFY2(ran.open(QIODevice::ReadOnly), "the installer did not run");
        QVERIFY(form->WasClosed());
        QCOMPARE(ExeFilesIn(app->PrivateFolder()), QStringList());
    }

    void aTamperedInstallerIsRefusedAndTheListComesBack_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<int>("servedBytes"); // served bytes more (or fewer) than the installer's
        QTest::addColumn<int>("sizeOff");     // catalogue Size more (or less) than the installer's
        // Same length, different content: only the Sha256 check can catch it.
        QTest::newRow("one byte changed in flight")
            << QStringList{"--fault", "/builds/setup.exe=corrupt:100"} << 0 << 0;
        // The body is intact, but the catalogue's Size is one more than its length.
        QTest::newRow("a wrong size") << QStringList() << 0 << 1;
        // Announced rows send the body with its length declared; chunked rows do not, so a length
        // mismatch shows only once the body ends.
        QTest::newRow("a longer body, announced") << QStringList() << 100000 << 0;
        QTest::newRow("a longer body, not announced")
            << QStringList{"--fault", "/builds/setup.exe=chunked"} << 100000 << 0;
        QTest::newRow("a shorter body, announced") << QStringList() << -1 << 0;
        QTest::newRow("a shorter body, not announced")
            << QStringList{"--fault", "/builds/setup.exe=chunked"} << -1 << 0;
    }

    void aTamperedInstallerIsRefusedAndTheListComesBack() {
        QFETCH(QStringList, serverArgs);
        QFETCH(int, servedBytes);
        QFETCH(int, sizeOff);
        // servedBytes -1 gives left(size - 1), all but the last byte; 100000 appends 100000 '#'
        // bytes to the installer.
        const QByteArray served = servedBytes >= 0 ? installer + QByteArray(servedBytes, '#')
                                                   : installer.left(installer.size() + servedBytes);
        // Size and Sha256 always describe the real installer, with Size shifted by sizeOff, so any
        // change to the served bytes is a mismatch.
        const QByteArray attributes =
            " Size=\"" + QByteArray::number(installer.size() + sizeOff) + "\" Sha256=\"" +
            QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex() + "\"";
        const QByteArray catalogue = Catalogue(ExpiresIn(30), attributes);
        Open(catalogue, SignatureFileText(TestKey("first"), catalogue), serverArgs, served);
        QCOMPARE(form->SkinCheckListBox1->Count(), 1);

        // Answers each box with OK and records it in seen.
        BoxAnswerer answerer(QStringLiteral("OK"));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, kIntegrity);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Error"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        CheckNothingRanOrIsLeft();
        // After the refusal the window goes back to SkinPanel2 with the build still ticked, so the
        // user can retry.
        QVERIFY(form->SkinPanel2->isVisible());
        QVERIFY(!form->SkinPanel1->isVisible());
        QVERIFY(!form->WasClosed());
        QVERIFY(form->SkinCheckListBox1->Checked(0));

        // The user may try again; the same installer is refused the same way.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The retry is checked again, not passed because the same file was refused before.
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[1].text, kIntegrity);
        CheckNothingRanOrIsLeft();
        QVERIFY(!form->WasClosed());
    }

    void aRefusedCatalogueEndsTheProgramWithTheReason_data() {
        QTest::addColumn<QString>("signWith"); // a test key, "unknown", "other bytes", "none" or "garbage"
        QTest::addColumn<QByteArray>("rootAttributes");
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QString>("reason");
        // Every case where a signature is present but does not verify gives this one reason.
        const QString bad = QStringLiteral("Its signature does not match any trusted key.");
        QTest::newRow("no signature")
            << "none" << ExpiresIn(30) << QStringList() << "No signature was found for it.";
        // A server error for the .sig counts as a missing signature.
        QTest::newRow("a signature server error")
            << "first" << ExpiresIn(30)
            << QStringList{"--fault", "/updates/Quendrel-9-Minor-0.xml.sig=status:500"}
            << "No signature was found for it.";
        // Signs the catalogue plus a trailing CR LF: a valid signature, but over different bytes.
        QTest::newRow("a bad signature") << "other bytes" << ExpiresIn(30) << QStringList() << bad;
        QTest::newRow("not a signature") << "garbage" << ExpiresIn(30) << QStringList() << bad;
        QTest::newRow("an unknown key") << "unknown" << ExpiresIn(30) << QStringList() << bad;
        // The signature matches the served catalogue, but the bytes the program receives are
        // altered.
        QTest::newRow("a catalogue changed in flight")
            << "first" << ExpiresIn(30)
            << QStringList{"--fault", "/updates/Quendrel-9-Minor-0.xml=corrupt:60"} << bad;
        // The reason quotes the Expires value as written.
        QTest::newRow("an expired catalogue")
            << "first" << QByteArray(" Expires=\"2020-01-01T00:00:00Z\"") << QStringList()
            << "It is past its expiry time, 2020-01-01T00:00:00Z.";
        // A time that is no longer in the future when checked is refused; only the fixed part of
        // the reason is matched, because the quoted time differs on each run.
        QTest::newRow("expiring now") << "first" << ExpiresIn(0) << QStringList() << "past its expiry time";
        QTest::newRow("an undated catalogue")
            << "first" << QByteArray() << QStringList() << "It has no expiry time.";
        // A date without a time of day is not read as an expiry time, so it gives the same reason
        // as a missing one.
        QTest::newRow("a malformed expiry time")
            << "first" << QByteArray(" Expires=\"2099-01-01\"") << QStringList() << "It has no expiry time.";
    }

    void aRefusedCatalogueEndsTheProgramWithTheReason() {
        QFETCH(QString, signWith);
        QFETCH(QByteArray, rootAttributes);
        QFETCH(QStringList, serverArgs);
        QFETCH(QString, reason);
        const QByteArray catalogue = Catalogue(rootAttributes);
        std::optional<QByteArray> signature;
        // A freshly generated key pair, neither of the two trusted keys, signs the right bytes.
        if (signWith == QLatin1String("unknown")) {
            const QString unknown = app->Scratch(QStringLiteral("unknown.pem"));
            QString error;
            QVERIFY2(
                qd::signing::GenerateKeyPair(unknown, app->Scratch(QStringLiteral("unknown.pub")), &error),
                qPrintable(error));
            signature = SignatureFileText(unknown, catalogue);
        } else if (signWith == QLatin1String("other bytes")) {
            signature = SignatureFileText(TestKey("first"), catalogue + "\r\n");
        } else if (signWith == QLatin1String("garbage")) {
            signature = QByteArray("this is not a signature\n");
        } else if (signWith != QLatin1String("none")) {
            signature = SignatureFileText(TestKey(signWith.toLatin1().constData()), catalogue);
        }

        // Created before the window is shown, because the refusal box appears during
        // ShowMainWindow.
        BoxAnswerer answerer(QStringLiteral("OK"));
        bool windowBehindBox = true;
        // The same steps as Open, written out so that the timer below is armed after the form
        // exists and before it is shown.
        app->ServeCatalogue(catalogue);
        if (signature) {
            app->Serve(QString::fromLatin1(kCatalogueUrlPath) + QStringLiteral(".sig"), *signature);
        }
        app->Serve(QStringLiteral("builds/setup.exe"), installer);
        QVERIFY2(app->Start(serverArgs), qPrintable(app->ServerError()));
        form = std::make_unique<TFormMain>();
        // The zero-delay timer fires once events are processed during ShowMainWindow and records
        // whether the window had been shown by then; the test requires that it had not.
        QTimer::singleShot(0, form.get(), [&] { windowBehindBox = form->isVisible(); });
        form->ShowMainWindow();

        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Error"));
        // The text must be the fixed first line plus the reason, with exactly one newline, so the
        // reason takes a single line.
        QVERIFY2(answerer.seen[0].text.startsWith(kRefused), qPrintable(answerer.seen[0].text));
        QVERIFY2(answerer.seen[0].text.mid(kRefused.size()).contains(reason),
                 qPrintable(answerer.seen[0].text));
        QCOMPARE(answerer.seen[0].text.count(QLatin1Char('\n')), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QVERIFY(!windowBehindBox);
        // A refused catalogue closes the window.
        QVERIFY(form->WasClosed());
        QVERIFY(!form->isVisible());
        // Nothing from the refused catalogue is in the table or the list.
        QCOMPARE(form->MaxKAUpdateSW, 0);
        QCOMPARE(form->SkinCheckListBox1->Count(), 0);
        CheckNothingRanOrIsLeft();
    }
};

// QTEST_MAIN creates a QApplication, which the window and the modal boxes need.
QTEST_MAIN(TestSignedCatalogue)
#include "test_signed_catalogue.moc"
