// The worker pool: threads started as work comes, up to one fewer than the
// number of workers (the main thread is the first), kept for the rest of the
// run, taking tasks in the order they were queued. Tasks last a few hundred
// microseconds, less than a sleeping thread takes to wake: a thread that
// runs out of work looks for more for a while before it sleeps, the main
// thread does the same before it sleeps on a task, and a sleeping worker is
// woken by a worker that found more work queued than it can take, so that
// the main thread, which hands the work out, rarely spends its time waking
// others.
#include "platform/workers.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct PoolState {
  // The queue, under a short lock of its own.
  std::atomic_flag QueueLock = ATOMIC_FLAG_INIT;
  WorkerTask* Head = nullptr;
  WorkerTask* Tail = nullptr;
  uint32_t Started = 0;              // threads running (under QueueLock)
  std::atomic<uint32_t> Queued{0};   // tasks not yet taken
  std::atomic<uint32_t> Running{0};  // threads on a task
  std::atomic<uint32_t> Looking{0};  // threads looking for work before they sleep
  // Sleeping, waking and waiting for a task.
  std::mutex SleepMutex;
  std::condition_variable Wake;  // a sleeping worker: a task was queued
  std::condition_variable Done;  // the main thread: a task has run
  uint32_t Sleepers = 0;         // under SleepMutex
  std::atomic<uint32_t> Waiting{0};
};

// Never freed: a worker may still wait on it while the program ends. A
// child made by fork has none of the threads, and starts a pool of its own.
PoolState* Pool = nullptr;
// Set by the main thread while workers may be starting: atomic.
std::atomic<void (*)()> ThreadStart{nullptr};
uint32_t Count = 0;
int ForkHandled = 0;

// How long a thread looks for work (or for its task to finish) before it
// sleeps.
constexpr int64_t LOOK_NS = 200000;

void AfterFork() {
  Pool = nullptr;
}

// Descriptors a run with workers may hold open at once (the sources of the
// entries queued for the writer, the files being written, the archive's).
constexpr int DESCRIPTORS_RESERVED = 512;

// The host grows a process's descriptor table by copying it, and while
// other threads share the table it first waits until all of them have
// passed a quiet point: the thread that opens the next file stalls for
// milliseconds. Grown once here, before any worker thread starts, the table
// holds what a run keeps open (tables never shrink).
void ReserveDescriptors() {
  struct rlimit limit;
  int top = DESCRIPTORS_RESERVED - 1;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur <= static_cast<rlim_t>(top))
    top = static_cast<int>(limit.rlim_cur) - 1;
  for (int fd = 0; fd <= 2 && top > 2; fd++) {
    int high = fcntl(fd, F_DUPFD_CLOEXEC, top);
    if (high >= 0) {
      close(high);
      return;
    }
  }
}

PoolState* ThePool() {
  if (!Pool) {
    if (!ForkHandled) {
      pthread_atfork(nullptr, nullptr, AfterFork);
      ForkHandled = 1;
    }
    ReserveDescriptors();
    Pool = new PoolState;
  }
  return Pool;
}

int64_t NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  sched_yield();
#endif
}

void LockQueue(PoolState* p) {
  while (p->QueueLock.test_and_set(std::memory_order_acquire)) Pause();
}

void UnlockQueue(PoolState* p) {
  p->QueueLock.clear(std::memory_order_release);
}

uint8_t StateOf(const WorkerTask* t) {
  return __atomic_load_n(&t->State, __ATOMIC_SEQ_CST);
}

void SetState(WorkerTask* t, uint8_t s) {
  __atomic_store_n(&t->State, s, __ATOMIC_SEQ_CST);
}

// The first queued task, now running; nullptr when none is queued.
WorkerTask* TakeTask(PoolState* p) {
  if (p->Queued.load(std::memory_order_acquire) == 0) return nullptr;
  LockQueue(p);
  WorkerTask* t = p->Head;
  if (t) {
    p->Head = t->Next;
    if (!p->Head) p->Tail = nullptr;
    t->Next = nullptr;
    p->Queued.fetch_sub(1);
    p->Running.fetch_add(1);
    SetState(t, TASK_RUNNING);
  }
  UnlockQueue(p);
  return t;
}

// A thread is woken once the lock is let go, so that it does not wake only
// to wait for the lock (a second trip through the kernel for both).
void WakeOneSleeper(PoolState* p) {
  {
    std::lock_guard<std::mutex> lock(p->SleepMutex);
    if (!p->Sleepers) return;
  }
  p->Wake.notify_one();
}

void WorkerMain(PoolState* p) {
  if (void (*start)() = ThreadStart.load()) start();
  for (;;) {
    WorkerTask* t = TakeTask(p);
    if (!t) {
      p->Looking.fetch_add(1);
      int64_t until = NowNs() + LOOK_NS;
      for (int k = 0; p->Queued.load(std::memory_order_relaxed) == 0; k++) {
        Pause();
        if ((k & 63) == 0 && NowNs() > until) break;
      }
      p->Looking.fetch_sub(1);
      t = TakeTask(p);
      if (!t) {
        std::unique_lock<std::mutex> lock(p->SleepMutex);
        p->Sleepers++;
        while (p->Queued.load() == 0) p->Wake.wait(lock);
        p->Sleepers--;
        continue;
      }
    }
    // More is queued than the threads looking can take: one more helps.
    if (p->Queued.load() > p->Looking.load()) WakeOneSleeper(p);
    t->Run(t);
    p->Running.fetch_sub(1);
    SetState(t, TASK_DONE);
    if (p->Waiting.load()) {
      // Taking the lock makes sure a waiter is either asleep or yet to
      // look at the task's state.
      { std::lock_guard<std::mutex> lock(p->SleepMutex); }
      p->Done.notify_all();
    }
  }
}

// The main thread is one of the workers (it hands the work out, writes it,
// and does what no task can): the pool adds the others, so that a run never
// has more threads at work than cores to run them on.
uint32_t PoolThreads() {
  return WorkerCount() - 1;
}

uint32_t CoresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

}  // namespace

uint32_t WorkerCount() {
  if (Count) return Count;
  const char* v = getenv("PEL_THREADS");
  uint32_t n = 0;
  if (v && *v) {
    char* end = nullptr;
    long x = strtol(v, &end, 10);
    if (end && *end == 0 && x >= 1 && x <= static_cast<long>(WORKER_MAX))
      n = static_cast<uint32_t>(x);
  }
  if (!n) n = CoresAvailable();
  if (n > WORKER_MAX) n = WORKER_MAX;
  Count = n;
  return Count;
}

void WorkerResetCount() {
  Count = 0;
}

void WorkerSetThreadStart(void (*start)()) {
  ThreadStart.store(start);
}

void WorkerSubmit(WorkerTask* task) {
  PoolState* p = ThePool();
  task->Next = nullptr;
  SetState(task, TASK_QUEUED);
  LockQueue(p);
  if (p->Tail)
    p->Tail->Next = task;
  else
    p->Head = task;
  p->Tail = task;
  uint32_t queued = p->Queued.fetch_add(1) + 1;
  // Threads looking take it, and each running one takes one more when it is
  // done (waking a sleeper when it finds more queued); only tasks beyond
  // those start a thread from here, and a sleeper is woken from here only
  // when no thread is awake to do it (waking costs the thread that hands
  // the work out more than most tasks take).
  int excess = queued > p->Looking.load() + p->Running.load();
  int start = excess && p->Started < PoolThreads();
  if (start) p->Started++;
  UnlockQueue(p);
  if (start)
    std::thread(WorkerMain, p).detach();
  else if (excess && p->Looking.load() + p->Running.load() == 0)
    WakeOneSleeper(p);
}

int WorkerWithdraw(WorkerTask* task) {
  if (StateOf(task) != TASK_QUEUED) return 0;
  PoolState* p = ThePool();
  LockQueue(p);
  int taken = 0;
  if (StateOf(task) == TASK_QUEUED) {
    WorkerTask* prev = nullptr;
    for (WorkerTask* t = p->Head; t; prev = t, t = t->Next) {
      if (t != task) continue;
      if (prev)
        prev->Next = t->Next;
      else
        p->Head = t->Next;
      if (p->Tail == t) p->Tail = prev;
      break;
    }
    task->Next = nullptr;
    SetState(task, TASK_IDLE);
    p->Queued.fetch_sub(1);
    taken = 1;
  }
  UnlockQueue(p);
  return taken;
}

void WorkerWait(WorkerTask* task) {
  if (StateOf(task) == TASK_DONE) return;
  int64_t until = NowNs() + LOOK_NS;
  for (int k = 0; StateOf(task) != TASK_DONE; k++) {
    Pause();
    if ((k & 63) == 0 && NowNs() > until) break;
  }
  if (StateOf(task) == TASK_DONE) return;
  PoolState* p = ThePool();
  std::unique_lock<std::mutex> lock(p->SleepMutex);
  p->Waiting.fetch_add(1);
  while (StateOf(task) != TASK_DONE) p->Done.wait(lock);
  p->Waiting.fetch_sub(1);
}

void WorkerForget(WorkerTask* task) {
  if (WorkerWithdraw(task)) return;
  if (StateOf(task) == TASK_RUNNING) WorkerWait(task);
}

int WorkerFinished(WorkerTask* task) {
  return StateOf(task) == TASK_DONE;
}

uint32_t WorkersStarted() {
  if (!Pool) return 0;
  LockQueue(Pool);
  uint32_t n = Pool->Started;
  UnlockQueue(Pool);
  return n;
}
