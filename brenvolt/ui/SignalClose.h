// SIGTERM (a session logout, a system shutdown, a service manager) and
// SIGINT end the kitchen display the way its Close does: on the
// user-interface thread the open modal windows (the start-up wizard, a
// settings window, a message box) are ended as by Esc, then the main window
// closes, and the program runs its exit steps.
#pragma once

namespace signal_close {

// Starts watching SIGTERM and SIGINT (needs a running wxApp). false, logged,
// when the watcher cannot start.
bool Install();
// Stops watching (before the program's exit steps).
void Uninstall();

// What a signal does, on the user-interface thread: the modal windows end,
// then the top window is asked to close. Also for tests.
void CloseForSignal(int signal);
// A signal has asked the program to end; new modal windows are refused.
bool IsClosing();
// Forgets a close request (tests).
void ResetForTest();
// Open modal windows, as the hook has seen them.
int OpenModalCount();

}  // namespace signal_close
