// The host's signals, each case in a child process of its own so that the
// handlers stay out of the test runner.
#include "host/window/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vekshow {
namespace {

// Asks without waiting: the zero timeout makes poll report only what is there now, and a hang-up
// without data counts as not readable.
bool Readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Runs `check` in a child; its result is the child's exit code.
template <typename Check>
int InChild(Check check) {
  // Gives 0 to 99 for a check that returns, and 100 plus the signal number for one killed by a
  // signal, so SIGTERM (15) comes back as 115.
  pid_t pid = fork();
  if (pid == 0) {
    // A check that hangs is ended by SIGALRM (14) and shows up as 114.
    alarm(10);
    // _exit skips the exit handlers and stream flushes the child inherited from the test runner.
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(HostSignals, CtrlCPressesTheBreakKeyAndWakesWaiters) {
  EXPECT_EQ(InChild([] {
              static BreakKey breakKey;
              InstallHostSignals(breakKey, nullptr);
              int wake = BreakWakeFd();
              if (wake < 0 || Readable(wake) || breakKey.IsPressed()) return 1;
              // raise returns only after the handler has run, so the next line can check at once.
              raise(SIGINT);
              // Taking the press leaves the wake descriptor readable; only the drain below empties
              // it.
              if (!breakKey.Take() || !Readable(wake)) return 2;
              DrainBreakWake();
              if (Readable(wake)) return 3;
              PressBreakFromHost(breakKey);  // the window's Ctrl+C
              if (!breakKey.IsPressed() || !Readable(wake)) return 4;
              return 0;
            }),
            0);
}

TEST(HostSignals, InterruptedReadReturnsAtOnce) {
  EXPECT_EQ(InChild([] {
              static BreakKey breakKey;
              InstallHostSignals(breakKey, nullptr);
              int fds[2];
              if (pipe(fds) != 0) return 1;
              pid_t parent = getpid();
              // The write end stays open and nothing is written, so only the signal can end the
              // read.
              if (fork() == 0) {  // Ctrl-C while the read waits
                usleep(100 * 1000);
                kill(parent, SIGINT);
                _exit(0);
              }
              char byte;
              ssize_t got = read(fds[0], &byte, 1);
              return got < 0 && errno == EINTR && breakKey.IsPressed() ? 0 : 2;
            }),
            0);
}

TEST(HostSignals, TerminatingSignalsRestoreThenEndByTheSignal) {
  // Static, so the restore function can reach it without a capture.
  static int markerPipe[2];
  ASSERT_EQ(pipe(markerPipe), 0);
  for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT}) {
    int result = InChild([signalNumber] {
      static BreakKey breakKey;
      InstallHostSignals(breakKey, [] {
        if (write(markerPipe[1], "R", 1) != 1) _exit(3);
      });
      raise(signalNumber);
      return 0;  // not reached
    });
    // SIGHUP (1), for example, must give 101; a normal return would give 0.
    EXPECT_EQ(result, 100 + signalNumber) << signalNumber;
    char marker = 0;
    EXPECT_EQ(read(markerPipe[0], &marker, 1), 1);
    EXPECT_EQ(marker, 'R');
  }
  close(markerPipe[0]);
  close(markerPipe[1]);
}

TEST(HostSignals, ClosedPipeFailsTheWriteInsteadOfEndingTheRun) {
  EXPECT_EQ(InChild([] {
              static BreakKey breakKey;
              InstallHostSignals(breakKey, nullptr);
              int fds[2];
              if (pipe(fds) != 0) return 1;
              // With no reader left, the write raises SIGPIPE, which by default would end the
              // child as 113.
              close(fds[0]);
              return write(fds[1], "x", 1) < 0 && errno == EPIPE ? 0 : 2;
            }),
            0);
}

}  // namespace
}  // namespace vekshow
