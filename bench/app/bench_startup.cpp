// bench_startup: the program's start-up as the user sees it, from process start to the window on
// screen with the list filled. It runs the real entry sequence and prints, in milliseconds since the
// Unix epoch, when the window was shown, how long the catalogue fetch slept in its polling loop, and
// how many build rows it lists. bench/app/startup.sh drives it against the update server.
#include "app/Main.h"
#include "controls/SkinCheckListBox.h"
#include "platform/MessagePump.h"
#include "platform/UrlService.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

int main(int argc, char* argv[]) {
    qd::platform::InitUrlService();
    QApplication app(argc, argv);
    qint64 sleptMs = 0;
    qd::platform::SetSleepFunctionForTesting([&sleptMs](int ms) {
        QElapsedTimer timer;
        timer.start();
        QThread::msleep(static_cast<unsigned long>(ms));
        sleptMs += timer.elapsed();
    });
    TFormMain formMain;
    formMain.ShowMainWindow();
    QApplication::processEvents();
    const qint64 shown = QDateTime::currentMSecsSinceEpoch();
    QTextStream(stdout) << "shown " << shown << " slept " << sleptMs << " rows "
                        << formMain.SkinCheckListBox1->Count() << " closed " << int(formMain.WasClosed())
                        << "\n";
    return 0;
}
