// One worker per printer key with its own queue: prints the queued tasks one
// after another with the template each names, retries failures with a
// growing pause, and moves each task file from task/ to success/ or failed/.
//
// The queue in memory is bounded (kMaxQueuedInMemory): beyond it a task keeps
// only its file name and time, its text waits in task/ and is read back when
// it comes to the front. Every waiting task, in memory or on disk, counts for
// the "more than 500 waiting" rule.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Semaphore.h"
#include "tickspool/TaskRecord.h"

class JsonValue;

namespace tickspool {

struct PrintTemplate;

inline constexpr std::size_t kMaxQueuedInMemory = 64;
inline constexpr std::size_t kTooManyWaiting = 500;
inline constexpr int kTaskTimeoutMinutes = 20;

class PrintThread {
 public:
  PrintThread(int id, std::wstring name);
  ~PrintThread();  // stops and joins the worker
  PrintThread(const PrintThread&) = delete;
  PrintThread& operator=(const PrintThread&) = delete;

  // Appends the task at the end of the queue and wakes the worker. The
  // task's file must already lie in task/.
  void Push(std::unique_ptr<TaskRecord> task);
  // Starts the worker thread running Run(); false when it cannot be started.
  bool Start();
  // The worker loop; returns when Stop() is called or g_bRunning is cleared.
  void Run();
  // Ends the worker after the task it is printing; the queued tasks stay in
  // task/. A pause between retries ends at once.
  void Stop();

  std::size_t Waiting() const;  // tasks queued, in memory and on disk
  // Stop() was called or g_bRunning cleared: no further task is taken.
  bool Stopping() const;
  int id() const { return id_; }
  const std::wstring& name() const { return name_; }

 private:
  struct Entry {
    std::unique_ptr<TaskRecord> task;
    bool loaded = false;  // content is in memory; otherwise it is read from task/
  };

  bool TakeFront(Entry& entry);
  void PrintOne(Entry entry);
  void Requeue(std::unique_ptr<TaskRecord> task, bool front);
  // Keeps the content while fewer than kMaxQueuedInMemory do; caller holds lock_.
  Entry MakeEntry(std::unique_ptr<TaskRecord> task);
  void PauseFor(std::chrono::milliseconds pause);

  const int id_;
  const std::wstring name_;
  mutable std::mutex lock_;
  std::deque<Entry> queue_;
  std::size_t inMemory_ = 0;  // entries in queue_ whose content is loaded
  BoundedSemaphore semaphore_{1, 1};
  std::atomic<bool> stop_{false};
  std::mutex pauseLock_;
  std::condition_variable pauseWake_;
  std::thread worker_;
  int backoffMs_ = 1500;
  bool held_ = false;  // a task waits because its end cannot be recorded
};

// Ends a task: moves its file from task/ to success/ or failed/ (deletes it
// with CLEARPRINT, or when the target exists, with a WARN line).
void DeleteTask(PrintThread& thread, std::unique_ptr<TaskRecord> task, bool success);

// Test hooks: the wall clock in seconds since 1970 (task ages), the pauses of
// the worker (500 ms after a success, the growing pause after a failure; the
// hook is called instead of waiting), and the print of one task (instead of
// the renderer's Print). Empty functions restore the real ones.
void SetTaskClockForTest(std::function<std::int64_t()> nowSeconds);
void SetRetryPauseForTest(std::function<void(std::chrono::milliseconds)> pause);
void SetPrintFunctionForTest(std::function<int(const PrintTemplate&, JsonValue&)> print);

}  // namespace tickspool
