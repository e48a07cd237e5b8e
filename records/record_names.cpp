/*
 * Hands out file names from several folders newest first, in batches of bounded size, so a long
 * list need not be held whole. Next goes through all folders on each call, gathers slightly more
 * names than a batch takes, cuts back to the newest and sorts those. Between calls it remembers
 * the oldest name handed out and accepts only names below it, so calls on one object must follow
 * one another. ForEachBatchAsListed neither reads nor changes that position.
 */
#include "records/record_names.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorv {

namespace {

// (a, aOrder) sorts after (b, bOrder).
bool NewerThan(std::string_view a, std::uint32_t aOrder, std::string_view b, std::uint32_t bOrder) {
  // The order number breaks ties, so one name found in two folders counts as two entries and
  // neither is lost or repeated where a batch ends between them.
  const int c = a.compare(b);
  return c > 0 || (c == 0 && aOrder > bOrder);
}

}  // namespace

// The folder list is held by reference and must outlive this object. A batch size of 0 becomes 1,
// since the trimming loop in Next cannot go below one name and would not end.
RecordNameBatches::RecordNameBatches(const std::vector<std::unique_ptr<RecordFolder>>& folders, Wanted wanted,
                                     std::size_t perBatch, std::size_t batchBytes)
    : folders_(folders),
      wanted_(std::move(wanted)),
      perBatch_(std::max<std::size_t>(perBatch, 1)),
      batchBytes_(std::max<std::size_t>(batchBytes, 4096)) {}

RecordNameBatch::Name RecordNameBatch::operator[](std::size_t i) const {
  const Entry& e = names_[i];
  return {TextOf(e), e.order / 2, e.order % 2 == 1};
}

bool RecordNameBatch::Newer(const Entry& a, const Entry& b) const {
  return NewerThan(TextOf(a), a.order, TextOf(b), b.order);
}

void RecordNameBatch::Add(std::string_view name, std::uint32_t order) {
  names_.push_back(
      {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size()), order});
  text_.append(name);
}

// With names present, `keep` must be at least 1, because the selection below uses keep - 1.
void RecordNameBatch::KeepNewest(std::size_t keep) {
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

void RecordNameBatches::ForEachBatchAsListed(RecordNameBatch* batch,
                                             const std::function<void(const RecordNameBatch&)>& take) {
  batch->Clear();
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    folders_[f]->ForEachName([&](std::string_view name, bool regular) {
      if (wanted_ && !wanted_(name)) return;
      batch->Add(name, static_cast<std::uint32_t>(f * 2 + (regular ? 1 : 0)));
      // Checked after adding, so the last name may carry the text past its limit.
      if (batch->size() < perBatch_ && batch->text_.size() < batchBytes_) return;
      take(*batch);
      batch->Clear();
    });
  }
  if (batch->size() > 0) take(*batch);
  batch->Clear();
}

bool RecordNameBatches::Next(RecordNameBatch* batch) {
  std::vector<RecordNameBatch::Entry>& names = batch->names_;
  std::string& text = batch->text_;
  names.clear();
  text.clear();
  if (done_) return false;
  // Names are gathered up to an eighth over the batch and then cut back to the newest; after the
  // first cut only names newer than the oldest kept can still belong to the batch.
  const std::size_t gatherNames = perBatch_ + perBatch_ / 8, gatherBytes = batchBytes_ + batchBytes_ / 8;
  names.reserve(gatherNames + 1);
  text.reserve(gatherBytes + 256);
  bool dropped = false, floored = false;
  std::string floorName;
  std::uint32_t floorOrder = 0;
  const auto cut = [&](std::size_t keep) {
    // Dropping at least one name where there are two or more lets the trimming loop end. With
    // 16384 names per batch, gathering stops at 18432 and the cut leaves 14745, making room before
    // the next cut.
    batch->KeepNewest(std::max<std::size_t>(1, std::min(keep, names.size() - 1)));
    const RecordNameBatch::Entry& oldest = *std::min_element(
        names.begin(), names.end(), [batch](const auto& a, const auto& b) { return batch->Newer(b, a); });
    floorName.assign(batch->TextOf(oldest));
    floorOrder = oldest.order;
    floored = dropped = true;
  };
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    folders_[f]->ForEachName([&](std::string_view name, bool regular) {
      if (wanted_ && !wanted_(name)) return;
      const auto order = static_cast<std::uint32_t>(f * 2 + (regular ? 1 : 0));
      if (started_ && !NewerThan(belowName_, belowOrder_, name, order)) return;
      // Accepting an older name would move the batch's end below names already dropped, and the
      // next pass would then skip those.
      if (floored && !NewerThan(name, order, floorName, floorOrder)) return;  // for a later batch
      batch->Add(name, order);
      if (names.size() >= gatherNames || text.size() >= gatherBytes)
        cut(std::min(perBatch_, names.size() * 4 / 5));
    });
  }
  // Trims in proportion to the text: 1100 names with 11000 bytes against a limit of 10000 are cut
  // to 1000. A single name stays even when over the limit.
  while (names.size() > perBatch_ || (text.size() > batchBytes_ && names.size() > 1))
    cut(std::min(perBatch_, names.size() * batchBytes_ / std::max<std::size_t>(text.size(), 1)));
  if (names.empty()) {
    done_ = true;
    return false;
  }
  std::sort(names.begin(), names.end(), [batch](const auto& a, const auto& b) { return batch->Newer(a, b); });
  started_ = true;
  belowName_.assign(batch->TextOf(names.back()));
  belowOrder_ = names.back().order;
  done_ = !dropped;
  return true;
}

}  // namespace zorv
