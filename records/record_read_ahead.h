#pragma once
// Records read ahead on a few threads while the calling thread takes them in order: a history is
// as fast as its file-system calls, and on several threads these go on side by side. The records
// of a batch are read in chunks; at most a fixed window of chunks is read ahead of the one the
// caller is at, so the memory stays bounded however long the history. Standard C++17, no Qt.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/record_history.h"

namespace zorv {

// One record as read: the folder's index, and the record or why it cannot be read.
struct RecordRead {
  std::size_t folder = 0;
  bool ok = false;
  std::string why;       // when not ok
  HistoryRecord record;  // its header's path also when not ok
};

class RecordReadAhead {
 public:
  // Reads the records [begin, end) of the batch into out[0 .. end - begin); called on any of the
  // threads, each with a buffer of its own.
  using Fill = std::function<void(std::size_t begin, std::size_t end, RecordRead* out, std::string* buffer)>;

  // `threads` reading threads besides the caller, started when a batch first needs them; none
  // (or none that the system gives) reads everything on the calling thread.
  RecordReadAhead(Fill fill, unsigned threads);
  ~RecordReadAhead();
  RecordReadAhead(const RecordReadAhead&) = delete;
  RecordReadAhead& operator=(const RecordReadAhead&) = delete;

  // Reads a batch of `count` records and gives each to `take`, in the batch's order, on the
  // calling thread. `fill` may be called until this returns, and never after.
  void Run(std::size_t count, const std::function<void(RecordRead&&)>& take);

 private:
  struct Chunk {
    std::vector<RecordRead> reads;
    std::size_t index = 0;
    bool ready = false;
  };
  void Start();
  void Work();
  void FillChunk(std::size_t index, std::string* buffer);
  // Claims the next chunk, reads it without the lock and marks it ready; `lock` is held on entry
  // and on return.
  void FillNextChunk(std::unique_lock<std::mutex>& lock, std::string* buffer);

  const Fill fill_;
  const unsigned threadsWanted_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::vector<Chunk> slots_;  // chunk k in slot k % size
  std::size_t count_ = 0, chunks_ = 0;
  std::size_t next_ = 0;   // the next chunk to be claimed
  std::size_t taken_ = 0;  // the chunks the caller is done with
  bool stop_ = false;
  std::string buffer_;  // the calling thread's
};

}  // namespace zorv
