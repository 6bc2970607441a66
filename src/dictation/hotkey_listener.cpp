/*
 * Watches the raw key events of an X display on a thread of its own and reports when the dictation
 * chord is pressed or let go. start_hotkey() first checks the environment for a reason to refuse,
 * then the thread loads the X functions, selects the events and loops on them. Each chord key
 * updates the set of held keys and then goes through chord_match() under the shared chord lock. A
 * change reaches the callback only after that lock is released.
 */
#include "dictation/hotkey_listener.h"

#include <dlfcn.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>
#include <set>
#include <string>

#include "base/thread.h"
#include "dictation/hotkey_chord.h"
#include "store/hotkey_choice.h"

namespace zolt::dictation {

namespace {

std::atomic<bool> g_available{false};

constexpr const char* kWaylandLine =
    "hotkey: a Wayland session shows no program the keys of others; the buttons start dictation";

// The few X functions the listener calls, looked up at run time: the program does not link against
// libX11 or libXi, so it runs where they are missing.
struct XFunctions {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XQueryExtension) query_extension = nullptr;
  decltype(&XFlush) flush = nullptr;
  decltype(&XNextEvent) next_event = nullptr;
  decltype(&XGetEventData) get_event_data = nullptr;
  decltype(&XFreeEventData) free_event_data = nullptr;
  decltype(&XkbKeycodeToKeysym) keycode_to_keysym = nullptr;
  decltype(&XIQueryVersion) query_version = nullptr;
  decltype(&XISelectEvents) select_events = nullptr;
};

// Tries the versioned name first, then the plain one; null when neither loads.
void* open_library(const char* soname, const char* plain) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  return handle ? handle : ::dlopen(plain, RTLD_NOW | RTLD_LOCAL);
}

// F is deduced from the field passed in, so the untyped address from dlsym() takes on the
// signature that the X headers declare.
template <typename F>
bool bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  return out != nullptr;
}

// Gives all nine functions or nothing, so the listener needs no null checks on them. The libraries
// must stay loaded afterwards, because the pointers lead into them.
std::optional<XFunctions> load_x_functions() {
  void* x11 = open_library("libX11.so.6", "libX11.so");
  void* xi = open_library("libXi.so.6", "libXi.so");
  if (!x11 || !xi) return std::nullopt;
  XFunctions f;
  const bool all = bind(x11, "XOpenDisplay", f.open_display) && bind(x11, "XQueryExtension", f.query_extension) &&
                   bind(x11, "XFlush", f.flush) && bind(x11, "XNextEvent", f.next_event) &&
                   bind(x11, "XGetEventData", f.get_event_data) && bind(x11, "XFreeEventData", f.free_event_data) &&
                   bind(x11, "XkbKeycodeToKeysym", f.keycode_to_keysym) &&
                   bind(xi, "XIQueryVersion", f.query_version) && bind(xi, "XISelectEvents", f.select_events);
  if (!all) return std::nullopt;
  return f;
}

}  // namespace

std::optional<std::string> hotkey_refusal(const std::function<const char*(const char*)>& env) {
  const auto value = [&](const char* name) -> std::string_view {
    const char* text = env(name);
    return text ? std::string_view(text) : std::string_view();
  };
  if (!value("ZOLT_NO_HOTKEY").empty()) return "hotkey: off (ZOLT_NO_HOTKEY)";
  // The session type is compared in lower case and outranks WAYLAND_DISPLAY. With
  // WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0, a type of "X11" lets the listener start, while an
  // unset type refuses it.
  const char* session_text = env("XDG_SESSION_TYPE");
  std::optional<std::string> session;
  if (session_text) {
    session = session_text;
    for (char& c : *session) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (session == "wayland") return kWaylandLine;
  if (!value("WAYLAND_DISPLAY").empty() && session != "x11") return kWaylandLine;
  if (value("DISPLAY").empty()) return kWaylandLine;
  return std::nullopt;
}

bool hotkey_available() { return g_available.load(); }

void hotkey_listen(const ChordCallback& on_chord, const HotkeyLog& log) {
  const auto x = load_x_functions();
  if (!x) return log("hotkey: libX11 or libXi is missing");
  Display* display = x->open_display(nullptr);
  if (!display) return log("hotkey: the X display did not open");
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  // In: the version this client asks for; out: the one the server supports. From 2.1 on, raw
  // events also arrive while another client holds a grab.
  int major = 2;
  int minor = 1;
  if (!x->query_extension(display, "XInputExtension", &opcode, &first_event, &first_error) ||
      x->query_version(display, &major, &minor) != Success) {
    return log("hotkey: the X server has no XInput 2.1");
  }
  // One bit per event type: four bytes hold types 0 to 31, enough for both raw key events. Raw
  // events can be selected on root windows only.
  unsigned char mask_bits[4] = {0, 0, 0, 0};
  XISetMask(mask_bits, XI_RawKeyPress);
  XISetMask(mask_bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
  x->select_events(display, DefaultRootWindow(display), &mask, 1);
  x->flush(display);
  g_available.store(true);
  log(std::string("hotkey: listening on X11, chord ") + chord_variant_name(store::hotkey_choice()));

  // Only this thread touches the set. A repeated press inserts nothing new, and releasing a key
  // that went down before the listener started erases nothing.
  std::set<int> held;
  while (true) {
    XEvent event;
    x->next_event(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != opcode || !x->get_event_data(display, cookie)) continue;
    std::optional<bool> change;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      // Group 0, level 0 gives the unshifted symbol, so a held Shift does not change which key is
      // recognised.
      const KeySym keysym = x->keycode_to_keysym(display, static_cast<KeyCode>(raw->detail), 0, 0);
      if (const auto code = chord_key_code(keysym)) {
        const bool press = cookie->evtype == XI_RawKeyPress;
        if (press) {
          held.insert(*code);
        } else {
          held.erase(*code);
        }
        std::lock_guard lock(chord_state_lock());
        change = chord_match(chord_state(), held, {*code, press}, store::hotkey_choice());
      }
    }
    // Pairs with the successful get_event_data() above; `raw` points into this data and must not
    // be used afterwards.
    x->free_event_data(display, cookie);
    // Called with the chord lock released: a callback that ends a take reaches chord_take_ended(),
    // which would deadlock on the same lock.
    if (change) on_chord(*change);
  }
}

void start_hotkey(ChordCallback on_chord, HotkeyLog log) {
  if (auto refusal = hotkey_refusal([](const char* name) { return std::getenv(name); })) return log(*refusal);
  (void)base::start_thread("zolt-hotkey", [on_chord = std::move(on_chord), log = std::move(log)] {
    hotkey_listen(on_chord, log);
  });
}

}  // namespace zolt::dictation
