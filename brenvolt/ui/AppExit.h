// The kitchen display's exit steps, run once its main window has gone: the
// services stop and the log says so. The program's end runs them, and the
// tests of that end run the same steps.
#pragma once

void RunExitSteps();
