// Program entry: one application object, one main window, the message loop.
#include "app/Main.h"
#include "platform/UrlService.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    qd::platform::InitUrlService();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    TFormMain formMain;
    formMain.ShowMainWindow();
    if (formMain.WasClosed()) {
        return 0;
    }
    return QApplication::exec();
}
