// The real program, run as a process of its own by the tests that send it signals, with one addition:
// given --click it presses "Download And Install" as soon as the window lists a build. It writes
// "listening" on standard output once it hears requests to end, before the catalogue fetch starts.
#include "app/Main.h"
#include "app/Program.h"
#include "controls/SkinCheckListBox.h"

#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    const bool click = argc > 1 && std::strcmp(argv[1], "--click") == 0;
    return qd::app::RunProgram(argc, argv, [click](TFormMain& form) {
        std::printf("listening\n");
        std::fflush(stdout);
        if (!click) {
            return;
        }
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [poll, &form] {
            if (form.isVisible() && form.SkinCheckListBox1->Count() > 0) {
                poll->stop();
                form.Button1->click();
            }
        });
        poll->start(20);
    });
}
