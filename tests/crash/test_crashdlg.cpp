// The "Program Failure" dialog on a virtual X server (Xvfb): the window is read back to see
// the disassembly with its fault line, the registers and the reason; Save writes the report,
// OK ends the dialog; a crashing program waits for it and then ends with status 255.
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool, Status) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/command.h"
#include "support/testsupport.h"

namespace {

using testsupport::readFile;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Waits (up to a generous limit, so a slow machine does not fail the test) until pred holds.
template <typename F>
bool waitFor(F pred, int seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

// A virtual X server for the test's lifetime, on a display number it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
             "tcp", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    // A window may close between two events sent to it (a message box gone after the key
    // press): such errors are not the test's concern.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(name_.c_str());
  }
  ~VirtualDisplay() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

  // The top-level window titled `title`, or 0.
  Window find(const char* title) {
    Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
      XTextProperty name;
      XWindowAttributes a;
      if (XGetWMName(display_, children[i], &name) && name.value) {  // STRING or UTF8_STRING
        if (std::strcmp(reinterpret_cast<const char*>(name.value), title) == 0 &&
            XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable)
          found = children[i];
        XFree(name.value);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // Counts the pixels of colour rgb inside (x, y, w, h) of the window, and the rows that
  // hold any.
  void count(Window w, int x, int y, int width, int height, unsigned long rgb, int* pixels,
             int* rows) {
    *pixels = *rows = 0;
    XImage* img = XGetImage(display_, w, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!img) return;
    for (int j = 0; j < height; j++) {
      int inRow = 0;
      for (int i = 0; i < width; i++)
        if ((XGetPixel(img, i, j) & 0xFFFFFF) == rgb) inRow++;
      *pixels += inRow;
      if (inRow) (*rows)++;
    }
    XDestroyImage(img);
  }

  // Sends a press and release of `keysym` to the window.
  void key(Window w, KeySym keysym) {
    for (int type : {KeyPress, KeyRelease}) {
      XEvent e;
      std::memset(&e, 0, sizeof e);
      e.xkey.type = type;
      e.xkey.display = display_;
      e.xkey.window = w;
      e.xkey.root = DefaultRootWindow(display_);
      e.xkey.keycode = XKeysymToKeycode(display_, keysym);
      e.xkey.same_screen = True;
      XSendEvent(display_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Moves the pointer to (x, y) of the window and clicks the left button there.
  void click(Window w, int x, int y) {
    XWarpPointer(display_, None, w, 0, 0, 0, 0, x, y);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent e;
      std::memset(&e, 0, sizeof e);
      e.xbutton.type = type;
      e.xbutton.display = display_;
      e.xbutton.window = w;
      e.xbutton.root = DefaultRootWindow(display_);
      e.xbutton.x = x;
      e.xbutton.y = y;
      e.xbutton.button = Button1;
      e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      e.xbutton.same_screen = True;
      XSendEvent(display_, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// Dialog units to pixels, as the dialog lays itself out.
int dluX(int x) { return x * 3 / 2; }
int dluY(int y) { return y * 13 / 8; }
// The register list is wider for 64-bit values; the buttons move right with it.
const int WIDER = sizeof(void*) == 8 ? 36 : 0;

const unsigned long FAULT_RGB = 0xFF9F60;

pid_t start(const std::string& program, const std::string& arg, const std::string& display,
            const std::string& input, const std::string& errPath) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    if (!input.empty()) {
      int in = open(input.c_str(), O_RDONLY);
      dup2(in, 0);
    }
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (arg.empty())
      execl(program.c_str(), program.c_str(), (char*)nullptr);
    else
      execl(program.c_str(), program.c_str(), arg.c_str(), (char*)nullptr);
    _exit(127);
  }
  return pid;
}

class CrashDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorvan-crashdlg-XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_NE(x.display(), nullptr) << "Xvfb did not start";
  }
  void TearDown() override {
    std::string out;
    testsupport::runCommand("rm -rf '" + dir + "'", out);
  }
  int exitStatus(pid_t pid) {
    int status = 0;
    bool done = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!done) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  VirtualDisplay x;
  std::string dir;
};

TEST_F(CrashDialog, ShowsTheReportSavesItAndEndsOnOk) {
  std::string report = "RuruViru crash report -- build 13720\r\n(the rest)\r\n-- End of report\r\n";
  std::string input = "P " + dir + "/crashinfo.txt\n";
  for (int i = 0; i < 60; i++) input += "D 00000000004010" + std::to_string(10 + i) + ": nop\t\n";
  input += "F 40\nR RAX = 0000000000000000\nR RBX = 0000000000000001\n";
  input += "W Crash reason: Access Violation\nC 0000000000401040: main\nK 1\n=\n" + report;
  std::ofstream(dir + "/input.txt", std::ios::binary) << input;

  pid_t pid = start(CRASHDLG_PATH, "", x.name(), dir + "/input.txt", dir + "/err.txt");
  Window w = 0;
  ASSERT_TRUE(waitFor([&] { return (w = x.find("Program Failure")) != 0; })) << readFile(dir + "/err.txt");
  // The fault line is one item high, drawn in its colour inside the disassembly list.
  int pixels = 0, rows = 0;
  ASSERT_TRUE(waitFor([&] {
    x.count(w, dluX(7), dluY(19), dluX(230), dluY(100), FAULT_RGB, &pixels, &rows);
    return pixels > 0;
  }));
  EXPECT_EQ(rows, 11);
  // Text in the register list, the call stack and the reason line; none of it in the
  // colour of the fault.
  for (auto r : {std::make_pair(242, 19), std::make_pair(7, 139), std::make_pair(8, 182)}) {
    int dark = 0, darkRows = 0, fault = 0, faultRows = 0;
    x.count(w, dluX(r.first), dluY(r.second), dluX(100), dluY(8), 0x000000, &dark, &darkRows);
    x.count(w, dluX(r.first), dluY(r.second), dluX(100), dluY(8), FAULT_RGB, &fault, &faultRows);
    EXPECT_GT(dark, 10) << r.first << "," << r.second;
    EXPECT_EQ(fault, 0);
  }
  EXPECT_FALSE(exists(dir + "/crashinfo.txt"));
  x.click(w, dluX(293 + WIDER + 25), dluY(180 + 7));  // Save
  ASSERT_TRUE(waitFor([&] { return readFile(dir + "/crashinfo.txt") == report; }));
  x.click(w, dluX(293 + WIDER + 25), dluY(197 + 7));  // OK
  EXPECT_EQ(exitStatus(pid), 0);
}

TEST_F(CrashDialog, WithoutACallStackSaveWarnsFirst) {
  std::string report = "RuruViru crash report -- build 13720\r\n-- End of report\r\n";
  std::string input = "P " + dir + "/crashinfo.txt\nD 0000000000401000: ud2\t\nF 0\n" +
                      "W Crash reason: Illegal instruction\n" +
                      "C Incorrect DBEBUG.DBG file (build 1) for this version of RuruViru -- call "
                      "stack unavailable.\nK 0\n=\n" + report;
  std::ofstream(dir + "/input.txt", std::ios::binary) << input;
  pid_t pid = start(CRASHDLG_PATH, "", x.name(), dir + "/input.txt", dir + "/err.txt");
  Window w = 0;
  ASSERT_TRUE(waitFor([&] { return (w = x.find("Program Failure")) != 0; }));
  int pixels = 0, rows = 0;
  ASSERT_TRUE(waitFor([&] {
    x.count(w, dluX(7), dluY(19), dluX(230), dluY(100), FAULT_RGB, &pixels, &rows);
    return pixels > 0;
  }));
  x.click(w, dluX(293 + WIDER + 25), dluY(180 + 7));  // Save: the warning comes first
  Window warning = 0;
  ASSERT_TRUE(waitFor([&] { return (warning = x.find("RuruViru warning")) != 0; }));
  EXPECT_FALSE(exists(dir + "/crashinfo.txt"));
  x.key(warning, XK_Return);  // its OK
  ASSERT_TRUE(waitFor([&] { return readFile(dir + "/crashinfo.txt") == report; }));
  x.key(w, XK_Escape);  // Cancel ends the dialog like OK
  EXPECT_EQ(exitStatus(pid), 0);
}

TEST_F(CrashDialog, ACrashedProgramWaitsForTheDialogAndEndsWithStatus255) {
  std::string out;
  testsupport::runCommand("cp '" VICTIM_PATH "' '" VICTIM_PATH ".dbg' '" + dir + "/'", out);
  pid_t pid = start(dir + "/crashvictim", "nullread", x.name(), "", dir + "/err.txt");
  Window w = 0;
  ASSERT_TRUE(waitFor([&] { return (w = x.find("Program Failure")) != 0; }));
  int pixels = 0, rows = 0;
  ASSERT_TRUE(waitFor([&] {
    x.count(w, dluX(7), dluY(19), dluX(230), dluY(100), FAULT_RGB, &pixels, &rows);
    return pixels > 0;
  }));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still waiting for the dialog
  x.click(w, dluX(293 + WIDER + 25), dluY(197 + 7));    // OK
  EXPECT_EQ(exitStatus(pid), 255);
  // Nobody pressed Save: no file, and the report did not go to standard error.
  EXPECT_FALSE(exists(dir + "/crashinfo.txt"));
  EXPECT_EQ(readFile(dir + "/err.txt").find("RuruViru crash report"), std::string::npos);
}

TEST_F(CrashDialog, WhenTheDialogCannotShowTheReportIsWrittenAtOnce) {
  std::string out;
  testsupport::runCommand("cp '" VICTIM_PATH "' '" VICTIM_PATH ".dbg' '" + dir + "/'", out);
  // A display that does not exist: the dialog starts and gives up.
  pid_t pid = start(dir + "/crashvictim", "nullread", ":4242", "", dir + "/err.txt");
  EXPECT_EQ(exitStatus(pid), 255);
  std::string err = readFile(dir + "/err.txt");
  EXPECT_NE(err.find("RuruViru crash report -- build 13720\r\n"), std::string::npos);
  EXPECT_NE(readFile(dir + "/crashinfo.txt").find("-- End of report\r\n"), std::string::npos);
}

TEST(CrashDialogProgram, ExitsWithStatus3WithoutADisplayOrAReport) {
  std::string out;
  EXPECT_EQ(testsupport::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen '" CRASHDLG_PATH
                                    "' < /dev/null 2>/dev/null",
                                    out),
            3);
  EXPECT_EQ(testsupport::runCommand("printf 'P /tmp/x\\n=\\nreport' | env -u DISPLAY -u WAYLAND_DISPLAY "
                                    "SDL_VIDEODRIVER=offscreen '" CRASHDLG_PATH "' 2>/dev/null",
                                    out),
            3);
  EXPECT_EQ(testsupport::runCommand("'" CRASHDLG_PATH "' --version", out), 0);
  EXPECT_NE(out.find("crashdlg"), std::string::npos);
}

}  // namespace
