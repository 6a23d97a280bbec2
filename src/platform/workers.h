// Worker threads beside the main thread, for work that needs nothing of the
// program's own state: packing or decoding one whole entry in memory. The
// main thread hands tasks out and collects them in its own order; a worker
// runs only what a task carries (and the positional reads of dos.h), never
// the DOS services, the console or the program's records.
// Level 1 (platform): uses nothing above it.
#pragma once

#include <cstdint>

// How many workers a run may use: PEL_THREADS when it holds a number from 1
// to WORKER_MAX, else the cores the process may run on. 1 means the program
// runs on its one thread and no worker is ever started; N starts up to N - 1
// threads beside the main thread, which is the first worker.
enum : uint32_t { WORKER_MAX = 256 };
uint32_t WorkerCount();
// Reads PEL_THREADS and the cores again (tests change them).
void WorkerResetCount();

enum : uint8_t { TASK_IDLE = 0, TASK_QUEUED = 1, TASK_RUNNING = 2, TASK_DONE = 3 };

// One piece of work. The caller owns the record (and what it points to) and
// may reuse or free it only once the task is done or withdrawn.
struct WorkerTask {
  void (*Run)(WorkerTask* task);  // runs on a worker
  WorkerTask* Next;               // the queue's link (the pool's)
  uint8_t State;                  // TASK_ state (the pool's)
};

// Runs once on every worker before its first task; the engine's buffers of
// that thread come from here.
void WorkerSetThreadStart(void (*start)());
// Queues the task for the first free worker, starting one while fewer than
// WorkerCount() - 1 run and none is free. Tasks start in the order they came.
void WorkerSubmit(WorkerTask* task);
// Takes back a task that has not started: 1 (it is the caller's again, and
// never runs), or 0 when it runs or ran.
int WorkerWithdraw(WorkerTask* task);
// Waits until the task has run (it must have been queued and not withdrawn).
void WorkerWait(WorkerTask* task);
// Whatever the task's state: withdraws it when it has not started, waits
// when it runs. Afterwards no worker touches it.
void WorkerForget(WorkerTask* task);
// 1 once the task has run.
int WorkerFinished(WorkerTask* task);
// Workers started so far (tests: a run with one worker starts none).
uint32_t WorkersStarted();
