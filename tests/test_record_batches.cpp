// The parts a history is read with, on real folders: the batches of names come out newest first
// across folders and across the cuts of a batch, each name once, within their limits; the records
// read ahead come to the caller in order, each once, no further ahead than the window, also when
// the caller stops with an exception; a record's set is given wherever its parameters change.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "parameter_file/parameter_file.h"
#include "records/record_history.h"
#include "records/record_names.h"
#include "records/record_read_ahead.h"
#include "records/record_system.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using zorv::RecordFolder;
using zorv::RecordNameBatch;
using zorv::RecordNameBatches;

// A name that sorts by `n`, its length varying with n so that a batch's text is uneven.
std::string Name(int n, const char* what = "read") {
  char name[96];
  std::snprintf(name, sizeof name, "20261222T%06d.%03dZ_%s_%.*s.json", n, n % 997, what, n % 23 + 1,
                "bench-3-unit-of-the-line");
  return name;
}

// Where the folder's listing says which entries are regular files (Windows' does not).
#ifdef _WIN32
constexpr bool kFilesListedRegular = false;
#else
constexpr bool kFilesListedRegular = true;
#endif

void Touch(const std::string& path) { std::ofstream(path) << "{}"; }

struct Listed {
  std::string name;
  std::size_t folder;
  bool regular;
  bool operator==(const Listed& o) const {
    return std::tie(name, folder, regular) == std::tie(o.name, o.folder, o.regular);
  }
};

// Every batch in turn, two buffers taking turns as a history uses them.
std::vector<Listed> AllBatches(const std::vector<std::unique_ptr<RecordFolder>>& folders,
                               RecordNameBatches::Wanted wanted, std::size_t perBatch, std::size_t bytes,
                               std::size_t* batchCount) {
  RecordNameBatches passes(folders, std::move(wanted), perBatch, bytes);
  RecordNameBatch buffers[2];
  std::vector<Listed> all;
  *batchCount = 0;
  for (int i = 0; passes.Next(&buffers[i % 2]); ++i) {
    const RecordNameBatch& b = buffers[i % 2];
    ++*batchCount;
    EXPECT_LE(b.size(), perBatch);
    std::size_t text = 0;
    for (std::size_t k = 0; k < b.size(); ++k) {
      all.push_back({std::string(b[k].text), b[k].folder, b[k].listedRegular});
      text += b[k].text.size();
    }
    EXPECT_LE(text, std::max<std::size_t>(bytes, 4096) + 255) << "batch " << i;
  }
  return all;
}

TEST(RecordNameBatches, NewestFirstAcrossFoldersCutsAndBatches) {
  const TempFolder root("zorv-batches-");
  const std::string a = root.path() + "/258", b = root.path() + "/772";
  fs::create_directories(a);
  fs::create_directories(b);
  std::vector<Listed> expected;
  // 1500 names in a shuffled order of creation, some in both folders, some not wanted, some no
  // record's name at all, and a folder among them.
  for (int i = 0; i < 1500; ++i) {
    const int n = (i * 7919) % 1500;
    const bool write = n % 5 == 0;
    const std::string name = Name(n, write ? "write" : "read");
    Touch((n % 3 ? a : b) + "/" + name);
    expected.push_back({name, n % 3 ? 0u : 1u, kFilesListedRegular});
    if (n % 11 == 0 && n % 3 != 0) {
      Touch(b + "/" + name);
      expected.push_back({name, 1, kFilesListedRegular});
    }
  }
  Touch(a + "/.hidden.json");
  Touch(a + "/notes.txt");
  fs::create_directories(a + "/" + Name(2000));
  expected.push_back({Name(2000), 0, false});
  Touch(b + "/" + Name(2000));
  expected.push_back({Name(2000), 1, kFilesListedRegular});
  std::sort(expected.begin(), expected.end(), [](const Listed& x, const Listed& y) {
    return std::tie(x.name, x.folder, x.regular) > std::tie(y.name, y.folder, y.regular);
  });
  std::vector<std::unique_ptr<RecordFolder>> folders;
  folders.push_back(std::make_unique<RecordFolder>(a));
  folders.push_back(std::make_unique<RecordFolder>(b));

  // At most so many names, or (the last) so many bytes of them, in one batch.
  const struct {
    std::size_t perBatch, bytes;
  } cases[] = {{100000, 1 << 20}, {1, 4096}, {7, 4096}, {100, 4096}, {1000, 4096}};
  for (const auto& c : cases) {
    std::size_t batches = 0;
    EXPECT_EQ(AllBatches(folders, nullptr, c.perBatch, c.bytes, &batches), expected)
        << c.perBatch << " names, " << c.bytes << " bytes";
    EXPECT_GE(batches, (expected.size() + c.perBatch - 1) / c.perBatch) << c.perBatch << " names";
  }
  std::vector<Listed> writes;
  for (const Listed& l : expected)
    if (l.name.find("_write_") != std::string::npos) writes.push_back(l);
  // As listed, in one pass: every wanted name once, in batches within the limits.
  {
    RecordNameBatches passes(
        folders, [](std::string_view n) { return n.find("_write_") != std::string_view::npos; }, 50, 4096);
    RecordNameBatch batch;
    std::vector<Listed> listed;
    passes.ForEachBatchAsListed(&batch, [&](const RecordNameBatch& b) {
      EXPECT_LE(b.size(), 50u);
      for (std::size_t k = 0; k < b.size(); ++k)
        listed.push_back({std::string(b[k].text), b[k].folder, b[k].listedRegular});
    });
    std::sort(listed.begin(), listed.end(), [](const Listed& x, const Listed& y) {
      return std::tie(x.name, x.folder, x.regular) > std::tie(y.name, y.folder, y.regular);
    });
    EXPECT_EQ(listed, writes);
  }
  std::size_t batches = 0;
  EXPECT_EQ(AllBatches(
                folders, [](std::string_view n) { return n.find("_write_") != std::string_view::npos; }, 50,
                4096, &batches),
            writes);
}

TEST(RecordNameBatches, AFolderThatIsNoneListsNothing) {
  std::vector<std::unique_ptr<RecordFolder>> folders;
  folders.push_back(std::make_unique<RecordFolder>("/nonexistent-zorv-folder/258"));
  RecordNameBatches passes(folders, nullptr, 10, 4096);
  RecordNameBatch batch;
  EXPECT_FALSE(passes.Next(&batch));
  EXPECT_EQ(batch.size(), 0u);
}

// What a fill did, to be checked on the calling thread.
struct Trace {
  std::vector<std::atomic<int>> filled;
  std::atomic<std::size_t> taken{0}, furthestAhead{0}, widest{0};
  explicit Trace(std::size_t n) : filled(n) {}
};

zorv::RecordReadAhead::Fill Filler(Trace* trace) {
  return [trace](std::size_t begin, std::size_t end, zorv::RecordRead* out, std::string* buffer) {
    buffer->assign("x");
    std::size_t ahead = end - trace->taken.load();
    for (std::size_t seen = trace->furthestAhead.load(); ahead > seen;)
      if (trace->furthestAhead.compare_exchange_weak(seen, ahead)) break;
    for (std::size_t seen = trace->widest.load(); end - begin > seen;)
      if (trace->widest.compare_exchange_weak(seen, end - begin)) break;
    for (std::size_t i = begin; i < end; ++i) {
      ++trace->filled[i];
      out[i - begin].ok = true;
      out[i - begin].why = std::to_string(i);
    }
  };
}

TEST(RecordReadAhead, GivesEveryRecordOnceInOrderWithinTheWindow) {
  for (unsigned threads : {0u, 1u, 4u}) {
    for (std::size_t count : {0u, 1u, 16u, 17u, 1000u}) {
      Trace trace(count);
      std::vector<std::size_t> order;
      {
        zorv::RecordReadAhead ahead(Filler(&trace), threads);
        ahead.Run(count, [&](zorv::RecordRead&& r) {
          order.push_back(std::stoul(r.why));
          ++trace.taken;
        });
      }
      ASSERT_EQ(order.size(), count) << threads << " threads";
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(order[i], i) << threads << " threads, " << count << " records";
        ASSERT_EQ(trace.filled[i].load(), 1) << i;
      }
      EXPECT_LE(trace.widest.load(), 16u);
      // The window: two chunks of 16 records a thread, and two more.
      EXPECT_LE(trace.furthestAhead.load(), (2 * threads + 2) * 16u) << threads << " threads";
    }
  }
}

TEST(RecordReadAhead, BatchesOneAfterAnotherAndACallerThatStops) {
  Trace trace(2000);
  zorv::RecordReadAhead ahead(Filler(&trace), 4);
  std::size_t seen = 0;
  ahead.Run(700, [&](zorv::RecordRead&&) { ++seen; });
  ahead.Run(300, [&](zorv::RecordRead&&) { ++seen; });
  EXPECT_EQ(seen, 1000u);
  EXPECT_THROW(ahead.Run(1000,
                         [&](zorv::RecordRead&&) {
                           if (++seen == 1100) throw std::runtime_error("stop");
                         }),
               std::runtime_error);
  // Destroyed while its threads may still be reading the batch the caller left.
}

// A record whose parameters are a full set with coefficient `c`, or no set at all where c < 0.
std::string RecordText(int c, int n) {
  zorv::ParameterSet set;
  set.serialNo = 258;
  set.coefficient = static_cast<std::uint16_t>(c < 0 ? 0 : c);
  set.dateCodes = {5434, 12464, 20414};
  set.rangeCountByte = 10;
  nlohmann::json doc = nlohmann::json::parse(zorv::ParameterFileText(set, {}));
  if (c < 0) doc["parameters"]["ranges"] = "none";
  doc["record"] = {{"what", "read"}, {"result", "complete"}, {"host", "bench-3"}};
  doc["source"] = {{"time", "t" + std::to_string(n)}};
  return doc.dump(2);
}

TEST(RecordHistory, SetsWhereverTheParametersChange) {
  const TempFolder root("zorv-sets-");
  fs::create_directories(root.path() + "/258");
  // Runs of equal parameters of every length around a chunk's 16, unreadable sets among them.
  std::vector<int> coefficients;
  for (int run = 1, c = 4660; coefficients.size() < 600; ++run, ++c)
    for (int k = 0; k < run % 37; ++k) coefficients.push_back(run % 9 == 0 ? -1 : c);
  for (std::size_t n = 0; n < coefficients.size(); ++n)
    std::ofstream(root.path() + "/258/" + Name(static_cast<int>(n)))
        << RecordText(coefficients[n], static_cast<int>(n));
  std::vector<zorv::HistoryRecord> seen;
  zorv::ForEachRecordNewestFirst(
      root.path(), {258}, zorv::RecordSets::WhereParametersChange,
      [&](zorv::HistoryRecord&& r) { seen.push_back(std::move(r)); },
      [](const std::string& path, const std::string& why) { ADD_FAILURE() << path << ": " << why; });
  ASSERT_EQ(seen.size(), coefficients.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const zorv::HistoryRecord& r = seen[i];
    const int c = coefficients[coefficients.size() - 1 - i];
    EXPECT_EQ(r.header.time, "t" + std::to_string(coefficients.size() - 1 - i));
    if (i == 0 || r.header.parameters != seen[i - 1].header.parameters) {
      ASSERT_TRUE(r.setRead) << i;
    }
    if (!r.setRead) continue;
    ASSERT_EQ(r.set.has_value(), c >= 0) << i;
    if (r.set) {
      EXPECT_EQ(r.set->coefficient, c) << i;
    }
    EXPECT_EQ(r.set, zorv::RecordSet(r.header)) << i;
  }
}

}  // namespace
