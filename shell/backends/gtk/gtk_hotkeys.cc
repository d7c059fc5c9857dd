// System-wide shortcuts on X11: passive key grabs on the root window through GDK's own X
// connection, read back by a GDK event filter on the root window. A grab another client already
// holds answers BadAccess, caught with GDK's error trap; Wayland has no such grabs at all.
#include "shell/backends/gtk/gtk_hotkeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <map>
#include <utility>
#include <vector>

namespace shell {
namespace {

// X keysyms of the named keys, in the order of NamedKey.
constexpr KeySym kNamedKeysyms[] = {
    XK_space,      XK_Return, XK_Tab,     XK_Escape,      XK_BackSpace,    XK_Delete,    XK_Insert,
    XK_Home,       XK_End,    XK_Page_Up, XK_Page_Down,   XK_Up,           XK_Down,      XK_Left,
    XK_Right,      XK_minus,  XK_equal,   XK_bracketleft, XK_bracketright, XK_backslash, XK_semicolon,
    XK_apostrophe, XK_comma,  XK_period,  XK_slash,       XK_grave,
};
static_assert(std::size(kNamedKeysyms) == kNamedKeyCount);

KeySym keysym_of(Key key) {
  switch (key.kind) {
    case Key::Kind::Letter:
      return XK_a + key.index;
    case Key::Kind::Digit:
      return XK_0 + key.index;
    case Key::Kind::Function:
      return XK_F1 + key.index;
    case Key::Kind::Named:
      return key.index < kNamedKeyCount ? kNamedKeysyms[key.index] : NoSymbol;
  }
  return NoSymbol;
}

// The modifiers a shortcut names; the others (Caps Lock, Num Lock, Scroll Lock) must not matter.
constexpr unsigned kShortcutModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

unsigned modifier_mask(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kSuper) mask |= Mod4Mask;
  return mask;
}

// The modifier bit a lock key sets (Num Lock and Scroll Lock move between keyboards).
unsigned lock_mask(Display* display, KeySym lock) {
  const KeyCode code = XKeysymToKeycode(display, lock);
  if (!code) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask & ~kShortcutModifiers;
}

// Every combination of the lock keys, so the shortcut fires whichever of them are on.
std::vector<unsigned> lock_combinations(Display* display) {
  std::vector<unsigned> locks = {LockMask};
  for (KeySym key : {KeySym(XK_Num_Lock), KeySym(XK_Scroll_Lock)})
    if (const unsigned mask = lock_mask(display, key); mask && mask != LockMask) locks.push_back(mask);
  std::vector<unsigned> combinations;
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    unsigned mask = 0;
    for (std::size_t i = 0; i < locks.size(); ++i)
      if (subset & (1u << i)) mask |= locks[i];
    combinations.push_back(mask);
  }
  return combinations;
}

class GtkHotkeys final : public HotkeyService {
 public:
  ~GtkHotkeys() override {
    if (!display_) return;
    for (const auto& [id, grab] : grabs_) ungrab(grab);
    if (root_) gdk_window_remove_filter(root_, filter, this);
  }

  common::Result<std::uint32_t> grab(const Shortcut& shortcut, Handler on_key) override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return common::fail("there is no display");
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) return common::fail("global shortcuts are not available in a Wayland session");
#endif
    if (!GDK_IS_X11_DISPLAY(display)) return common::fail("global shortcuts need an X11 display");
    if (display_ && display != display_) return common::fail("the display has changed");
    display_ = display;
    Display* x = GDK_DISPLAY_XDISPLAY(display);

    Grab entry;
    entry.keycode = XKeysymToKeycode(x, keysym_of(shortcut.key));
    if (!entry.keycode) return common::fail("its key is not on this keyboard");
    entry.mask = modifier_mask(shortcut.modifiers);
    for (const auto& [id, held] : grabs_)
      if (held.keycode == entry.keycode && held.mask == entry.mask) return common::fail("it is already registered");
    entry.locks = lock_combinations(x);
    entry.on_key = std::move(on_key);
    watch_root();

    const Window root = DefaultRootWindow(x);
    gdk_x11_display_error_trap_push(display_);
    for (unsigned locks : entry.locks)
      XGrabKey(x, entry.keycode, entry.mask | locks, root, False, GrabModeAsync, GrabModeAsync);
    if (const int error = gdk_x11_display_error_trap_pop(display_)) {
      ungrab(entry);  // the combinations that did succeed
      if (error == BadAccess) return common::fail("another program holds it");
      return common::fail("the X server refused the grab (error " + std::to_string(error) + ")");
    }
    const std::uint32_t id = next_id_++;
    grabs_.emplace(id, std::move(entry));
    return id;
  }

  void release(std::uint32_t id) override {
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    ungrab(it->second);
    grabs_.erase(it);
  }

 private:
  struct Grab {
    KeyCode keycode = 0;
    unsigned mask = 0;
    std::vector<unsigned> locks;
    Handler on_key;
    bool held = false;  // pressed and not yet released: a held key's repeats are not presses
  };

  void ungrab(const Grab& grab) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    gdk_x11_display_error_trap_push(display_);
    for (unsigned locks : grab.locks) XUngrabKey(x, grab.keycode, grab.mask | locks, DefaultRootWindow(x));
    gdk_x11_display_error_trap_pop_ignored(display_);
    XFlush(x);  // now, not at the loop's next turn: the key is another client's from here on
  }

  void watch_root() {
    if (root_) return;
    root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
    gdk_window_add_filter(root_, filter, this);
  }

  // A handler may release its own grab: it is copied out and called last.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkHotkeys*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    for (auto& [id, grab] : self->grabs_) {
      if (grab.keycode != key.keycode) continue;
      if (event->type == KeyPress) {
        if ((key.state & kShortcutModifiers) != grab.mask) continue;
        if (grab.held) return GDK_FILTER_REMOVE;
        grab.held = true;
        const Handler on_key = grab.on_key;
        on_key(KeyState::Pressed);
        return GDK_FILTER_REMOVE;
      }
      // The modifiers may be let go first: the release belongs to the grab that took the press.
      if (!grab.held) continue;
      grab.held = false;
      const Handler on_key = grab.on_key;
      on_key(KeyState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_ = nullptr;
  GdkWindow* root_ = nullptr;
  std::map<std::uint32_t, Grab> grabs_;
  std::uint32_t next_id_ = 1;
};

}  // namespace

std::unique_ptr<HotkeyService> make_gtk_hotkeys() { return std::make_unique<GtkHotkeys>(); }

}  // namespace shell
