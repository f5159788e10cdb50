// The demo's cook when nobody sits at the screen: taps the kitchen display
// that runs full screen on the X display named by DISPLAY (the demo's Xvfb).
// It chooses the kitchen tile of the start-up wizard, switches the display to
// single select with the Switch button and taps the first dish card, which
// marks the dish done and prints its ticket.
//
//   demo_tap [--columns N]     (the [basic] columns of config.ini, default 5)
//
// The places come from the kitchen display's own layout rules for the
// screen's size; the taps are real pointer events through the X server's
// XTEST extension (libX11 and libXtst are loaded at run time, so that the
// tool needs no X development files).
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "brenvolt/core/KitchenLayout.h"

namespace {

struct Display;
using XOpenDisplayFn = Display* (*)(const char*);
using XCloseDisplayFn = int (*)(Display*);
using XDefaultScreenFn = int (*)(Display*);
using XDisplaySizeFn = int (*)(Display*, int);
using XFlushFn = int (*)(Display*);
using XSyncFn = int (*)(Display*, int);
using XTestQueryExtensionFn = int (*)(Display*, int*, int*, int*, int*);
using XTestFakeMotionEventFn = int (*)(Display*, int, int, int, unsigned long);
using XTestFakeButtonEventFn = int (*)(Display*, unsigned int, int, unsigned long);

struct X {
  XOpenDisplayFn open = nullptr;
  XCloseDisplayFn close = nullptr;
  XDefaultScreenFn defaultScreen = nullptr;
  XDisplaySizeFn width = nullptr, height = nullptr;
  XFlushFn flush = nullptr;
  XSyncFn sync = nullptr;
  XTestQueryExtensionFn query = nullptr;
  XTestFakeMotionEventFn motion = nullptr;
  XTestFakeButtonEventFn button = nullptr;
};

template <class F>
bool Load(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  if (!f) std::cerr << "demo_tap: " << name << " not found: " << dlerror() << "\n";
  return f != nullptr;
}

void Tap(const X& x, Display* d, int screen, const kitchen::Rect& r, const char* what) {
  const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  std::cout << "demo_tap: tapping " << what << " at " << cx << "," << cy << std::endl;
  x.motion(d, screen, cx, cy, 0);
  x.sync(d, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  x.button(d, 1, 1, 0);
  x.button(d, 1, 0, 0);
  x.sync(d, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--columns") columns = std::atoi(argv[i + 1]);
  }
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
  void* xtst = x11 ? dlopen("libXtst.so.6", RTLD_NOW) : nullptr;
  if (!x11 || !xtst) {
    std::cerr << "demo_tap: cannot load " << (x11 ? "libXtst.so.6" : "libX11.so.6") << ": " << dlerror()
              << " (Debian package libxtst6)\n";
    return 1;
  }
  X x;
  if (!Load(x11, "XOpenDisplay", x.open) || !Load(x11, "XCloseDisplay", x.close) ||
      !Load(x11, "XDefaultScreen", x.defaultScreen) || !Load(x11, "XDisplayWidth", x.width) ||
      !Load(x11, "XDisplayHeight", x.height) || !Load(x11, "XFlush", x.flush) || !Load(x11, "XSync", x.sync) ||
      !Load(xtst, "XTestQueryExtension", x.query) || !Load(xtst, "XTestFakeMotionEvent", x.motion) ||
      !Load(xtst, "XTestFakeButtonEvent", x.button)) {
    return 1;
  }
  Display* d = x.open(nullptr);
  if (!d) {
    std::cerr << "demo_tap: cannot open the display " << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)")
              << "\n";
    return 1;
  }
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!x.query(d, &eventBase, &errorBase, &major, &minor)) {
    std::cerr << "demo_tap: the X server has no XTEST extension\n";
    x.close(d);
    return 1;
  }
  const int screen = x.defaultScreen(d);
  const int w = x.width(d, screen), h = x.height(d, screen);
  // Full screen: the window covers the screen and lays out for its size.
  const kitchen::WorkScale scale(w, h, w, h);
  const auto buttons = kitchen::LayoutFixedButtons(w, h, scale);
  const kitchen::WidgetGrid grid = kitchen::ComputeItemGrid(w, h, scale, kitchen::ClampColumns(columns));
  const auto sw = buttons.find(kitchen::ids::kSwitch);
  if (sw == buttons.end() || grid.Count() < 1) {
    std::cerr << "demo_tap: no Switch button or no card in the layout of " << w << "x" << h << "\n";
    x.close(d);
    return 1;
  }
  // The wizard (1152 x 648, centred) comes first; its kitchen tile starts
  // the kitchen display, which then takes the whole screen.
  const kitchen::Rect kitchenTile{(w - 1152) / 2 + 360 - 20, (h - 648) / 2 + 330 - 20, 40, 40};
  Tap(x, d, screen, kitchenTile, "the kitchen tile of the start-up wizard");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  Tap(x, d, screen, sw->second, "Switch (single select)");
  Tap(x, d, screen, grid.Cell(0), "the first dish card");
  x.close(d);
  return 0;
}
