// Program: one run of the program from start to end: the transfer library, the application object,
// the session's requests to end, the main window and the message loop. main() only calls RunProgram.
#pragma once

#include <functional>

class TFormMain;

namespace qd::app {

// Runs the program and returns its exit code. beforeShow, when given, is called with the main window
// once it has been created and before it is first shown; test drivers use it to act in the window.
int RunProgram(int argc, char* argv[], const std::function<void(TFormMain&)>& beforeShow = {});

} // namespace qd::app
