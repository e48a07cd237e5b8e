#pragma once
// The record names of one or more serial folders, newest first, a batch at a time: each batch is
// one pass over the folders that keeps the newest names below the batch before, so the memory of
// a history stays flat however many records an instrument has. The names of a batch share one
// block of text instead of one allocation each, so a batch holds more of them. A pass may run on
// another thread while the batch before it is read. Standard C++17, no Qt.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_system.h"

namespace zorv {

// One batch of names, newest first.
class RecordNameBatch {
 public:
  // Names sort as the file names do (by time), the same name in two folders by the folder's
  // index and then by whether it is listed as a regular file.
  struct Name {
    std::string_view text;
    std::size_t folder;  // an index into the folders
    bool listedRegular;
  };
  std::size_t size() const { return names_.size(); }
  Name operator[](std::size_t i) const;  // 0 is the newest

 private:
  friend class RecordNameBatches;
  struct Entry {
    std::uint32_t offset, length;
    std::uint32_t order;  // the folder's index twice, +1 where listed as a regular file
  };
  void Clear() {
    names_.clear();
    text_.clear();
  }
  std::string_view TextOf(const Entry& e) const { return std::string_view(text_).substr(e.offset, e.length); }
  bool Newer(const Entry& a, const Entry& b) const;
  void Add(std::string_view name, std::uint32_t order);
  // Keeps the `keep` newest names, in no particular order, and closes the gaps in the text.
  void KeepNewest(std::size_t keep);

  std::string text_;
  std::vector<Entry> names_;
};

// The passes over the folders; each takes the batch below the one before.
class RecordNameBatches {
 public:
  using Wanted = std::function<bool(std::string_view name)>;

  // At most `perBatch` names and about `batchBytes` of their text in one batch.
  RecordNameBatches(const std::vector<std::unique_ptr<RecordFolder>>& folders, Wanted wanted,
                    std::size_t perBatch, std::size_t batchBytes);

  // Takes the next batch into *batch, older than the one before; false when none is left. The
  // batch before may be read meanwhile (on other threads), but not changed.
  bool Next(RecordNameBatch* batch);
  bool done() const { return done_; }

  // For what needs every name once in no order: one pass over the folders, the names handed
  // over in batches as listed (unsorted), each batch in the same buffer.
  void ForEachBatchAsListed(RecordNameBatch* batch, const std::function<void(const RecordNameBatch&)>& take);

 private:
  const std::vector<std::unique_ptr<RecordFolder>>& folders_;
  const Wanted wanted_;
  const std::size_t perBatch_, batchBytes_;
  bool started_ = false, done_ = false;
  std::string belowName_;  // every name of the batches before is at least this
  std::uint32_t belowOrder_ = 0;
};

}  // namespace zorv
