#include "app/Program.h"

#include "app/Main.h"
#include "platform/TerminationRequests.h"
#include "platform/UrlService.h"

#include <QApplication>

namespace qd::app {

int RunProgram(int argc, char* argv[], const std::function<void(TFormMain&)>& beforeShow) {
    qd::platform::InitUrlService();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    // Desktops that match windows to their menu entry by name (Wayland) find the installed entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quendrel.Downloader"));
    // Heard from here on: a request before the window exists waits in the event queue until the
    // first messages are processed (the catalogue fetch), and then ends the program.
    qd::platform::TTerminationRequests termination;
    if (!termination.IsListening()) {
        qWarning("Requests to end the program cannot be heard: %s", qPrintable(termination.ErrorText()));
    }
    TFormMain formMain;
    QObject::connect(&termination, &qd::platform::TTerminationRequests::Requested, &formMain,
                     [&formMain] { formMain.TerminationRequested(); });
    if (beforeShow) {
        beforeShow(formMain);
    }
    formMain.ShowMainWindow();
    if (formMain.WasClosed()) {
        return 0;
    }
    return QApplication::exec();
}

} // namespace qd::app
