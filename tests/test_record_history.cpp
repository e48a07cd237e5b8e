// The history reader on real folders: records of one unit in two serial folders come back newest
// first across the batches in which the names are taken, each once, and the header fields are
// those of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/record_history.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  const TempFolder folder{"zorv-history-"};
  const std::string path = folder.path();
};

// A record of the smallest form history reads, at second `n` of a day.
std::string RecordName(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "20261222T%02d%02d%02d.%03dZ_read_bench-3_%05d.json", n / 3600 % 24,
                n / 60 % 60, n % 60, n % 997, n);
  return name;
}

TEST(RecordHistory, NewestFirstAcrossFoldersAndBatches) {
  Folder f;
  // More records than one batch of names holds, shared between the old and the new number.
  const int count = 17000;
  for (const char* serial : {"258", "772"}) fs::create_directories(f.path + "/" + serial);
  for (int n = 0; n < count; ++n) {
    const std::string serial = n % 3 == 0 ? "772" : "258";
    std::ofstream(f.path + "/" + serial + "/" + RecordName(n))
        << "{\"format\": 1, \"parameters\": {\"coefficient\": " << n << "}, \"source\": {\"time\": \"t" << n
        << "\", \"port\": \"p\\\"q\"}, \"record\": {\"what\": \"read\", "
        << "\"host\": \"bench-3\", \"instrument\": " << (serial == "258" ? 258 : 772) << "}}";
  }
  std::vector<std::string> seen;
  std::vector<std::string> unreadable;
  zorv::ForEachRecordNewestFirst(
      f.path, {258, 772},
      [&](zorv::RecordHeader&& h) {
        if (seen.size() < 3) {
          EXPECT_EQ(h.port, "p\"q");
          EXPECT_EQ(h.host, "bench-3");
          EXPECT_EQ(h.what, "read");
        }
        seen.push_back(h.time);
        EXPECT_EQ(h.parameters, "{\"coefficient\": " + h.time.substr(1) + "}");
      },
      [&](const std::string& path, const std::string&) { unreadable.push_back(path); });
  EXPECT_TRUE(unreadable.empty());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(seen[i], "t" + std::to_string(count - 1 - i)) << i;
}

TEST(RecordHistory, SerialNumbersAsTyped) {
  const struct {
    const char* text;
    int value;  // -1: refused
  } cases[] = {{"4660", 4660}, {"04660", 4660}, {"0", 0}, {"65535", 65535}, {"65536", -1},
               {"0x1234", -1}, {"-1", -1},      {"", -1}, {" 1", -1},       {"00000000000000004660", -1}};
  for (const auto& c : cases) {
    const std::optional<std::uint16_t> serial = zorv::ParseSerialNo(c.text);
    if (c.value < 0)
      EXPECT_FALSE(serial) << c.text;
    else
      EXPECT_EQ(serial, std::optional<std::uint16_t>(static_cast<std::uint16_t>(c.value))) << c.text;
  }
}

}  // namespace
