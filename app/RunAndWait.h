// RunAndWait: starts the downloaded installer and waits, with the window kept responsive, until its
// process has ended. Runs on the GUI thread; handlers of the window run nested inside its wait loop.
#pragma once

#include <QString>

#include <functional>

namespace qd::app {

// Executes fileName (which must be closed: a file still open for writing cannot be started) with
// the command-line text parameters ("" gives no arguments).
// On success: pauses one second without processing messages, sets started to true, then waits in
// passes of "wait up to 50 ms on the process; if still running, sleep 10 ms and process all pending
// window messages" until the process has ended. There is no time limit and no cancel by the user.
// stopWaiting, when given, is asked after every pass; once it answers true the wait ends and the
// process is left running (it is never stopped).
// On failure: shows the system's text for the error in a plain box (no icon, only OK) owned by the
// active window and returns once it is closed; started is left unchanged.
// Returns -1 in every case.
int RunAndWait(const QString& fileName, const QString& parameters, bool& started,
               const std::function<bool()>& stopWaiting = {});

// The pause that follows a successful start (1000 ms); tests may replace it. An empty function
// restores the real sleep.
using LaunchPauseFunction = std::function<void(int milliseconds)>;
void SetLaunchPauseForTesting(LaunchPauseFunction pause);

} // namespace qd::app
