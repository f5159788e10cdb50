// PLACEHOLDER: replaced by the print threads.
#include "tickspool/PrintThread.h"
namespace tickspool {
PrintThread::PrintThread(int id, std::wstring name) : id_(id), name_(std::move(name)) {}
PrintThread::~PrintThread() = default;
void PrintThread::Push(std::unique_ptr<TaskRecord> task) { queue_.push_back(std::move(task)); }
bool PrintThread::Start() { return false; }
void PrintThread::Run() {}
void PrintThread::Stop() {}
std::size_t PrintThread::Waiting() const { return queue_.size(); }
bool PrintThread::TakeFront(std::unique_ptr<TaskRecord>&) { return false; }
void PrintThread::PrintOne(std::unique_ptr<TaskRecord>) {}
void PrintThread::Requeue(std::unique_ptr<TaskRecord>, bool) {}
void PrintThread::PauseFor(std::chrono::milliseconds) {}
void DeleteTask(PrintThread&, std::unique_ptr<TaskRecord>, bool) {}
void SetTaskClockForTest(std::function<std::int64_t()>) {}
void SetRetryPauseForTest(std::function<void(std::chrono::milliseconds)>) {}
}  // namespace tickspool
