// The worker pool: how many workers a run may use, every task run once, a
// task taken back before it starts never runs, and waiting for one returns
// only once it has run.
#include "platform/workers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

struct CountTask {
  WorkerTask Task;  // first: the pool hands this back
  std::atomic<int>* Runs;
  std::atomic<int>* Gate;  // nonzero: the task waits until it is zero
  int Ran = 0;
};

void RunCount(WorkerTask* w) {
  CountTask* t = reinterpret_cast<CountTask*>(w);
  while (t->Gate && t->Gate->load() != 0) sched_yield();
  t->Ran++;
  t->Runs->fetch_add(1);
}

uint32_t Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<uint32_t>(CPU_COUNT(&set));
}

TEST(Workers, CountComesFromTheSettingOrTheCores) {
  struct Case {
    const char* value;  // nullptr: unset
    uint32_t want;      // 0: the cores the process may use
  } cases[] = {{nullptr, 0}, {"3", 3},   {"1", 1},  {"256", 256}, {"0", 0},
               {"257", 0},   {"two", 0}, {"4x", 0}, {"", 0}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("PEL_THREADS", c.value, 1);
    else
      unsetenv("PEL_THREADS");
    WorkerResetCount();
    EXPECT_EQ(WorkerCount(), c.want ? c.want : Cores()) << (c.value ? c.value : "unset");
  }
  unsetenv("PEL_THREADS");
  WorkerResetCount();
}

TEST(Workers, EveryTaskRunsOnceAndATaskTakenBackNever) {
  // Four workers: the main thread and three beside it.
  setenv("PEL_THREADS", "4", 1);
  WorkerResetCount();
  std::atomic<int> runs{0}, gate{1};
  // Three tasks hold the three threads at the gate; the ones queued behind
  // them cannot have started.
  std::vector<CountTask> tasks(40);
  for (CountTask& t : tasks) {
    t.Task.Run = RunCount;
    t.Runs = &runs;
    t.Gate = &gate;
  }
  for (CountTask& t : tasks) WorkerSubmit(&t.Task);
  while (WorkersStarted() < 3) sched_yield();
  int takenBack = 0;
  for (size_t k = 20; k < tasks.size(); k += 2) takenBack += WorkerWithdraw(&tasks[k].Task);
  gate.store(0);
  for (size_t k = 0; k < tasks.size(); k++) {
    if (k >= 20 && k % 2 == 0) continue;
    WorkerWait(&tasks[k].Task);
    EXPECT_TRUE(WorkerFinished(&tasks[k].Task)) << k;
    EXPECT_EQ(tasks[k].Ran, 1) << k;
  }
  EXPECT_EQ(takenBack, 10) << "queued behind busy workers, not begun";
  for (size_t k = 20; k < tasks.size(); k += 2) {
    WorkerForget(&tasks[k].Task);
    EXPECT_EQ(tasks[k].Ran, 0) << k;
  }
  EXPECT_EQ(runs.load(), 30);
  EXPECT_LE(WorkersStarted(), 3u);
  unsetenv("PEL_THREADS");
  WorkerResetCount();
}

}  // namespace
