#include "records/record_read_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace zorv {

namespace {

// Records per chunk: a lock taken twice per chunk costs little beside the calls of 16 records,
// and two chunks in flight a thread, and two more, keep the threads busy while the caller prints.
constexpr std::size_t kChunkRecords = 16;

}  // namespace

RecordReadAhead::RecordReadAhead(Fill fill, unsigned threads)
    : fill_(std::move(fill)), threadsWanted_(threads), slots_(std::max(2u, 2 * threads + 2)) {}

RecordReadAhead::~RecordReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void RecordReadAhead::Start() {
  if (!threads_.empty()) return;
  for (unsigned i = 0; i < threadsWanted_; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads read; the calling thread takes up whatever they leave
    }
  }
}

void RecordReadAhead::FillChunk(std::size_t index, std::string* buffer) {
  Chunk& slot = slots_[index % slots_.size()];
  const std::size_t begin = index * kChunkRecords, end = std::min(count_, begin + kChunkRecords);
  slot.reads.resize(end - begin);
  for (RecordRead& r : slot.reads) r = RecordRead();
  fill_(begin, end, slot.reads.data(), buffer);
}

void RecordReadAhead::FillNextChunk(std::unique_lock<std::mutex>& lock, std::string* buffer) {
  const std::size_t index = next_++;
  lock.unlock();
  FillChunk(index, buffer);
  lock.lock();
  Chunk& slot = slots_[index % slots_.size()];
  slot.index = index;
  slot.ready = true;
}

void RecordReadAhead::Work() {
  std::string buffer;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || (next_ < chunks_ && next_ < taken_ + slots_.size()); });
    if (stop_) return;
    FillNextChunk(lock, &buffer);
    done_.notify_one();
  }
}

void RecordReadAhead::Run(std::size_t count, const std::function<void(RecordRead&&)>& take) {
  const std::size_t chunks = (count + kChunkRecords - 1) / kChunkRecords;
  if (chunks > 1) Start();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    count_ = count;
    chunks_ = chunks;
    next_ = taken_ = 0;
    for (Chunk& slot : slots_) slot.ready = false;
  }
  work_.notify_all();
  for (std::size_t k = 0; k < chunks; ++k) {
    Chunk& slot = slots_[k % slots_.size()];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!(slot.ready && slot.index == k)) {
        if (next_ < chunks_ && next_ < taken_ + slots_.size()) {
          // Rather than wait, read the next chunk no thread has taken up yet (perhaps this one).
          FillNextChunk(lock, &buffer_);
        } else {
          done_.wait(lock);
        }
      }
    }
    for (RecordRead& r : slot.reads) take(std::move(r));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot.ready = false;
      taken_ = k + 1;
    }
    work_.notify_one();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  chunks_ = count_ = 0;
}

}  // namespace zorv
