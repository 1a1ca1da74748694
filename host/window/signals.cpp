#include "host/window/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vekshow {

namespace {

std::atomic<BreakKey*> g_breakKey{nullptr};
std::atomic<void (*)()> g_restore{nullptr};
// The self-pipe that wakes waiters on the break key; both ends non-blocking.
int g_wake[2] = {-1, -1};
// The thread that runs the viewer. A break that lands on another thread is
// passed on to it, so that a read it is blocked in returns at once.
pthread_t g_viewerThread;

void WakeWaiters() noexcept {
  if (g_wake[1] < 0) return;
  unsigned char byte = 1;
  if (write(g_wake[1], &byte, 1) < 0) {
    // Full: the waiters have a wake-up waiting already.
  }
}

void OnInterrupt(int) {
  int savedErrno = errno;
  BreakKey* breakKey = g_breakKey.load();
  if (breakKey != nullptr) breakKey->Press();
  WakeWaiters();
  if (!pthread_equal(pthread_self(), g_viewerThread)) pthread_kill(g_viewerThread, SIGINT);
  errno = savedErrno;
}

// The terminal gets its own settings back, then the signal ends the
// process as it would have without us.
void OnTermination(int signalNumber) {
  void (*restore)() = g_restore.load();
  if (restore != nullptr) restore();
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  raise(signalNumber);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  _exit(128 + signalNumber);  // not reached
}

void Install(int signalNumber, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallHostSignals(BreakKey& breakKey, void (*restore)()) {
  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake[0] = -1;
    g_wake[1] = -1;
  }
  g_viewerThread = pthread_self();
  g_breakKey.store(&breakKey);
  g_restore.store(restore);
  Install(SIGINT, OnInterrupt);
  Install(SIGTERM, OnTermination);
  Install(SIGHUP, OnTermination);
  Install(SIGQUIT, OnTermination);
  // A closed pipe on standard output makes a write fail, not end the run.
  signal(SIGPIPE, SIG_IGN);
}

int BreakWakeFd() { return g_wake[0]; }

void DrainBreakWake() {
  if (g_wake[0] < 0) return;
  unsigned char bytes[64];
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

void PressBreakFromHost(BreakKey& breakKey) {
  breakKey.Press();
  WakeWaiters();
}

void EndForLostDisplay() {
  constexpr int kDisplayLostExitCode = 1;
  void (*restore)() = g_restore.load();
  if (restore != nullptr) restore();
  _exit(kDisplayLostExitCode);
}

}  // namespace vekshow
