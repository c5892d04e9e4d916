// Requests to end the program from the session (SIGTERM, SIGINT, SIGHUP), sent to the real program
// running as its own process against the update server on loopback: while it fetches the catalogue,
// while it downloads an installer (the server's rate limit keeps the download going) and while the
// installer runs.
#include "AppFixture.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// The program with an automatic click on "Download And Install" (program_driver.cpp).
class ProgramProcess {
public:
    explicit ProgramProcess(bool click) {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(QD_PROGRAM_DRIVER_PATH),
                       click ? QStringList{QStringLiteral("--click")} : QStringList{});
    }
    ~ProgramProcess() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    bool WaitUntilListening() {
        QDeadlineTimer deadline(30000);
        while (!FProcess.canReadLine() && FProcess.state() != QProcess::NotRunning &&
               !deadline.hasExpired()) {
            FProcess.waitForReadyRead(100);
        }
        return FProcess.readLine().trimmed() == "listening";
    }
    bool Signal(int number) { return ::kill(static_cast<pid_t>(FProcess.processId()), number) == 0; }
    // True when the program ended by itself with exit code 0 within timeoutMs.
    bool EndedCleanly(int timeoutMs) {
        return FProcess.waitForFinished(timeoutMs) && FProcess.exitStatus() == QProcess::NormalExit &&
               FProcess.exitCode() == 0;
    }
    QString Outcome() const {
        return QStringLiteral("state %1, exit status %2, exit code %3")
            .arg(FProcess.state())
            .arg(FProcess.exitStatus())
            .arg(FProcess.exitCode());
    }

private:
    QProcess FProcess;
};

// Polls condition every 20 ms until it holds or timeoutMs pass.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QFileInfoList ExeFilesIn(const QString& folder) {
    return QDir(folder).entryInfoList({QStringLiteral("*.exe")}, QDir::Files);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A catalogue whose one build, for either kind of machine, links to /builds/setup.exe.
QByteArray OneBuild() {
    return CatalogueXml(R"(<V Major="9" Release="3">)" + Edition("Demo", "x64", "setup.exe") +
                        Edition("Demo", "x86", "setup.exe") + "</V>");
}

} // namespace

class TestSignals : public QObject {
    Q_OBJECT

private slots:
    void aSignalDuringTheCatalogueFetchEndsTheProgram() {
        AppFixture app;
        app.ServeCatalogue(OneBuild());
        QVERIFY2(app.Start({"--fault", "/updates/Quendrel-9-Minor-0.xml=stall"}),
                 qPrintable(app.ServerError()));
        ProgramProcess program(false);
        QVERIFY(program.WaitUntilListening());
        QVERIFY(program.Signal(SIGTERM));
        // The stalled fetch alone would last 30 s and then show an error box that nobody answers.
        QVERIFY2(program.EndedCleanly(10000), qPrintable(program.Outcome()));
    }

    void aSignalDuringTheDownloadAbortsItAndDeletesThePartialInstaller_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aSignalDuringTheDownloadAbortsItAndDeletesThePartialInstaller() {
        QFETCH(int, signal);
        AppFixture app;
        const QString marker = app.Scratch(QStringLiteral("ran.txt"));
        // About 20 s at the server's rate: the download is still going when the signal comes.
        QByteArray installer = "#!/bin/sh\necho ran > '" + marker.toUtf8() + "'\n";
        installer += QByteArray(2000000, '#');
        app.Serve(QStringLiteral("builds/setup.exe"), installer);
        app.ServeCatalogue(OneBuild());
        QVERIFY2(app.Start({"--fault", "/builds/setup.exe=rate:100000"}), qPrintable(app.ServerError()));

        ProgramProcess program(true);
        QVERIFY(program.WaitUntilListening());
        QVERIFY2(WaitFor(
                     [&] {
                         const QFileInfoList partial = ExeFilesIn(app.PrivateFolder());
                         return !partial.isEmpty() && partial.first().size() > 0;
                     },
                     30000),
                 "the download did not start");
        QVERIFY(program.Signal(signal));
        QVERIFY2(program.EndedCleanly(10000), qPrintable(program.Outcome()));
        QCOMPARE(ExeFilesIn(app.PrivateFolder()), QFileInfoList());
        QVERIFY(!QFile::exists(marker));
    }

    void aSignalWhileTheInstallerRunsEndsTheProgramButNotTheInstaller() {
        AppFixture app;
        const QString started = app.Scratch(QStringLiteral("started.txt"));
        const QString release = app.Scratch(QStringLiteral("release"));
        const QString finished = app.Scratch(QStringLiteral("finished.txt"));
        // The installer records where it runs from, then runs until the test releases it (30 s at
        // most), then says it finished.
        const QByteArray installer = "#!/bin/sh\nexec >/dev/null 2>&1\n"
                                     "printf '%s' \"$0\" > '" +
                                     started.toUtf8() +
                                     "'\n"
                                     "i=0\nwhile [ ! -e '" +
                                     release.toUtf8() +
                                     "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                     "echo finished > '" +
                                     finished.toUtf8() + "'\n";
        app.Serve(QStringLiteral("builds/setup.exe"), installer);
        app.ServeCatalogue(OneBuild());
        QVERIFY2(app.Start(), qPrintable(app.ServerError()));

        ProgramProcess program(true);
        QVERIFY(program.WaitUntilListening());
        QVERIFY2(WaitFor([&] { return !ReadFile(started).isEmpty(); }, 30000), "the installer did not start");
        const QString installerFile = QString::fromUtf8(ReadFile(started));
        QVERIFY(program.Signal(SIGTERM));
        QVERIFY2(program.EndedCleanly(10000), qPrintable(program.Outcome()));
        QVERIFY2(!QFile::exists(installerFile), qPrintable(installerFile));
        QVERIFY(!QFile::exists(finished));

        // The installer was left running: released now, it runs to its end.
        QFile(release).open(QIODevice::WriteOnly);
        QVERIFY2(WaitFor([&] { return QFile::exists(finished); }, 10000), "the installer was stopped");
    }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "test_signals.moc"
