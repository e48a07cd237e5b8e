// The record queue: jobs run in the order posted, off the posting thread; Drain waits for what
// was posted before it; the queue's end runs what it still holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "records/record_queue.h"

namespace {

using std::chrono::milliseconds;

TEST(RecordQueue, RunsJobsInOrderOnAThreadOfItsOwn) {
  std::vector<int> done;
  std::vector<std::thread::id> threads;
  zorv::RecordQueue queue;
  for (int i = 0; i < 5; ++i)
    queue.Post([&, i] {
      // The first job is the slowest: a queue that ran jobs side by side would reorder them.
      std::this_thread::sleep_for(milliseconds(i == 0 ? 30 : 1));
      done.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  queue.Drain();
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const std::thread::id& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(RecordQueue, DrainWaitsForTheJobRunning) {
  zorv::RecordQueue queue;
  std::atomic<bool> started{false}, finished{false};
  queue.Post([&] {
    started = true;
    std::this_thread::sleep_for(milliseconds(50));
    finished = true;
  });
  while (!started) std::this_thread::yield();
  // The job has left the queue's list but has not finished: Drain must not return yet.
  queue.Drain();
  EXPECT_TRUE(finished);
}

TEST(RecordQueue, EndingRunsEveryJobPosted) {
  int done = 0;
  {
    zorv::RecordQueue queue;
    for (int i = 0; i < 3; ++i)
      queue.Post([&] {
        std::this_thread::sleep_for(milliseconds(10));
        ++done;
      });
  }
  EXPECT_EQ(done, 3);
}

TEST(RecordQueue, DrainOnAnIdleQueueReturnsAndTheQueueGoesOn) {
  zorv::RecordQueue queue;
  queue.Drain();  // no thread yet
  int done = 0;
  queue.Post([&] { ++done; });
  queue.Drain();
  EXPECT_EQ(done, 1);
  queue.Drain();  // idle, its thread still there
  queue.Post([&] { done += 10; });
  queue.Drain();
  EXPECT_EQ(done, 11);
}

}  // namespace
