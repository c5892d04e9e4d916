/*
 * Runs RunAndWait against small shell scripts written into a private temporary folder. It checks
 * that the scripts start with their parameter string split into arguments, that the call returns
 * -1 in the cases checked, that it waits out the launch pause, that events keep flowing while it
 * waits, and that launch failures appear in a box parented to the test window. init swaps the
 * launch pause for a hook that records each requested length; cleanup removes the hook, deletes
 * the output file and checks that no child process is left. AnswerNextBox answers boxes from a
 * polling timer, since the box appears while RunAndWait is still running.
 */
#include "app/RunAndWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>

using qd::app::RunAndWait;

namespace {

// What a modal box showed when the test answered it.
struct TBoxSeen {
    // Set only once a modal QMessageBox was seen; the other fields mean something only when it is
    // true.
    bool Found = false;
    QString Text;
    QString ObjectName;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // Texts of every button, in the order buttons() returns them.
    QStringList Buttons;
    // Compared with the test window to check which widget owns the box.
    QWidget* Parent = nullptr;
};

// Answers the next modal message box with its first button, recording what it showed.
void AnswerNextBox(TBoxSeen& seen) {
    // Parented to qApp so it outlives this function; it keeps polling until a box appears, then
    // deletes itself. seen is captured by reference, so it must live until the box has been
    // answered.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen] {
        // Between polls the active modal widget may be nothing or another kind of dialog; the
        // timer then just tries again 10 ms later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        seen.Found = true;
        seen.Text = box->text();
        seen.ObjectName = box->objectName();
        seen.Icon = box->icon();
        seen.Parent = box->parentWidget();
        for (QAbstractButton* button : box->buttons()) {
            seen.Buttons << button->text();
        }
        // Clicking the first button closes the box and lets the blocked call go on.
        box->buttons().value(0)->click();
        // deleteLater rather than delete, because the timer is the sender of the signal that is
        // running this lambda.
        timer->deleteLater();
    });
    timer->start();
}

// True unless waitid fails with ECHILD, meaning no child is left. WNOHANG keeps it from blocking,
// and P_ALL looks at every child; without WNOWAIT an exited child found here is also reaped.
bool HasChildren() {
    siginfo_t info{};
    return !(waitid(P_ALL, 0, &info, WEXITED | WNOHANG) == -1 && errno == ECHILD);
}

} // namespace

class TestRunAndWait : public QObject {
    Q_OBJECT
private:
    // The file gets mode 0600, read and write for the owner with no execute bit; the tests expect
    // RunAndWait to start such files all the same.
    QString WriteFile(const QString& name, const QByteArray& content) {
        const QString path = FDir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        file.close();
        chmod(QFile::encodeName(path).constData(), 0600);
        return path;
    }
    QString Out() const { return FDir.filePath(QStringLiteral("out.txt")); }
    // Empty when the script never wrote the file.
    QByteArray ReadOut() const {
        QFile file(Out());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
    // Kept shown and active so that a failure box has a window to take as its parent.
    QWidget FWindow;
    // Each pause length RunAndWait requested, in milliseconds, in request order.
    QList<int> FPauses;

private slots:
    void initTestCase() {
        FWindow.resize(200, 100);
        FWindow.show();
        FWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&FWindow));
    }
    void init() {
        // The box of a previous test may have taken the activation with it.
        FWindow.activateWindow();
        // Retried because activation reaches the window asynchronously.
        QTRY_COMPARE(QApplication::activeWindow(), &FWindow);
        FPauses.clear();
        qd::app::SetLaunchPauseForTesting([this](int ms) { FPauses << ms; });
    }
    void cleanup() {
        qd::app::SetLaunchPauseForTesting({});
        QFile::remove(Out());
        // Fails when RunAndWait left a child process that was never waited for.
        QVERIFY(!HasChildren());
    }

    void startsPrivateExeScriptWithArguments() {
        // The script prints its argument count and first two arguments, which shows how the
        // parameter string was split.
        const QString path = WriteFile(QStringLiteral("tmpAB12.exe"), "#!/bin/sh\necho \"$#:$1:$2\" > \"" +
                                                                          QFile::encodeName(Out()) + "\"\n");
        bool started = false;
        // Splitting happens on spaces outside quotes and the quotes are removed: /S "two words"
        // becomes 2 arguments, /S and two words, hence 2:/S:two words.
        QCOMPARE(RunAndWait(path, QStringLiteral(R"(/S "two words")"), started), -1);
        QVERIFY(started);
        QCOMPARE(ReadOut(), QByteArray("2:/S:two words\n"));
        // After a successful start, one pause of 1000 ms is requested.
        QCOMPARE(FPauses, QList<int>{1000});
    }

    void emptyParametersGiveNoArguments() {
        const QString path = WriteFile(QStringLiteral("tmpAB13.exe"),
                                       "#!/bin/sh\necho \"$#\" > \"" + QFile::encodeName(Out()) + "\"\n");
        bool started = false;
        // An empty parameter string gives no arguments rather than one empty argument, so $#
        // prints 0.
        RunAndWait(path, QString(), started);
        QCOMPARE(ReadOut(), QByteArray("0\n"));
    }

    void returnsNoEarlierThanOneSecondAfterTheStart() {
        // Drops the recording hook so the real pause runs and the one-second floor can be
        // measured.
        qd::app::SetLaunchPauseForTesting({});
        const QString path = WriteFile(QStringLiteral("tmpAB14.exe"), "#!/bin/sh\nexit 0\n");
        bool started = false;
        QElapsedTimer clock;
        clock.start();
        RunAndWait(path, QString(), started);
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        // This upper bound only catches a hang; the script itself exits at once.
        QVERIFY(clock.elapsed() < 5000);
    }

    void windowStaysResponsiveWhileWaiting() {
        const QString path = WriteFile(QStringLiteral("tmpAB15.exe"), "#!/bin/sh\nsleep 0.5\n");
        QTimer ticker;
        ticker.setInterval(5);
        QElapsedTimer clock;
        qint64 last = -1;
        qint64 longestGap = 0;
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            if (last >= 0) {
                longestGap = std::max(longestGap, now - last);
            }
            last = now;
            ++ticks;
        });
        bool started = false;
        // Nothing may be processed during the pause, so the ticks start with the wait loop.
        qd::app::SetLaunchPauseForTesting([&](int) {
            // The clock also starts here, so the measured gaps cover only the wait for the
            // script's 0.5 s sleep.
            clock.start();
            ticker.start();
        });
        RunAndWait(path, QString(), started);
        QVERIFY(started);
        // With 5 ms ticks over about 500 ms, five ticks is a low floor that still proves events
        // were processed.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        // One pass is at most a 50 ms wait plus a 10 ms sleep; allow for a loaded machine.
        QVERIFY2(longestGap < 250, qPrintable(QString::number(longestGap)));
    }

    // Each row gives a path that cannot be started and the system text the box must show; a #!
    // line ending in CR names an interpreter "/bin/sh\r", which does not exist.
    void launchFailureShowsTheSystemTextInAPlainBox_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "tmpNO00.exe" << QByteArray() << "No such file or directory";
        QTest::newRow("garbage bytes")
            << "tmpGA01.exe" << QByteArray("\x7f\x01\x02 rubbish", 11) << "Exec format error";
        QTest::newRow("#! line with CR LF")
            << "tmpCR02.exe" << QByteArray("#!/bin/sh\r\nexit 0\r\n") << "No such file or directory";
    }
    void launchFailureShowsTheSystemTextInAPlainBox() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Rows with empty content write no file, so the missing-file case points at a path that
        // does not exist.
        const QString path = content.isEmpty() ? FDir.filePath(name) : WriteFile(name, content);
        TBoxSeen seen;
        // Armed before the call, because the box is shown while RunAndWait is still running.
        AnswerNextBox(seen);
        bool started = false;
        QCOMPARE(RunAndWait(path, QString(), started), -1);
        QVERIFY(seen.Found);
        QCOMPARE(seen.Text, message);
        QCOMPARE(seen.ObjectName, QStringLiteral("PlainBox"));
        QCOMPARE(seen.Icon, QMessageBox::NoIcon);
        QCOMPARE(seen.Buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(seen.Parent, &FWindow);
        // A failed start leaves started false and requests no pause.
        QVERIFY(!started);
        QVERIFY(FPauses.isEmpty());
    }
};

QTEST_MAIN(TestRunAndWait)
#include "test_run_and_wait.moc"
