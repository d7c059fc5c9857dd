/*
 * Builds GTK3 menus from a MenuModel: popups over a shown window, and a menu bar placed above a
 * window's content. fill() turns entries into menu items recursively. Every item of one tree
 * shares a single Choice, and each clickable item owns an ItemChoice that the signal connection
 * frees. Activation is passed on from an idle source, so the owner's callback runs after GTK is
 * done with the widget. gdk_key_name and pixbuf_of are also used by the D-Bus menu to describe
 * shortcuts and icons.
 */
#include "shell/backends/gtk/gtk_menu.h"

#include <array>
#include <memory>
#include <utility>

namespace shell {
namespace {

// The window object-data key that holds its menu bar widget. It is set when the bar is created and
// cleared by the bar's destroy handler.
constexpr const char* kMenuBarKey = "tolmerik-menu-bar";
// Icons are scaled to a square of this many pixels.
constexpr int kMenuIconSize = 16;

// Maps accelerator key names to GDK key names by linear search, so "PageUp" becomes "Page_Up" and
// "Quote" becomes "apostrophe". Names not listed pass through unchanged.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kKeyNames = {{
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Enter", "Return"},
    {"Escape", "Escape"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Plus", "plus"},
    {"Minus", "minus"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
    {"Backslash", "backslash"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Equal", "equal"},
}};

// What every item of one menu shares: where choices go. A choice is handed on from the loop's
// next turn, after GTK has finished with the item (a choice may rebuild the menu).
struct Choice {
  // Shared through shared_ptr by every ItemChoice of one tree, and by every pending idle copy, so
  // the callback lives as long as any of them.
  MenuChoice on_choice;
};

// Owned by the item's "activate" connection, whose destroy notify deletes it when the item is
// destroyed.
struct ItemChoice {
  std::shared_ptr<Choice> choice;
  std::uint32_t handle;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemChoice*>(data);
  // The ItemChoice is copied into the idle source, because the item and its data may be destroyed
  // before the idle runs. The copy's shared_ptr keeps the Choice alive, and the destroy notify
  // deletes the copy after it has run once.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer pending) -> gboolean {
        auto* chosen = static_cast<ItemChoice*>(pending);
        if (chosen->choice->on_choice) chosen->choice->on_choice(chosen->handle);
        return G_SOURCE_REMOVE;
      },
      new ItemChoice(*item), [](gpointer pending) { delete static_cast<ItemChoice*>(pending); });
}

GtkWidget* item_widget(const MenuEntry& entry) {
  // Separators get no label, no handler and no sensitivity setting.
  if (entry.kind == MenuEntry::Kind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* item = entry.kind == MenuEntry::Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  // This is set before fill() connects the "activate" handler, so setting the initial state is not
  // taken as a choice.
  if (entry.kind == MenuEntry::Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
  GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (entry.accelerator) {
    const Accelerator& a = *entry.accelerator;
    // The key is mapped to a GDK name, then to a keyval, then to lower case. For example "S"
    // becomes GDK_KEY_s, and an unknown name gives VoidSymbol.
    const guint key = gdk_keyval_to_lower(gdk_keyval_from_name(gdk_key_name(a.key).c_str()));
    const auto modifiers =
        static_cast<GdkModifierType>((a.control ? GDK_CONTROL_MASK : 0) | (a.alt ? GDK_MOD1_MASK : 0) |
                                     (a.shift ? GDK_SHIFT_MASK : 0) | (a.super ? GDK_SUPER_MASK : 0));
    // The accelerator is only shown beside the label; nothing here binds the key to the item.
    if (key != GDK_KEY_VoidSymbol) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
  }
  GtkWidget* content = label;
  if (entry.icon) {
    // The icon and the label share a horizontal box with 6 px spacing. If the image cannot be
    // converted, the box holds only the label.
    content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (GdkPixbuf* pixbuf = pixbuf_of(*entry.icon)) {
      GdkPixbuf* small = gdk_pixbuf_scale_simple(pixbuf, kMenuIconSize, kMenuIconSize, GDK_INTERP_BILINEAR);
      // If scaling fails, the unscaled image is used. The GtkImage takes its own reference, so
      // both pixbufs are unrefed right after.
      gtk_box_pack_start(GTK_BOX(content), gtk_image_new_from_pixbuf(small ? small : pixbuf), FALSE, FALSE, 0);
      if (small) g_object_unref(small);
      g_object_unref(pixbuf);
    }
    gtk_box_pack_start(GTK_BOX(content), label, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(item), content);
  gtk_widget_set_sensitive(item, entry.enabled);
  return item;
}

// Recursive: each submenu entry gets a new GtkMenu filled from its children with the same Choice.
// Submenu and separator items get no "activate" handler.
void fill(GtkMenuShell* shell, const MenuModel& menu, const std::shared_ptr<Choice>& choice) {
  for (const MenuEntry& entry : menu) {
    GtkWidget* item = item_widget(entry);
    if (entry.kind == MenuEntry::Kind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill(GTK_MENU_SHELL(submenu), entry.children, choice);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else if (entry.kind != MenuEntry::Kind::Separator) {
      // The closure's destroy notify deletes the ItemChoice when the item is destroyed and its
      // handler disconnected.
      g_signal_connect_data(
          item, "activate", G_CALLBACK(on_activate), new ItemChoice{choice, entry.handle},
          [](gpointer data, GClosure*) { delete static_cast<ItemChoice*>(data); }, static_cast<GConnectFlags>(0));
    }
    gtk_menu_shell_append(shell, item);
  }
}

// A page's command is no input event, yet a popup wants one to take the pointer with: one is
// made for the pointer, now.
GdkEvent* trigger_event(GdkWindow* surface) {
  // Without a seat or a pointer, nullptr is returned, and the popup is then shown with no trigger
  // event.
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return nullptr;
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // A reference is added because gdk_event_free unrefs the event's window.
  event->button.window = GDK_WINDOW(g_object_ref(surface));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = GDK_BUTTON_PRIMARY;
  gdk_event_set_device(event, pointer);
  return event;
}

}  // namespace

std::string gdk_key_name(const std::string& key) {
  for (const auto& [canonical, name] : kKeyNames)
    if (key == canonical) return std::string(name);
  return key;  // letters, digits and F1 to F24 have the same names
}

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
  // An empty image, or a buffer whose length is not width × height × 4, gives nullptr. A 2×2 image
  // needs exactly 16 bytes.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  // The pixels are treated as unpremultiplied RGBA with alpha, at 8 bits per channel, with rows
  // packed at width × 4 bytes. The pixbuf keeps its own reference to the bytes, so the local one
  // is dropped, and the caller owns the returned pixbuf.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
                                                int(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

common::Status popup_gtk_menu(GtkWindow* window, const MenuModel& menu, std::optional<PhysicalPosition> position,
                              MenuChoice on_choice) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // The window must be realized and visible, since the popup is placed relative to its GdkWindow.
  if (!surface || !gtk_widget_get_visible(GTK_WIDGET(window)))
    return common::fail("a menu pops up only over a window that is shown");
  GtkWidget* popup = gtk_menu_new();
  fill(GTK_MENU_SHELL(popup), menu, std::make_shared<Choice>(Choice{std::move(on_choice)}));
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(window), nullptr);
  // Destroyed on the loop's next turn: the chosen item is activated after the menu closes.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // The destroy is deferred to an idle source that holds its own reference to
                     // the menu until it runs. It has a lower priority than the idle that passes
                     // on the choice.
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer widget) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell), g_object_unref);
                   }),
                   nullptr);
  gtk_widget_show_all(popup);
  GdkEvent* trigger = trigger_event(surface);
  if (position) {
    // The position is in physical pixels and GDK wants logical ones: with scale 2, x = 300 becomes
    // 150. The max() guards against a scale factor of 0. The 1×1 rectangle with north-west gravity
    // on both sides puts the menu's top-left corner at the point.
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    const GdkRectangle at{position->x / scale, position->y / scale, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), trigger);
  }
  // The trigger is needed only while the popup starts, so it is freed right after.
  if (trigger) gdk_event_free(trigger);
  return common::ok();
}

common::Status set_gtk_menu_bar(GtkWindow* window, const std::optional<MenuModel>& menu, MenuChoice on_choice) {
  // Called with nullopt, this removes the bar. Otherwise it reuses the window's bar if one exists,
  // and builds one the first time.
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), kMenuBarKey));
  if (!menu) {
    if (bar) gtk_widget_destroy(bar);
    return common::ok();
  }
  if (!bar) {
    // The content moves into a box under the bar; the web view keeps its own widget.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    if (content) {
      // The extra reference keeps the content alive while the window's reference is dropped by
      // removal, until the box holds it.
      g_object_ref(content);
      gtk_container_remove(GTK_CONTAINER(window), content);
      gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
      g_object_unref(content);
    }
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(box);
    g_object_set_data(G_OBJECT(window), kMenuBarKey, bar);
    // The key is cleared when the bar is destroyed, whether by a nullopt call or together with the
    // window, so it never points at a destroyed widget.
    g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer owner) {
                       g_object_set_data(G_OBJECT(owner), kMenuBarKey, nullptr);
                     }),
                     window);
  }
  // The old items are destroyed, and their ItemChoice data freed with them, before the new tree is
  // filled with a fresh Choice. show_all makes the new items visible.
  GList* old = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* item = old; item; item = item->next) gtk_widget_destroy(GTK_WIDGET(item->data));
  g_list_free(old);
  fill(GTK_MENU_SHELL(bar), *menu, std::make_shared<Choice>(Choice{std::move(on_choice)}));
  gtk_widget_show_all(bar);
  return common::ok();
}

}  // namespace shell
