// The table poll: print_task's rows become task files in task/ and go to
// dispatch. Apart from the intake's other parts because it alone speaks to
// the database, on a thread of its own.
#pragma once

namespace tickspool {

// Polls print_task once (the table poll's thread, on the database server).
void PollDatabase();
// The table poll's thread, so that a database that is down or hangs never
// holds the folder scan. KickPoll (every main-loop pass) makes it poll once
// more; kicks that come while it polls become one. KickPoll is false when
// the thread does not run. StopPollThread clears nothing: clear g_bRunning
// first, and it returns once a poll under way has ended (the connection's
// time-outs bound that).
bool StartPollThread();
bool KickPoll();
void StopPollThread();

}  // namespace tickspool
