#pragma once
// Work on the service record done beside the transaction. A record is safe only once it and its
// folder are synced, which takes milliseconds on a disk and far longer on a network folder; the
// instrument and the screen need not wait for that. Jobs run one at a time, in the order they
// were posted, on a thread of the queue's own, started with the first job.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zorv {

class RecordQueue {
 public:
  RecordQueue() = default;
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;
  // Runs every job posted so far, then ends the thread: nothing posted is ever dropped.
  ~RecordQueue();

  void Post(std::function<void()> job);
  // Returns once every job posted before the call has run.
  void Drain();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;  // a job taken from jobs_ is running
  bool ending_ = false;
  std::thread worker_;
};

}  // namespace zorv
