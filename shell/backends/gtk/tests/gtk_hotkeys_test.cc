// System-wide shortcuts on a real X server (Xvfb): grabs made through the GTK back-end, keys
// pressed with the XTest extension while a window of another X client has the focus, and grabs
// that another client already holds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/backends/gtk/gtk_backend.h"

// Xlib last: its macros (None, Status, True) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace shell {
namespace {

// No accessibility bus under Xvfb: GTK is told not to look for one (a bus left on the display by
// another program would otherwise be joined, and its connection never released).
const bool no_accessibility_bridge = g_setenv("NO_AT_BRIDGE", "1", TRUE);

using namespace std::chrono_literals;

// Another X client: owns the window that has the focus, presses keys through XTest, and grabs
// keys for itself.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | FocusChangeMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  ~OtherClient() {
    if (!display_) return;
    lock(0);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool connected() const { return display_ != nullptr; }

  bool has_focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window_;
  }

  // Presses the keys in order and lets them go in the reverse order.
  void chord(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, 0);
    XSync(display_, False);
  }
  void key(KeySym key, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down, 0);
    XSync(display_, False);
  }

  // Sets the lock modifiers (LockMask for Caps Lock, the Num Lock bit) to exactly `mask`.
  void lock(unsigned mask) {
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | num_lock_mask(), mask);
    XSync(display_, False);
  }
  unsigned num_lock_mask() {
    const KeyCode code = XKeysymToKeycode(display_, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display_);
    unsigned mask = 0;
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < map->max_keypermod; ++i)
        if (code && map->modifiermap[m * map->max_keypermod + i] == code) mask = 1u << m;
    XFreeModifiermap(map);
    return mask;
  }

  // The key symbols of the presses its focused window received, taking them.
  std::vector<KeySym> presses() {
    XSync(display_, False);
    std::vector<KeySym> out;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress) out.push_back(XLookupKeysym(&event.xkey, 0));
    }
    return out;
  }

  // Grabs a combination on the root window for this client; false when the server refused.
  bool grab(KeySym key, unsigned modifiers) {
    refused_ = false;
    auto* previous = XSetErrorHandler(record_error);
    XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused_;
  }
  void ungrab(KeySym key, unsigned modifiers) {
    XUngrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  static int record_error(Display*, XErrorEvent* error) {
    refused_ = refused_ || error->error_code == BadAccess;
    return 0;
  }
  static inline bool refused_ = false;
  Display* display_;
  Window window_ = None;
};

class GtkHotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    backend_ = std::make_unique<GtkBackend>();
    other_ = std::make_unique<OtherClient>();
    ASSERT_TRUE(other_->connected());
    ASSERT_TRUE(other_->has_focus());
    service_ = backend_->hotkeys();
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override {
    other_.reset();
    backend_.reset();
  }

  common::Result<std::uint32_t> grab(const std::string& text) {
    auto shortcut = parse_shortcut(text);
    EXPECT_TRUE(shortcut) << text;
    return service_->grab(*shortcut, [this, text](KeyState state) {
      seen_.push_back(text + (state == KeyState::Pressed ? " Pressed" : " Released"));
    });
  }

  // Runs GTK's loop until `count` reports have come (at most 5 s); returns them, taking them.
  std::vector<std::string> reports(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (seen_.size() < count && std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::exchange(seen_, {});
  }

  // Lets the loop take whatever the server has sent so far.
  void settle() {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::unique_ptr<GtkBackend> backend_;
  std::unique_ptr<OtherClient> other_;
  HotkeyService* service_ = nullptr;
  std::vector<std::string> seen_;
};

TEST_F(GtkHotkeys, AGrabFiresWhileAnotherClientHasTheFocusWhicheverLocksAreOn) {
  ASSERT_TRUE(grab("CommandOrControl+Shift+Space"));
  struct Locks {
    const char* name;
    unsigned mask;
  };
  const unsigned num = other_->num_lock_mask();
  ASSERT_NE(num, 0u);
  for (const Locks& locks : {Locks{"none", 0}, Locks{"Caps Lock", LockMask}, Locks{"Num Lock", num},
                             Locks{"Caps Lock and Num Lock", LockMask | num}}) {
    other_->lock(locks.mask);
    other_->chord({XK_Control_L, XK_Shift_L, XK_space});
    EXPECT_EQ(reports(2), (std::vector<std::string>{"CommandOrControl+Shift+Space Pressed",
                                                    "CommandOrControl+Shift+Space Released"}))
        << locks.name;
  }
  other_->lock(0);
  // The focused window saw the modifiers but never the grabbed key.
  EXPECT_EQ(other_->presses(), (std::vector<KeySym>{XK_Control_L, XK_Shift_L, XK_Control_L, XK_Shift_L, XK_Control_L,
                                                    XK_Shift_L, XK_Control_L, XK_Shift_L}));
  EXPECT_TRUE(other_->has_focus());
}

TEST_F(GtkHotkeys, AHeldKeyCountsOnceAndOtherModifiersAreNotTheShortcut) {
  ASSERT_TRUE(grab("Alt+F7"));
  // Held down (the server repeats the press), then let go with Alt released first.
  other_->key(XK_Alt_L, true);
  other_->key(XK_F7, true);
  other_->key(XK_F7, true);
  other_->key(XK_Alt_L, false);
  other_->key(XK_F7, false);
  EXPECT_EQ(reports(2), (std::vector<std::string>{"Alt+F7 Pressed", "Alt+F7 Released"}));
  // F7 with Alt and Shift, and F7 alone, belong to the focused window.
  other_->chord({XK_Alt_L, XK_Shift_L, XK_F7});
  other_->chord({XK_F7});
  settle();
  EXPECT_TRUE(reports(0).empty());
  EXPECT_EQ(other_->presses(), (std::vector<KeySym>{XK_Alt_L, XK_Alt_L, XK_Shift_L, XK_F7, XK_F7}));
}

TEST_F(GtkHotkeys, AReleasedGrabGoesBackToTheFocusedWindow) {
  auto id = grab("Ctrl+Alt+J");
  ASSERT_TRUE(id);
  EXPECT_EQ(grab("control+alt+j").error().message, "it is already registered");
  service_->release(*id);
  other_->chord({XK_Control_L, XK_Alt_L, XK_j});
  settle();
  EXPECT_TRUE(reports(0).empty());
  EXPECT_EQ(other_->presses(), (std::vector<KeySym>{XK_Control_L, XK_Alt_L, XK_j}));
  // Released, it can be taken by another client.
  EXPECT_TRUE(other_->grab(XK_j, ControlMask | Mod1Mask));
  other_->ungrab(XK_j, ControlMask | Mod1Mask);
}

TEST_F(GtkHotkeys, ACombinationAnotherClientHoldsIsRefused) {
  ASSERT_TRUE(other_->grab(XK_k, ControlMask | Mod1Mask));
  const auto refused = grab("Ctrl+Alt+K");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "another program holds it");
  // Nothing of the refused grab stays: the other client's grab still works, and once it lets
  // go the combination is ours to take.
  other_->ungrab(XK_k, ControlMask | Mod1Mask);
  ASSERT_TRUE(grab("Ctrl+Alt+K"));
  other_->chord({XK_Control_L, XK_Alt_L, XK_k});
  EXPECT_EQ(reports(2), (std::vector<std::string>{"Ctrl+Alt+K Pressed", "Ctrl+Alt+K Released"}));
  // A grab with Caps Lock held by the other client refuses ours too.
  ASSERT_TRUE(other_->grab(XK_m, ControlMask | LockMask));
  EXPECT_EQ(grab("Ctrl+M").error().message, "another program holds it");
  other_->ungrab(XK_m, ControlMask | LockMask);
}

TEST_F(GtkHotkeys, EveryKeyOfTheShortcutTextsCanBeGrabbed) {
  std::vector<std::string> keys = {"A", "Z", "0", "9", "F1", "F12"};
  for (std::size_t i = 0; i < kNamedKeyCount; ++i)
    keys.push_back(Shortcut{kControl, Key{Key::Kind::Named, std::uint8_t(i)}}.text());
  for (const std::string& key : keys) {
    const std::string text = key.starts_with("Control+") ? key : "Control+Alt+Shift+Super+" + key;
    auto id = grab(text);
    ASSERT_TRUE(id) << text << ": " << id.error().message;
    service_->release(*id);
  }
}

}  // namespace
}  // namespace shell
