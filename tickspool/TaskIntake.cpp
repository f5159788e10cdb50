// PLACEHOLDER: replaced by the task intake.
#include "tickspool/TaskIntake.h"
namespace tickspool {
TaskFileText ReadTaskFile(const std::wstring&) { return {}; }
bool SaveTask(const TaskRecord&, int) { return false; }
void ProcessDirTask() {}
void PollDatabase() {}
void DispatchTask(std::unique_ptr<TaskRecord>) {}
void RequeueTasks() {}
void RetryUndispatched() {}
PrintThread* FindPrintThread(const std::wstring&) { return nullptr; }
void StopPrintThreads() {}
int GetListenPort() { return 2011; }
WakeListener::~WakeListener() = default;
bool WakeListener::Start(int) { return false; }
void WakeListener::Stop() {}
int WakeListener::BoundPort() const { return boundPort_; }
void WakeListener::ListenerThread(int) {}
}  // namespace tickspool
