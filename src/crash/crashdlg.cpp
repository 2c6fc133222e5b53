// crashdlg: the "Program Failure" dialog of the crash handler, a program of its own because a
// crashed process is not fit to draw a window. It reads the report from standard input (the
// handler's records, a line "=", then the text of crashinfo.txt), shows the disassembly with
// the fault line marked, the registers, the estimated call stack and the reason; Save writes
// crashinfo.txt, OK or closing the window ends it with status 0. Status 3: it could not show
// itself (no display, no font), and the handler writes the report out on its own.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every exit with this status comes before the window is up: no "=" line on standard input, a
// video driver other than x11 or wayland, a missing font file, or a failed font, window or
// renderer.
const int CANNOT_SHOW = 3;

// Shown in a warning box before Save writes the file, but only when the report's K record is not
// "1".
const char* const WARNING_TEXT =
    "RuruViru cannot load its crash resource file, and thus the crash dump will be missing the "
    "most important part, the call stack. Crash dumps are much less useful to the author "
    "without the call stack.";
// Drawn by Painter::wrapped into a box 25 dialog units high; any line that would start below that
// box is not drawn.
const char* const HELP_TEXT =
    "Program has crashed due to unexpected error.  Please hit Save to dump diagnostic "
    "information to a file called 'crashinfo.txt' in the program directory, and then OK to "
    "terminate application.";

// The dialog's layout in dialog units (a quarter of the average character width across, an
// eighth of the character height down), turned into pixels for an 8-point dialog font.
int dluX(int x) { return x * 3 / 2; }
// Integer division truncates: dluX(350) is 525 pixels and dluY(233) is 3029 / 8, which is 378.
int dluY(int y) { return y * 13 / 8; }
// Position and size go through the same scale, so dlu(7, 19, 230, 100) becomes {10, 30, 345, 162}.
SDL_Rect dlu(int x, int y, int w, int h) { return {dluX(x), dluY(y), dluX(w), dluY(h)}; }
// 64-bit registers print twice as many digits: the register list, and with it the dialog and
// the buttons to its right, is this many dialog units wider than for 32-bit values.
const int WIDER = sizeof(void*) == 8 ? 36 : 0;

// The window background and the button face; also the inner top-left shade of a raised edge and
// the inner bottom-right shade of a sunken one.
const SDL_Color FACE = {212, 208, 200, 255};
const SDL_Color SHADOW = {128, 128, 128, 255};
const SDL_Color DARK = {64, 64, 64, 255};
const SDL_Color LIGHT = {255, 255, 255, 255};
const SDL_Color BLACK = {0, 0, 0, 255};
const SDL_Color FAULT = {255, 159, 96, 255};  // the faulting instruction's line
// Pixel height of one list row; listt::visible divides the list's inner height by it.
const int ITEM_HEIGHT = 11;
// Pixel width of a list's scroll bar, taken from the text area only while the list scrolls.
const int SCROLLBAR = 16;

// Filled by readReport. fault indexes disassembly, and -1 highlights nothing. callStackOk decides
// whether Save warns first. file is the text Save writes unchanged. reason keeps its default
// unless a W record arrives.
struct reportt {
  std::string path;
  std::vector<std::string> disassembly, registers, callStack;
  std::string reason = "crash reason: programmer needs good whack on head";
  int fault = -1;
  bool callStackOk = false;
  std::string file;
};

// Records are "X text" lines. P, W, F and K keep the last value seen; D, R and C accumulate in
// order. Short lines, lines without a space second, and unknown letters are skipped. F goes
// through atoi, so a non-number gives 0 and highlights the first line. Returns true only when a
// "=" line ended the records.
bool readReport(std::istream& in, reportt* r) {
  std::string line;
  bool sawEnd = false;
  while (std::getline(in, line)) {
    if (line == "=") {
      sawEnd = true;
      break;
    }
    if (line.size() < 2 || line[1] != ' ') continue;
    std::string text = line.substr(2);
    switch (line[0]) {
      case 'P': r->path = text; break;
      case 'D': r->disassembly.push_back(text); break;
      case 'F': r->fault = std::atoi(text.c_str()); break;
      case 'R': r->registers.push_back(text); break;
      case 'W': r->reason = text; break;
      case 'C': r->callStack.push_back(text); break;
      case 'K': r->callStackOk = text == "1"; break;
    }
  }
  // Everything after the "=" line, newlines included, is copied byte for byte. Without that line
  // the stream is already at its end, so file stays empty.
  r->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return sawEnd;
}

// Tab stops fall every 8 bytes of output. "ab\tc" becomes "ab", six spaces and "c". Because the
// loop adds a space before testing, a tab at column 8 yields 8 spaces, not 0.
std::string expandTabs(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') {
      do out += ' '; while (out.size() % 8);
    } else {
      out += c;
    }
  }
  return out;
}

// Draws through one renderer with two fonts: ui for labels and buttons, mono for list rows. It
// frees none of them; main closes them at the end.
class Painter {
 public:
  Painter(SDL_Renderer* r, TTF_Font* ui, TTF_Font* mono) : r_(r), ui_(ui), mono_(mono) {}
  void fill(const SDL_Rect& rc, SDL_Color c) {
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, 255);
    SDL_RenderFillRect(r_, &rc);
  }
  void line(int x0, int y0, int x1, int y1, SDL_Color c) {
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, 255);
    SDL_RenderDrawLine(r_, x0, y0, x1, y1);
  }
  // A 3D edge: raised for buttons, sunken for lists.
  void edge(const SDL_Rect& rc, bool raised) {
    // x1 and y1 are the last pixels inside rc. The outer ring takes light/dark for raised and
    // shadow/light for sunken. The ring one pixel inside takes the second pair of shades.
    int x0 = rc.x, y0 = rc.y, x1 = rc.x + rc.w - 1, y1 = rc.y + rc.h - 1;
    SDL_Color tl = raised ? LIGHT : SHADOW, br = raised ? DARK : LIGHT;
    line(x0, y0, x1, y0, tl);
    line(x0, y0, x0, y1, tl);
    line(x0, y1, x1, y1, br);
    line(x1, y0, x1, y1, br);
    SDL_Color tl2 = raised ? FACE : DARK, br2 = raised ? SHADOW : FACE;
    line(x0 + 1, y0 + 1, x1 - 1, y0 + 1, tl2);
    line(x0 + 1, y0 + 1, x0 + 1, y1 - 1, tl2);
    line(x0 + 1, y1 - 1, x1 - 1, y1 - 1, br2);
    line(x1 - 1, y0 + 1, x1 - 1, y1 - 1, br2);
  }
  // Draws text at (x, y) clipped to `clip`; returns its width.
  int text(const std::string& s, int x, int y, const SDL_Rect& clip, bool mono) {
    // Each call renders a fresh surface and texture and destroys both, so nothing is cached
    // between frames. The clip is cleared afterwards so later fills are not cut.
    if (s.empty()) return 0;
    SDL_Surface* surf = TTF_RenderUTF8_Blended(mono ? mono_ : ui_, s.c_str(), BLACK);
    if (!surf) return 0;
    SDL_Texture* tex = SDL_CreateTextureFromSurface(r_, surf);
    SDL_Rect dst = {x, y, surf->w, surf->h};
    SDL_RenderSetClipRect(r_, &clip);
    SDL_RenderCopy(r_, tex, nullptr, &dst);
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_DestroyTexture(tex);
    int w = surf->w;
    SDL_FreeSurface(surf);
    return w;
  }
  // Word-wrapped text inside rc.
  void wrapped(const std::string& s, const SDL_Rect& rc) {
    // Greedy wrapping at spaces: the candidate line grows word by word while it fits rc.w, and
    // best is the last end that fitted. Spaces at the start of each new line are skipped. Text
    // stops once y passes the bottom of rc.
    int y = rc.y, lineHeight = TTF_FontLineSkip(ui_);
    size_t at = 0;
    while (at < s.size() && y < rc.y + rc.h) {
      size_t best = at, scan = at;
      while (scan < s.size()) {
        size_t next = s.find(' ', scan + 1);
        if (next == std::string::npos) next = s.size();
        int w = 0;
        TTF_SizeUTF8(ui_, s.substr(at, next - at).c_str(), &w, nullptr);
        // A break happens only when at least one word already fits. A single word wider than rc.w
        // is taken whole by the next step and is clipped when drawn.
        if (w > rc.w && best > at) break;
        best = next;
        scan = next;
        if (w > rc.w) break;
      }
      text(s.substr(at, best - at), rc.x, y, rc, false);
      at = best;
      while (at < s.size() && s[at] == ' ') at++;
      y += lineHeight;
    }
  }

 private:
  SDL_Renderer* r_;
  TTF_Font* ui_;
  TTF_Font* mono_;
};

// A sunken list showing items from index top onward. highlight is painted in FAULT. items points
// into the report, which outlives every list in main.
struct listt {
  SDL_Rect rc;
  const std::vector<std::string>* items;
  int top = 0;
  int highlight = -1;
  // Counts rows that fit entirely inside the 2-pixel border. The disassembly list is 162 high,
  // giving 158 / 11, which is 14 rows.
  int visible() const { return (rc.h - 4) / ITEM_HEIGHT; }
  bool scrolls() const { return (int)items->size() > visible(); }
  // Clamps top to [0, size - visible]. When there are fewer items than rows, maxTop is negative
  // and the final clamp leaves top at 0.
  void scroll(int by) {
    int maxTop = (int)items->size() - visible();
    top += by;
    if (top > maxTop) top = maxTop;
    if (top < 0) top = 0;
  }
  SDL_Rect track() const {
    return {rc.x + rc.w - 2 - SCROLLBAR, rc.y + 2, SCROLLBAR, rc.h - 4};
  }
  // Thumb height is proportional to visible / size, with a minimum of 8 pixels. Its offset scales
  // top over the scroll range. For 40 items, 14 visible and a 158-pixel track: h = 55, range = 26,
  // and top 13 puts it 51 pixels down.
  SDL_Rect thumb() const {
    SDL_Rect t = track();
    int n = (int)items->size(), v = visible();
    int h = n ? t.h * v / n : t.h;
    if (h < 8) h = 8;
    int range = n - v > 0 ? n - v : 1;
    int y = t.y + (t.h - h) * top / range;
    return {t.x, y, t.w, h};
  }
  void draw(Painter& p) {
    p.fill(rc, LIGHT);
    p.edge(rc, false);
    SDL_Rect inner = {rc.x + 2, rc.y + 2, rc.w - 4 - (scrolls() ? SCROLLBAR : 0), rc.h - 4};
    // One row more than visible() is drawn so a partly shown last row appears, cut to the inner
    // height.
    for (int i = 0; i < visible() + 1 && top + i < (int)items->size(); i++) {
      SDL_Rect row = {inner.x, inner.y + i * ITEM_HEIGHT, inner.w, ITEM_HEIGHT};
      if (row.y + row.h > inner.y + inner.h) row.h = inner.y + inner.h - row.y;
      if (row.h <= 0) break;
      if (top + i == highlight) p.fill(row, FAULT);
      // Tabs are expanded because the rendered text shows no tab stops. The clip to inner keeps
      // long lines out of the border and scroll bar.
      p.text(expandTabs((*items)[top + i]), row.x + 1, row.y - 1, inner, true);
    }
    if (scrolls()) {
      p.fill(track(), {236, 233, 216, 255});
      SDL_Rect th = thumb();
      p.fill(th, FACE);
      p.edge(th, true);
    }
  }
};

// Half-open test: the right and bottom edges lie outside.
bool inside(const SDL_Rect& rc, int x, int y) {
  return x >= rc.x && y >= rc.y && x < rc.x + rc.w && y < rc.y + rc.h;
}

// pressed is set while a left press that began on the button stays over it. A pressed button draws
// sunken with its label moved one pixel right and down.
struct buttont {
  SDL_Rect rc;
  const char* label;
  bool isDefault;
  bool pressed = false;
  void draw(Painter& p, TTF_Font* ui) {
    p.fill(rc, FACE);
    SDL_Rect body = rc;
    if (isDefault) {  // the default button wears a black frame
      SDL_Rect frame = rc;
      p.line(frame.x, frame.y, frame.x + frame.w - 1, frame.y, BLACK);
      p.line(frame.x, frame.y + frame.h - 1, frame.x + frame.w - 1, frame.y + frame.h - 1, BLACK);
      p.line(frame.x, frame.y, frame.x, frame.y + frame.h - 1, BLACK);
      p.line(frame.x + frame.w - 1, frame.y, frame.x + frame.w - 1, frame.y + frame.h - 1, BLACK);
      body = {rc.x + 1, rc.y + 1, rc.w - 2, rc.h - 2};
    }
    p.edge(body, !pressed);
    int w = 0, h = 0;
    TTF_SizeUTF8(ui, label, &w, &h);
    int shift = pressed ? 1 : 0;
    p.text(label, body.x + (body.w - w) / 2 + shift, body.y + (body.h - h) / 2 + shift, body, false);
  }
};

// Returns the first path that opens for reading, or nullptr when none does. The list ends with
// nullptr.
const char* findFont(const char* const* candidates) {
  for (const char* const* c = candidates; *c; c++) {
    if (FILE* f = std::fopen(*c, "rb")) {
      std::fclose(f);
      return *c;
    }
  }
  return nullptr;
}

// Writes the report's text to the path from the P record. An empty or unwritable path makes fopen
// fail.
bool saveReport(const reportt& r) {
  FILE* f = std::fopen(r.path.c_str(), "wb");
  if (!f) return false;  // the dialog stays open; nothing is written
  std::fwrite(r.file.data(), 1, r.file.size(), f);
  std::fclose(f);
  return true;
}

}  // namespace

// --help and --version are honoured in any position before standard input is read; other arguments
// are ignored.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf(
          "usage: crashdlg < report\n"
          "The crash handler's \"Program Failure\" dialog; the handler starts it with the report\n"
          "on standard input. Exit status 0 when closed, 3 when it could not be shown.\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("crashdlg 1.0 (RuruViru crash reports, build 13720)\n");
      return 0;
    }
  }
  reportt report;
  // The report is read before any SDL call, so bad input ends with status 3 without touching the
  // display.
  if (!readReport(std::cin, &report)) {
    std::fprintf(stderr, "crashdlg: standard input holds no crash report\n");
    return CANNOT_SHOW;
  }
  // Only a real display will do: a window on an offscreen driver would wait for a click that
  // never comes.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return CANNOT_SHOW;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    SDL_Quit();
    return CANNOT_SHOW;
  }
  static const char* const UI_FONTS[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                         nullptr};
  static const char* const MONO_FONTS[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", nullptr};
  const char* uiPath = findFont(UI_FONTS);
  const char* monoPath = findFont(MONO_FONTS);
  // Both fonts must be found and opened: 11 point for labels, 9 point for list rows.
  if (TTF_Init() != 0 || !uiPath || !monoPath) return CANNOT_SHOW;
  TTF_Font* ui = TTF_OpenFont(uiPath, 11);
  TTF_Font* mono = TTF_OpenFont(monoPath, 9);
  if (!ui || !mono) return CANNOT_SHOW;

  // Serves as the window size and as the background fill. Its width is 525 pixels with 32-bit
  // registers and 579 pixels with 64-bit registers.
  SDL_Rect client = dlu(0, 0, 350 + WIDER, 233);
  SDL_Window* window = SDL_CreateWindow("Program Failure", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, client.w, client.h, 0);
  if (!window) return CANNOT_SHOW;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) return CANNOT_SHOW;
  Painter painter(renderer, ui, mono);

  listt disassembly{dlu(7, 19, 230, 100), &report.disassembly};
  listt registers{dlu(242, 19, 101 + WIDER, 158), &report.registers};
  listt callStack{dlu(7, 139, 230, 38), &report.callStack};
  disassembly.highlight = report.fault;
  // Centres the faulting line. With fault 30 and 14 rows visible, top becomes 23 and is then
  // clamped to the list's range.
  if (report.fault >= 0) disassembly.scroll(report.fault - disassembly.visible() / 2);
  buttont save{dlu(293 + WIDER, 180, 50, 14), "Save", false};
  buttont ok{dlu(293 + WIDER, 197, 50, 14), "OK", true};
  listt* lists[] = {&disassembly, &registers, &callStack};
  buttont* buttons[] = {&save, &ok};

  // dirty repaints the whole window only after a change. held is the button under a left press.
  // dragging is the list whose thumb follows the mouse.
  bool running = true, dirty = true;
  buttont* held = nullptr;
  listt* dragging = nullptr;
  int mouseX = 0, mouseY = 0;
  while (running) {
    if (dirty) {
      painter.fill(client, FACE);
      painter.text("Program disassembly", dluX(7), dluY(7), client, false);
      painter.text("CPU registers", dluX(242), dluY(7), client, false);
      painter.text("Estimated call stack", dluX(7), dluY(128), client, false);
      painter.text(report.reason, dluX(8), dluY(182), dlu(8, 182, 219, 8), false);
      painter.wrapped(HELP_TEXT, dlu(7, 198, 274, 25));
      for (listt* l : lists) l->draw(painter);
      for (buttont* b : buttons) b->draw(painter, ui);
      SDL_RenderPresent(renderer);
      dirty = false;
    }
    SDL_Event e;
    // Waits at most 500 ms for an event.
    if (!SDL_WaitEventTimeout(&e, 500)) {
      dirty = true;  // redraw now and then: an exposed window is repainted
      continue;
    }
    switch (e.type) {
      case SDL_QUIT:
        running = false;
        break;
      case SDL_WINDOWEVENT:
        dirty = true;
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER ||
            e.key.keysym.sym == SDLK_ESCAPE)
          running = false;  // the default button, or Cancel
        break;
      case SDL_MOUSEWHEEL:
        // The wheel scrolls the list under the last known mouse position by 3 rows per notch; a
        // positive wheel.y moves toward the top.
        for (listt* l : lists)
          if (inside(l->rc, mouseX, mouseY)) l->scroll(-3 * e.wheel.y);
        dirty = true;
        break;
      case SDL_MOUSEMOTION:
        mouseX = e.motion.x;
        mouseY = e.motion.y;
        if (dragging) {
          SDL_Rect t = dragging->track();
          // n is the largest top. Resetting top to 0 and then scrolling maps the mouse offset in
          // the track linearly to an absolute position: halfway down gives n / 2, clamped.
          int n = (int)dragging->items->size() - dragging->visible();
          dragging->top = 0;
          dragging->scroll((mouseY - t.y) * n / (t.h > 0 ? t.h : 1));
          dirty = true;
        }
        if (held) {
          bool in = inside(held->rc, mouseX, mouseY);
          if (in != held->pressed) {
            held->pressed = in;
            dirty = true;
          }
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        mouseX = e.button.x;
        mouseY = e.button.y;
        if (e.button.button != SDL_BUTTON_LEFT) break;
        // A press only arms a button; its action waits for the release.
        for (buttont* b : buttons)
          if (inside(b->rc, mouseX, mouseY)) {
            held = b;
            b->pressed = true;
          }
        for (listt* l : lists) {
          if (!l->scrolls() || !inside(l->track(), mouseX, mouseY)) continue;
          SDL_Rect th = l->thumb();
          // A click above the thumb pages up by one screen of rows, a click below pages down, and
          // a click on the thumb starts a drag.
          if (mouseY < th.y) l->scroll(-l->visible());
          else if (mouseY >= th.y + th.h) l->scroll(l->visible());
          else dragging = l;
        }
        dirty = true;
        break;
      case SDL_MOUSEBUTTONUP:
        mouseX = e.button.x;
        mouseY = e.button.y;
        dragging = nullptr;
        if (held) {
          buttont* b = held;
          held = nullptr;
          b->pressed = false;
          dirty = true;
          // A release off the button cancels it: nothing is saved and the dialog stays open.
          if (!inside(b->rc, mouseX, mouseY)) break;
          if (b == &ok) {
            running = false;
          } else if (b == &save) {
            if (!report.callStackOk) {
              const SDL_MessageBoxButtonData button = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1,
                                                       "OK"};
              const SDL_MessageBoxData box = {SDL_MESSAGEBOX_WARNING, window, "RuruViru warning",
                                              WARNING_TEXT, 1, &button, nullptr};
              // A box that cannot be shown does not stand in the way of saving.
              int pressed = 1;
              // The save is skipped only when the box was shown and did not return button id 1,
              // for example when it was closed without pressing OK.
              if (SDL_ShowMessageBox(&box, &pressed) == 0 && pressed != 1) break;
            }
            // The result is ignored, and the dialog stays open after Save whether or not the file
            // was written.
            saveReport(report);
          }
        }
        break;
    }
  }
  // Cleanup runs only on this normal path; the earlier status-3 returns after SDL_Init leave it to
  // process exit.
  TTF_CloseFont(ui);
  TTF_CloseFont(mono);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  TTF_Quit();
  SDL_Quit();
  return 0;
}
