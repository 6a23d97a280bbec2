// Fatal signals and the temporary files they must not leave behind. An entry
// of the list of files is written whole before it is marked used, so the
// handler, which may come at any instruction, sees either all of it or none.
#include "platform/signals.h"

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "platform/dos_internal.h"

namespace {

// One temporary file: where it is to be removed, and which file it is. Nodes
// are only ever added at the head of the list, whole, and reused only while
// unused, so the handler can walk the list at any moment.
struct TempNode {
  TempNode* Next;
  volatile sig_atomic_t Used;
  char* Host;  // host path the handler removes
  size_t HostRoom;
  char* Dos;  // the DOS path it was registered under (for forgetting)
  size_t DosRoom;
  dev_t Dev;
  ino_t Ino;
};
TempNode* volatile Head = nullptr;

void (*volatile Restore)() = nullptr;
int Installed = 0;

const int FatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                            SIGABRT, SIGBUS,  SIGFPE, SIGILL};

void RemoveTemps() {
  for (TempNode* t = Head; t; t = t->Next) {
    if (!t->Used) continue;
    struct stat st;
    // Only the very file registered: its name may belong to another run now.
    if (lstat(t->Host, &st) == 0 && st.st_dev == t->Dev && st.st_ino == t->Ino) unlink(t->Host);
    t->Used = 0;
  }
}

void OnFatalSignal(int sig) {
  RemoveTemps();
  void (*restore)() = Restore;
  if (restore) restore();
  // The handler was reset on entry: the signal now takes its own course.
  raise(sig);
}

TempNode* FindUsed(const char* dos) {
  for (TempNode* t = Head; t; t = t->Next)
    if (t->Used && !strcasecmp(t->Dos, dos)) return t;
  return nullptr;
}

// An unused node with room for both paths, or a new one at the head.
TempNode* FreeNode(size_t host, size_t dos) {
  for (TempNode* t = Head; t; t = t->Next)
    if (!t->Used && t->HostRoom >= host && t->DosRoom >= dos) return t;
  TempNode* t = new (std::nothrow) TempNode;
  if (!t) return nullptr;
  t->Used = 0;
  t->Host = new (std::nothrow) char[host];
  t->Dos = new (std::nothrow) char[dos];
  if (!t->Host || !t->Dos) {
    delete[] t->Host;
    delete[] t->Dos;
    delete t;
    return nullptr;
  }
  t->HostRoom = host;
  t->DosRoom = dos;
  t->Next = Head;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Head = t;
  return t;
}

}  // namespace

void SignalsInstall() {
  if (Installed) return;
  Installed = 1;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : FatalSignals) {
    struct sigaction old;
    // A run started with the signal ignored (nohup, a background job of a
    // script) keeps ignoring it.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void SignalsSetRestore(void (*restore)()) {
  Restore = restore;
}

int DosRegisterTemp(const char* path, const char* current) {
  DosPath p, now;
  if (DosResolve(path, &p) != 0) return -1;
  // A folder just changed is listed again at each look: the path is looked
  // up once when it is itself the file.
  if (!current)
    now = p;
  else if (DosResolve(current, &now) != 0)
    return -1;
  struct stat st;
  if (lstat(now.Host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return DosSetError(DOSERR_FILE_NOT_FOUND);
  TempNode* old = FindUsed(path);
  if (old) old->Used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  TempNode* t = FreeNode(p.Host.size() + 1, strlen(path) + 1);
  if (!t) return DosSetError(DOSERR_TOO_MANY_FILES);
  memcpy(t->Host, p.Host.c_str(), p.Host.size() + 1);
  memcpy(t->Dos, path, strlen(path) + 1);
  t->Dev = st.st_dev;
  t->Ino = st.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t->Used = 1;
  SignalsInstall();
  return 0;
}

DosFile* DosCreateTemp(const char* path, const char* mode) {
  // A signal between the creation and the registration would leave the
  // file behind: the stopping signals wait until it is registered.
  sigset_t stop, old;
  sigemptyset(&stop);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, sig);
  SignalsInstall();
  sigprocmask(SIG_BLOCK, &stop, &old);
  DosFile* f = DosOpen(path, mode);
  if (f) DosRegisterTemp(path);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return f;
}

void DosForgetTemp(const char* path) {
  TempNode* t = FindUsed(path);
  if (t) t->Used = 0;
}

void DosForgetAllTemps() {
  for (TempNode* t = Head; t; t = t->Next) t->Used = 0;
}
