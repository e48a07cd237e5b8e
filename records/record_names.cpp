#include "records/record_names.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorv {

RecordNameBatches::RecordNameBatches(const std::vector<std::unique_ptr<RecordFolder>>& folders, Wanted wanted,
                                     std::size_t perBatch, std::size_t batchBytes)
    : folders_(folders),
      wanted_(std::move(wanted)),
      perBatch_(std::max<std::size_t>(perBatch, 1)),
      batchBytes_(std::max<std::size_t>(batchBytes, 4096)) {}

RecordNameBatches::Name RecordNameBatches::operator[](std::size_t i) const {
  const Entry& e = names_[i];
  return {TextOf(e), e.order / 2, e.order % 2 == 1};
}

bool RecordNameBatches::Newer(const Entry& a, const Entry& b) const {
  return NewerThan(TextOf(a), a.order, TextOf(b), b.order);
}

bool RecordNameBatches::NewerThan(std::string_view a, std::uint32_t aOrder, std::string_view b,
                                  std::uint32_t bOrder) {
  const int c = a.compare(b);
  return c > 0 || (c == 0 && aOrder > bOrder);
}

void RecordNameBatches::Add(std::string_view name, std::uint32_t order) {
  names_.push_back(
      {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size()), order});
  text_.append(name);
}

void RecordNameBatches::KeepNewest(std::size_t keep) {
  if (keep >= names_.size()) return;
  const auto newer = [this](const Entry& a, const Entry& b) { return Newer(a, b); };
  std::nth_element(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(keep - 1), names_.end(),
                   newer);
  names_.resize(keep);
  // Moved down in the order they stand in the text, each name lands at or before where it was.
  std::sort(names_.begin(), names_.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  std::uint32_t at = 0;
  for (Entry& e : names_) {
    if (e.offset != at) std::memmove(&text_[at], &text_[e.offset], e.length);
    e.offset = at;
    at += e.length;
  }
  text_.resize(at);
}

bool RecordNameBatches::Next() {
  names_.clear();
  text_.clear();
  if (done_) return false;
  // Names are gathered up to a quarter over the batch and then cut back to the newest; after the
  // first cut only names newer than the oldest kept can still belong to the batch.
  const std::size_t gatherNames = perBatch_ + perBatch_ / 4, gatherBytes = batchBytes_ + batchBytes_ / 4;
  names_.reserve(gatherNames + 1);
  text_.reserve(gatherBytes + 256);
  bool dropped = false, floored = false;
  std::string floorName;
  std::uint32_t floorOrder = 0;
  const auto cut = [&](std::size_t keep) {
    KeepNewest(std::max<std::size_t>(1, std::min(keep, names_.size() - 1)));
    const Entry& oldest = *std::min_element(names_.begin(), names_.end(),
                                            [this](const Entry& a, const Entry& b) { return Newer(b, a); });
    floorName.assign(TextOf(oldest));
    floorOrder = oldest.order;
    floored = dropped = true;
  };
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    folders_[f]->ForEachName([&](std::string_view name, bool regular) {
      if (wanted_ && !wanted_(name)) return;
      const auto order = static_cast<std::uint32_t>(f * 2 + (regular ? 1 : 0));
      if (started_ && !NewerThan(belowName_, belowOrder_, name, order)) return;
      if (floored && !NewerThan(name, order, floorName, floorOrder)) {
        dropped = true;
        return;
      }
      Add(name, order);
      if (names_.size() >= gatherNames || text_.size() >= gatherBytes)
        cut(std::min(perBatch_, names_.size() * 4 / 5));
    });
  }
  while (names_.size() > perBatch_ || (text_.size() > batchBytes_ && names_.size() > 1))
    cut(std::min(perBatch_, names_.size() * batchBytes_ / std::max<std::size_t>(text_.size(), 1)));
  if (names_.empty()) {
    done_ = true;
    return false;
  }
  std::sort(names_.begin(), names_.end(), [this](const Entry& a, const Entry& b) { return Newer(a, b); });
  started_ = true;
  belowName_.assign(TextOf(names_.back()));
  belowOrder_ = names_.back().order;
  done_ = !dropped;
  return true;
}

}  // namespace zorv
