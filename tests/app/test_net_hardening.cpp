// The window against a broken or hostile update server and an unlucky machine, end to end: the real
// window, the update server on loopback reached through http_proxy, a real second copy of the
// program, real files in a private TMPDIR.
#include "AppFixture.h"
#include "BoxAnswerer.h"

#include "app/Main.h"
#include "app/RunAndWait.h"
#include "controls/SkinCheckListBox.h"
#include "platform/CpuArch.h"
#include "platform/SystemError.h"

#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

// The server path of the catalogue; --fault options name it to target the catalogue fetch.
const QString kCataloguePath = QStringLiteral("/updates/Quendrel-9-Minor-0.xml");

// A catalogue of builds x64 demo builds, padded with a comment to at least padTo bytes.
QByteArray Catalogue(int builds, int padTo = 0) {
    // Release numbers run from 0 to builds - 1, each linking to b<i>.exe; builds 3 gives releases
    // 0, 1 and 2.
    QByteArray versions;
    for (int i = 0; i < builds; ++i) {
        versions += "<V Major=\"9\" Release=\"" + QByteArray::number(i) + "\">" +
                    Edition("Demo", "x64", "b" + QByteArray::number(i) + ".exe") + "</V>";
    }
    QByteArray xml = CatalogueXml(versions);
    // The padding sits in an XML comment after the document, so the builds parse the same. With 4
    // bytes before and 5 after the dashes, the result is padTo + 9 bytes; padTo 0 never pads.
    if (xml.size() < padTo) {
        xml += "<!--" + QByteArray(padTo - xml.size(), '-') + "-->\r\n";
    }
    return xml;
}

QByteArray InstallerScript(const QString& marker, int size) {
    // The script writes only "ran"; tests check just that the marker exists.
    QByteArray script = "#!/bin/sh\necho ran > '" + marker.toUtf8() + "'\nexit 0\n";
    return script + QByteArray(std::max(0, size - int(script.size())), '#');
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lowers the largest file this process may write, for one scope; writes past it fail with EFBIG.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit stays, so the destructor can raise the
    // soft limit back.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write
        // fails with EFBIG instead.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = FOld;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // Not copyable, so only one object restores the saved limit and handler.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
};

} // namespace

class TestNetHardening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        qd::platform::OverrideIsX64MachineForTesting(true);
        qd::app::SetLaunchPauseForTesting([](int) {});
    }

    void aCatalogueFetchPastItsLimitsFailsAndLeavesNoFile_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<int>("catalogueSize");
        // The first two rows cap the body at 64 KiB, so an endless or 10 GiB body is stopped by
        // size; the trickle row allows 16 MiB, so only its 1000 ms total time can stop it.
        const qint64 size = 64 * 1024;
        // The catalogue repeated for ever.
        QTest::newRow("an endless body") << "endless" << size << 30000 << 0;
        QTest::newRow("10 GiB announced") << "announce:10737418240" << size << 30000 << 0;
        // 4,000 bytes a second never stall, and would take 50 s for this catalogue.
        QTest::newRow("a trickle") << "rate:4000" << qint64(16 * 1024 * 1024) << 1000 << 200 * 1024;
    }

    void aCatalogueFetchPastItsLimitsFailsAndLeavesNoFile() {
        QFETCH(QString, fault);
        QFETCH(qint64, maxBytes);
        QFETCH(int, totalMs);
        QFETCH(int, catalogueSize);
        AppFixture app;
        app.ServeCatalogue(Catalogue(3, catalogueSize));
        QVERIFY2(app.Start({"--fault", kCataloguePath + "=" + fault}), qPrintable(app.ServerError()));

        TFormMain form;
        // The limits are set before ShowMainWindow, because showing the window performs the fetch.
        form.CatalogueFetchLimits.maxBytes = maxBytes;
        form.CatalogueFetchLimits.totalTimeout = std::chrono::milliseconds(totalMs);
        // The 500 ms stall timeout never fires at 4000 bytes a second, so the trickle row ends on
        // the total timeout.
        form.CatalogueFetchLimits.stallTimeout = std::chrono::milliseconds(500);
        BoxAnswerer answerer(QStringLiteral("OK"));
        QElapsedTimer clock;
        clock.start();
        form.ShowMainWindow();

        // All three rows end well before 10 s: two by size, the trickle after about 1 s.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Quendrel Connection Error"));
        QVERIFY(form.WasClosed());
        // A failed fetch leaves no partial catalogue file in the private folder.
        QCOMPARE(FilesIn(app.PrivateFolder()), QStringList());
    }

    void theDefaultCatalogueLimitsAre16MiBAnd60Seconds() {
        const TFormMain form;
        QCOMPARE(form.CatalogueFetchLimits.maxBytes, qint64(16 * 1024 * 1024));
        QCOMPARE(form.CatalogueFetchLimits.totalTimeout, std::chrono::milliseconds(60000));
    }

    void aSecondCopyOfTheProgramDoesNotDisturbTheFirstsCatalogue() {
        // The server holds this window's last catalogue byte until the second copy has received half
        // of its own catalogue, and then keeps the second copy waiting: this window finishes while
        // the second copy is in the middle of writing its catalogue.
        AppFixture app;
        const QByteArray catalogue = Catalogue(10);
        app.ServeCatalogue(catalogue);
        QVERIFY2(app.Start({"--fault", kCataloguePath + "=overlap"}), qPrintable(app.ServerError()));

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        QTimer startSecond;
        // This polling runs every 10 ms while ShowMainWindow pumps messages during the fetch; the
        // first non-empty file in the private folder starts the second copy, once.
        connect(&startSecond, &QTimer::timeout, this, [&] {
            // Once this window's own fetch is writing, start the other copy.
            for (const QFileInfo& file : QDir(app.PrivateFolder()).entryInfoList(QDir::Files)) {
                if (file.size() > 0 && second.state() == QProcess::NotRunning) {
                    startSecond.stop();
                    // QD_PROGRAM_PATH supplies the path of the program binary.
                    second.start(QStringLiteral(QD_PROGRAM_PATH), QStringList());
                    return;
                }
            }
        });
        startSecond.start(10);
        TFormMain form;
        form.ShowMainWindow();
        startSecond.stop();

        // The second copy, held back by the server, must still be running when this window has
        // finished.
        QVERIFY(second.state() != QProcess::NotRunning);
        QVERIFY(form.isVisible());
        QCOMPARE(form.SkinCheckListBox1->Count(), 10);
        QCOMPARE(form.MaxKAUpdateSW, 10);
        // Update.xml holds this window's catalogue byte for byte, with no bytes from the second
        // copy's write.
        QCOMPARE(ReadAll(app.PrivateFolder() + QStringLiteral("Update.xml")), catalogue);
        // Killing and then waiting reaps the child before the QProcess object is destroyed.
        second.kill();
        QVERIFY(second.waitForFinished(10000));
    }

    void aRelativeLinkIsResolvedAgainstTheCatalogueAddress() {
        AppFixture app;
        const QString marker = app.Scratch(QStringLiteral("ran.txt"));
        // Served under updates/builds/, below the catalogue's updates/ folder, while the link says
        // only builds/setup.exe.
        app.Serve(QStringLiteral("updates/builds/setup.exe"), InstallerScript(marker, 2000));
        app.ServeCatalogue(CatalogueXml(R"(<V Major="9"><Demo CPU="x64" Link="builds/setup.exe"/></V>)"));
        QVERIFY2(app.Start(), qPrintable(app.ServerError()));
        TFormMain form;
        form.ShowMainWindow();
        QCOMPARE(form.SkinCheckListBox1->Count(), 1);
        BoxAnswerer answerer(QStringLiteral("OK"));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        // No box at all: the relative link was downloaded and the installer ran without any
        // message.
        QCOMPARE(answerer.seen.size(), 0);
        QVERIFY2(QFile::exists(marker), "the installer did not run");
        QVERIFY(form.WasClosed());
    }

    void aLocalWriteFailureShowsTheSystemsTextAndNetworkFailuresDoNot_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("limitFileSize");
        QTest::addColumn<QString>("text");
        // The expected text is the system's own message for EFBIG, which the 64 KiB limit causes
        // during the 300000-byte download.
        QTest::newRow("file too large") << QString() << true << qd::platform::SystemErrorMessage(EFBIG);
        // The server cuts the installer off after 1000 bytes; this network failure gets the
        // generic text rather than a system message.
        QTest::newRow("connection cut")
            << "truncate:1000" << false << QStringLiteral("Connection error or installation in progress");
    }

    void aLocalWriteFailureShowsTheSystemsTextAndNetworkFailuresDoNot() {
        QFETCH(QString, fault);
        QFETCH(bool, limitFileSize);
        QFETCH(QString, text);
        AppFixture app;
        const QString marker = app.Scratch(QStringLiteral("ran.txt"));
        app.Serve(QStringLiteral("builds/setup.exe"), InstallerScript(marker, 300000));
        app.ServeCatalogue(CatalogueXml(R"(<V Major="9">)" + Edition("Demo", "x64", "setup.exe") + "</V>"));
        QStringList args;
        if (!fault.isEmpty()) {
            args << "--fault"
                 << "/builds/setup.exe=" + fault;
        }
        QVERIFY2(app.Start(args), qPrintable(app.ServerError()));
        TFormMain form;
        form.ShowMainWindow();
        QCOMPARE(form.SkinCheckListBox1->Count(), 1);

        BoxAnswerer answerer(QStringLiteral("OK"));
        {
            // The limit lasts only for the click, so the fixture and the checks below write
            // without it.
            std::unique_ptr<FileSizeLimit> limit;
            if (limitFileSize) {
                limit = std::make_unique<FileSizeLimit>(64 * 1024);
            }
            QTest::mouseClick(form.Button1, Qt::LeftButton);
        }
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Error"));
        QCOMPARE(answerer.seen[0].text, text);
        QVERIFY(form.WasClosed());
        QVERIFY(!QFile::exists(marker));
        // No .exe is left in the private folder after either failure.
        QCOMPARE(QDir(app.PrivateFolder()).entryList({QStringLiteral("*.exe")}, QDir::Files), QStringList());
    }
};

QTEST_MAIN(TestNetHardening)
#include "test_net_hardening.moc"
