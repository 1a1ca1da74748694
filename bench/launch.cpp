// vekshow_launch: starts a program for the measurements in run-benchmarks.sh
// and reports how long it took to map its window, to show its first frame
// and to exit, how much processor time it used while its window stood and
// in all, its peak resident memory, and how many bytes it read.
//
//   vekshow_launch [options] -- PROGRAM [ARGUMENTS...]
//
//   --pty              run the program on a new pseudo-terminal as its
//                      controlling terminal (its output there is dropped);
//                      without it, its input and output are /dev/null
//   --type-ahead TEXT  written into that terminal before the program starts
//   --class NAME       watch the X display for a window of this WM_CLASS
//                      (instance or class name) being mapped
//   --frame-pixel X,Y  on X: the first frame is shown once the screen's
//                      pixel at X,Y is no longer black after the map
//   --frames           on Wayland: the first frame is shown when the
//                      compositor reports the first frame callback done
//                      (seen in libwayland's log of the program's protocol,
//                      WAYLAND_DEBUG=client on its standard error, which
//                      comes to the launcher); it also counts as the map
//   --settle SECONDS   once the window is mapped (or its first frame shown,
//                      where that is watched), wait this long first
//   --hold SECONDS     then wait this long and report the processor time
//                      the program used meanwhile
//   --then-type TEXT   after the hold, write TEXT into the terminal
//   --then-key KEYSYM  after the hold, send this key to the X window
//   --then-wtype KEYSYM  after the hold, type this key on the Wayland
//                      desktop by wtype, which waits --wtype-settle
//                      milliseconds (default 100) for the window to take its
//                      keyboard first; typed again each second the program
//                      has not ended (a key the window took its keyboard
//                      too late for is lost)
//   --timeout SECONDS  give up (and kill the program) after this long
//
// Prints one line:
//   mapped_ms=M frame_ms=F exit_ms=E cpu_ms=C held_ms=H maxrss_kb=R status=S run_cpu_ms=U read_bytes=B
// (M, F and C are -1 when not measured; U is user + system time of the
// whole run, all threads; B the bytes its read calls returned, from /proc,
// -1 where that could not be read), and exits with the program's status.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef VEKSHOW_LAUNCH_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

struct Options {
  bool pty = false;
  std::string typeAhead;
  std::string windowClass;
  int frameX = -1;
  int frameY = -1;
  bool frames = false;
  std::string thenWtype;
  std::string wtypeSettle = "100";
  double settle = 0;
  double hold = 0;
  std::string thenType;
  std::string thenKey;
  double timeout = 60;
  std::vector<char*> command;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "vekshow_launch: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: vekshow_launch [--pty] [--type-ahead TEXT] [--class NAME] [--frame-pixel X,Y] [--frames]\n"
               "                      [--settle S] [--hold S] [--then-type TEXT] [--then-key KEYSYM]\n"
               "                      [--then-wtype KEYSYM] [--wtype-settle MS] [--timeout S] -- PROGRAM [ARGS...]\n");
  std::exit(125);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](int& at) -> const char* {
    if (at + 1 >= argc) Usage();
    return argv[++at];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--pty")
      o.pty = true;
    else if (a == "--type-ahead")
      o.typeAhead = value(i);
    else if (a == "--class")
      o.windowClass = value(i);
    else if (a == "--frame-pixel") {
      if (std::sscanf(value(i), "%d,%d", &o.frameX, &o.frameY) != 2) Usage();
    } else if (a == "--frames")
      o.frames = true;
    else if (a == "--then-wtype")
      o.thenWtype = value(i);
    else if (a == "--wtype-settle")
      o.wtypeSettle = value(i);
    else if (a == "--settle")
      o.settle = std::atof(value(i));
    else if (a == "--hold")
      o.hold = std::atof(value(i));
    else if (a == "--then-type")
      o.thenType = value(i);
    else if (a == "--then-key")
      o.thenKey = value(i);
    else if (a == "--timeout")
      o.timeout = std::atof(value(i));
    else
      Usage();
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.command.empty()) Usage();
  o.command.push_back(nullptr);
  return o;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The bytes the program's read calls returned (rchar of /proc/PID/io): a
// file read from the page cache once adds its size once. -1 where the
// kernel does not tell.
long long BytesRead(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/io";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  long long bytes = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "rchar: %lld", &bytes) == 1) break;
  }
  std::fclose(f);
  return bytes;
}

// Processor time of all the program's threads so far, in seconds: from
// schedstat (nanoseconds) where the kernel keeps it, else from stat (ticks).
double ProcessorTime(pid_t pid) {
  double total = 0;
  bool any = false;
  std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(taskDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::string path = taskDir + "/" + entry->d_name + "/schedstat";
      if (FILE* f = std::fopen(path.c_str(), "r")) {
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) {
          total += static_cast<double>(ns) * 1e-9;
          any = true;
        }
        std::fclose(f);
      }
    }
    closedir(dir);
  }
  if (any) return total;
  std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(statPath.c_str(), "r");
  if (f == nullptr) return -1;
  char buffer[4096];
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  const char* p = std::strrchr(buffer, ')');
  if (p == nullptr) return -1;
  unsigned long utime = 0;
  unsigned long stime = 0;
  // Fields after the name: state is the 3rd, utime the 14th, stime the 15th.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

#ifdef VEKSHOW_LAUNCH_X11
bool HasClass(Display* display, Window window, const std::string& name) {
  XClassHint hint;
  if (XGetClassHint(display, window, &hint) == 0) return false;
  bool match =
      (hint.res_name != nullptr && name == hint.res_name) || (hint.res_class != nullptr && name == hint.res_class);
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return match;
}

// The window of that class at or below `window`, or 0.
Window FindClass(Display* display, Window window, const std::string& name, int depth = 0) {
  if (HasClass(display, window, name)) return window;
  if (depth > 3) return 0;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = FindClass(display, children[i], name, depth + 1);
  if (children != nullptr) XFree(children);
  return found;
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// Whether the screen's pixel there is anything but black.
bool PixelLit(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const bool lit = (XGetPixel(image, 0, 0) & 0xFFFFFF) != 0;
  XDestroyImage(image);
  return lit;
}

void SendKey(Display* display, Window window, const std::string& keysymName) {
  KeySym keysym = XStringToKeysym(keysymName.c_str());
  XKeyEvent key{};
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.subwindow = None;
  key.time = CurrentTime;
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, keysym);
  key.type = KeyPress;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
  key.type = KeyRelease;
  XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
  XFlush(display);
}
#endif

// libwayland's log of the program's protocol, a line at a time: the first
// frame is shown when a callback asked for by wl_surface.frame is done.
class FrameWatch {
 public:
  // True once the first frame has been reported shown.
  bool Feed(const char* bytes, std::size_t count) {
    pending_.append(bytes, count);
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      if (Line(pending_.substr(0, end))) shown_ = true;
      pending_.erase(0, end + 1);
    }
    return shown_;
  }

 private:
  bool Line(const std::string& line) {
    static const char kAsked[] = ".frame(new id wl_callback@";
    std::size_t at = line.find(kAsked);
    if (line.find("-> wl_surface@") != std::string::npos && at != std::string::npos) {
      callbacks_.push_back(std::atoi(line.c_str() + at + sizeof kAsked - 1));
      return false;
    }
    at = line.find("wl_callback@");
    if (at == std::string::npos || line.find(".done(") == std::string::npos || line.find("->") != std::string::npos)
      return false;
    const int id = std::atoi(line.c_str() + at + 12);
    for (int asked : callbacks_)
      if (asked == id) return true;
    return false;
  }
  std::string pending_;
  std::vector<int> callbacks_;
  bool shown_ = false;
};

// Types a key on the Wayland desktop, without waiting for wtype; gives
// its process, reaped before the launcher ends, so that no keyboard of
// wtype's is left for the next run's window.
pid_t Wtype(const std::string& keysym, const std::string& settle) {
  const pid_t typist = fork();
  if (typist == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) dup2(null, 0), dup2(null, 1), dup2(null, 2);
    execlp("wtype", "wtype", "-s", settle.c_str(), "-k", keysym.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return typist;
}

// A key of wtype's that the window did not take (its keyboard came too
// late) is typed again after this long.
constexpr double kWtypeAgainSeconds = 1.0;

// Written to when the program ends, to wake the wait at once.
int childPipe[2] = {-1, -1};

void NoteChildEnd(int) {
  int saved = errno;
  char byte = 0;
  (void)!write(childPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  if (pipe2(childPipe, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe");
  struct sigaction onChild {};
  onChild.sa_handler = NoteChildEnd;
  onChild.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &onChild, nullptr);

#ifdef VEKSHOW_LAUNCH_X11
  Display* display = nullptr;
  if (!o.windowClass.empty()) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      std::fprintf(stderr, "vekshow_launch: cannot open the X display\n");
      return 125;
    }
    XSetErrorHandler(IgnoreXErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
  }
#else
  if (!o.windowClass.empty()) {
    std::fprintf(stderr, "vekshow_launch: built without X11\n");
    return 125;
  }
#endif

  int protocolLog[2] = {-1, -1};
  if (o.frames && pipe2(protocolLog, O_CLOEXEC) != 0) Fail("pipe");
  if (protocolLog[0] >= 0) fcntl(protocolLog[0], F_SETFL, O_NONBLOCK);

  int master = -1;
  std::string slaveName;
  if (o.pty) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("pseudo-terminal");
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    slaveName = ptsname(master);
    // Opened once here so the typed-ahead text has a terminal to wait in.
    int keep = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep < 0) Fail("pseudo-terminal");
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    WriteAll(master, o.typeAhead);
    (void)keep;  // closed by exec in the child, at the exit here
  }

  double start = Now();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    if (o.pty) {
      setsid();
      int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0) _exit(126);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
    } else {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
      }
    }
    if (protocolLog[1] >= 0) {
      dup2(protocolLog[1], 2);
      setenv("WAYLAND_DEBUG", "client", 1);
    }
    execvp(o.command[0], o.command.data());
    _exit(127);
  }

  if (protocolLog[1] >= 0) close(protocolLog[1]);
  FrameWatch frameWatch;
  double mapped = -1;
  double frame = -1;
  double cpu = -1;
  double heldFor = -1;
  double cpuAtHoldStart = -1;
  bool afterHoldDone = false;
  std::vector<pid_t> typists;
  double typedAt = -1;
  bool wantMap = !o.windowClass.empty() || o.frames;
  unsigned long window = 0;
  int status = 0;
  long long readBytes = -1;
  rusage usage{};
  for (;;) {
    // Ended: its reading figures are taken while it is still there to be
    // looked at, then it is reaped.
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) {
      readBytes = BytesRead(pid);
      wait4(pid, &status, 0, &usage);
      break;
    }
    double now = Now();
    if (now - start > o.timeout) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      std::fprintf(stderr, "vekshow_launch: timed out\n");
      break;
    }
    std::vector<pollfd> fds;
    fds.push_back({childPipe[0], POLLIN, 0});
    if (master >= 0) fds.push_back({master, POLLIN, 0});
    if (protocolLog[0] >= 0) fds.push_back({protocolLog[0], POLLIN, 0});
#ifdef VEKSHOW_LAUNCH_X11
    if (display != nullptr) fds.push_back({ConnectionNumber(display), POLLIN, 0});
#endif
    // Looking for a lit pixel is a round trip to the X server: a
    // millisecond's grain.
    poll(fds.data(), fds.size(), o.frameX >= 0 && mapped >= 0 && frame < 0 ? 1 : 5);
    char drain[4096];
    while (read(childPipe[0], drain, sizeof drain) > 0) {
    }
    while (master >= 0 && read(master, drain, sizeof drain) > 0) {
    }
    ssize_t logged;
    while (protocolLog[0] >= 0 && (logged = read(protocolLog[0], drain, sizeof drain)) > 0) {
      if (frameWatch.Feed(drain, static_cast<std::size_t>(logged)) && frame < 0) frame = mapped = Now() - start;
    }
#ifdef VEKSHOW_LAUNCH_X11
    while (display != nullptr && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (wantMap && mapped < 0 && event.type == MapNotify) {
        Window found = FindClass(display, event.xmap.window, o.windowClass);
        if (found != 0) {
          mapped = Now() - start;
          window = found;
        }
      }
    }
    if (display != nullptr && o.frameX >= 0 && mapped >= 0 && frame < 0 && PixelLit(display, o.frameX, o.frameY))
      frame = Now() - start;
#endif
    if (typedAt >= 0 && Now() - typedAt > kWtypeAgainSeconds) {
      typists.push_back(Wtype(o.thenWtype, o.wtypeSettle));
      typedAt = Now();
    }
    const bool wantFrame = o.frames || o.frameX >= 0;
    if (!afterHoldDone && (!wantMap || mapped >= 0) && (!wantFrame || frame >= 0)) {
      double holdStart = (wantFrame ? start + frame : wantMap ? start + mapped : start) + o.settle;
      if (cpuAtHoldStart < 0 && Now() >= holdStart) cpuAtHoldStart = ProcessorTime(pid);
      if (cpuAtHoldStart >= 0 && Now() - holdStart >= o.hold) {
        if (o.hold > 0) {
          cpu = ProcessorTime(pid) - cpuAtHoldStart;
          heldFor = Now() - holdStart;
        }
        if (master >= 0) WriteAll(master, o.thenType);
        if (!o.thenWtype.empty()) {
          typists.push_back(Wtype(o.thenWtype, o.wtypeSettle));
          typedAt = Now();
        }
#ifdef VEKSHOW_LAUNCH_X11
        if (!o.thenKey.empty() && display != nullptr && window != 0) SendKey(display, window, o.thenKey);
#endif
        afterHoldDone = true;
      }
    }
  }
  double exited = Now() - start;
  for (pid_t typist : typists) waitpid(typist, nullptr, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double runCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  std::printf(
      "mapped_ms=%.1f frame_ms=%.1f exit_ms=%.1f cpu_ms=%.2f held_ms=%.0f maxrss_kb=%ld status=%d run_cpu_ms=%.2f "
      "read_bytes=%lld\n",
      mapped < 0 ? -1.0 : mapped * 1000, frame < 0 ? -1.0 : frame * 1000, exited * 1000, cpu < 0 ? -1.0 : cpu * 1000,
      heldFor < 0 ? -1.0 : heldFor * 1000, usage.ru_maxrss, code, runCpu, readBytes);
  return code;
}
