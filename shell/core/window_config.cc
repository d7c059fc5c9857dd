/*
 * Converts between JSON window records and WindowConfig. Each member type has a Codec that checks
 * the JSON kind, phrases what was expected, and writes the value back. kFields binds every record
 * key to read_member and write_member for one member pointer, and names() indexes those fields
 * under their camelCase key and its aliases. Reading walks the record's items through that index;
 * writing walks kFields in order and leaves out null results.
 */
#include "shell/core/window_config.h"

#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/url.h"

namespace shell {
namespace {

using namespace std::string_view_literals;

// Each member type knows how it reads from and writes to JSON. read() gives nothing when the
// value has the wrong kind; expected() says what was wanted, for the error text.
template <class T>
struct Codec;

// JSON's own kinds: true/false, numbers and texts.
template <class T>
requires std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, std::string>
struct Codec<T> {
  // The phrase completes the error text "... must be <expected>".
  static std::string expected() {
    if constexpr (std::is_same_v<T, bool>)
      return "true or false";
    else if constexpr (std::is_same_v<T, double>)
      return "a number";
    else
      return "a text";
  }
  static std::optional<T> read(const Json& j) {
    if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) return std::nullopt;
    } else if constexpr (std::is_same_v<T, double>) {
      if (!j.is_number()) return std::nullopt;
    } else if (!j.is_string()) {
      return std::nullopt;
    }
    // Any JSON number passes for a double, so an integer 800 reads as 800.0.
    return j.get<T>();
  }
  static Json write(const T& v) { return v; }
};

// Absent values: null reads as absent; absent values are left out when writing.
template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return Codec<T>::expected() + " or null"; }
  // The outer optional reports success and the inner one holds the value. A null therefore
  // succeeds as an absent member, while a wrong kind fails. Writing is handled by the optional
  // overload of write_value.
  static std::optional<std::optional<T>> read(const Json& j) {
    if (j.is_null()) return std::optional<T>();
    auto value = Codec<T>::read(j);
    if (!value) return std::nullopt;
    return std::optional<T>(std::move(*value));
  }
};

// Accepts only JSON integers from 0 to 255; 256, -1 and a floating 255.0 all fail.
std::optional<std::uint8_t> read_byte(const Json& j) {
  if (!j.is_number_integer()) return std::nullopt;
  const auto v = j.get<std::int64_t>();
  if (v < 0 || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

// The JSON names of each choice.
constexpr auto enum_names(Theme) {
  return std::array{std::pair{Theme::Light, "light"sv}, std::pair{Theme::Dark, "dark"sv}};
}
constexpr auto enum_names(TitleBarStyle) {
  return std::array{std::pair{TitleBarStyle::Visible, "visible"sv},
                    std::pair{TitleBarStyle::Transparent, "transparent"sv},
                    std::pair{TitleBarStyle::Overlay, "overlay"sv}};
}
constexpr auto enum_names(ScrollBarStyle) {
  return std::array{std::pair{ScrollBarStyle::Default, "default"sv},
                    std::pair{ScrollBarStyle::FluentOverlay, "fluentOverlay"sv}};
}
constexpr auto enum_names(BackgroundThrottling) {
  return std::array{std::pair{BackgroundThrottling::Disabled, "disabled"sv},
                    std::pair{BackgroundThrottling::Suspend, "suspend"sv},
                    std::pair{BackgroundThrottling::Throttle, "throttle"sv}};
}

template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
  // Reading compares the text exactly, case included, so "Dark" is not a Theme. expected() for
  // Theme gives: one of "light", "dark".
  static constexpr auto names = enum_names(E{});
  static std::string expected() {
    std::string out = "one of";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : " \"") + std::string(names[i].second) + "\"";
    return out;
  }
  static std::optional<E> read(const Json& j) {
    if (!j.is_string()) return std::nullopt;
    for (const auto& [value, name] : names)
      if (j.get_ref<const std::string&>() == name) return value;
    return std::nullopt;
  }
  static Json write(E v) {
    for (const auto& [value, name] : names)
      if (value == v) return std::string(name);
    // A value absent from its table writes null, which write_member then leaves out.
    return nullptr;
  }
};

// A text with a URL scheme ("https:", "data:") is a full address; anything else is a path
// served from the application's own files.
template <>
struct Codec<WindowUrl> {
  static std::string expected() { return "a text"; }
  // Only the text before the first colon is tested against the scheme rule. A text with no colon,
  // such as "index.html", is always a path of the application's files.
  static bool has_scheme(std::string_view s) {
    const std::size_t colon = s.find(':');
    return colon != std::string_view::npos && common::is_url_scheme(s.substr(0, colon));
  }
  static std::optional<WindowUrl> read(const Json& j) {
    if (!j.is_string()) return std::nullopt;
    const std::string& text = j.get_ref<const std::string&>();
    return WindowUrl{has_scheme(text) ? WindowUrl::Kind::External : WindowUrl::Kind::App, text};
  }
  static Json write(const WindowUrl& v) { return v.value; }
};

// Sizes and positions: an object of two numbers.
constexpr std::array<const char*, 2> number_pair_names(LogicalSize) { return {"width", "height"}; }
constexpr std::array<const char*, 2> number_pair_names(LogicalPosition) { return {"x", "y"}; }

template <class T>
requires std::is_same_v<T, LogicalSize> || std::is_same_v<T, LogicalPosition>
struct Codec<T> {
  static constexpr auto names = number_pair_names(T{});
  static std::string expected() { return std::string("an object with numbers ") + names[0] + " and " + names[1]; }
  static std::optional<T> read(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    // Other keys in the object are ignored, but both named members must be present and numeric.
    const auto first = j.find(names[0]), second = j.find(names[1]);
    if (first == j.end() || second == j.end() || !first->is_number() || !second->is_number()) return std::nullopt;
    return T{first->template get<double>(), second->template get<double>()};
  }
  static Json write(const T& v) {
    const auto& [first, second] = v;
    // Writes the pair under the names in order, e.g. {"width": 800, "height": 600}.
    return Json{{names[0], first}, {names[1], second}};
  }
};

// preventOverflow: on/off, or a margin.
template <>
struct Codec<std::variant<bool, LogicalSize>> {
  static std::string expected() { return "true, false or " + Codec<LogicalSize>::expected(); }
  static std::optional<std::variant<bool, LogicalSize>> read(const Json& j) {
    // The boolean is tried first; only an object can be read as a margin.
    if (j.is_boolean()) return j.get<bool>();
    if (auto size = Codec<LogicalSize>::read(j)) return *size;
    return std::nullopt;
  }
  static Json write(const std::variant<bool, LogicalSize>& v) {
    if (const bool* on = std::get_if<bool>(&v)) return *on;
    return Codec<LogicalSize>::write(std::get<LogicalSize>(v));
  }
};

// windowEffects is passed on to the back-end as given.
template <>
struct Codec<Json> {
  static std::string expected() { return "an object"; }
  static std::optional<Json> read(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    // Any object is accepted without looking inside it.
    return j;
  }
  static Json write(const Json& v) { return v; }
};

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// A colour: [r, g, b], [r, g, b, a], {red, green, blue, alpha} or "#rgb", "#rgba", "#rrggbb",
// "#rrggbbaa". Alpha defaults to opaque.
template <>
struct Codec<std::array<std::uint8_t, 4>> {
  using Rgba = std::array<std::uint8_t, 4>;
  static std::string expected() {
    return "a colour: [r, g, b], [r, g, b, a], {red, green, blue, alpha} or \"#rrggbb\"";
  }
  static std::optional<Rgba> read(const Json& j) {
    // Alpha starts opaque, so a three-element array, or an object without "alpha", keeps alpha at
    // 255.
    Rgba out{0, 0, 0, 255};
    if (j.is_array()) {
      if (j.size() != 3 && j.size() != 4) return std::nullopt;
      for (std::size_t i = 0; i < j.size(); ++i) {
        const auto byte = read_byte(j[i]);
        if (!byte) return std::nullopt;
        out[i] = *byte;
      }
      return out;
    }
    if (j.is_object()) {
      static constexpr const char* kKeys[] = {"red", "green", "blue", "alpha"};
      for (std::size_t i = 0; i < 4; ++i) {
        const auto it = j.find(kKeys[i]);
        // Only "alpha" may be missing; a missing red, green or blue fails the read.
        if (it == j.end() && i == 3) break;
        if (it == j.end()) return std::nullopt;
        const auto byte = read_byte(*it);
        if (!byte) return std::nullopt;
        out[i] = *byte;
      }
      return out;
    }
    if (j.is_string()) return read_hex(j.get_ref<const std::string&>());
    return std::nullopt;
  }
  static std::optional<Rgba> read_hex(std::string_view s) {
    if (s.empty() || s[0] != '#') return std::nullopt;
    s.remove_prefix(1);
    Rgba out{0, 0, 0, 255};
    // In the short forms each digit serves as both nibbles of its channel, so "#f80" reads as
    // 0xff, 0x88, 0x00 with alpha 255.
    const bool short_form = s.size() == 3 || s.size() == 4;
    if (!short_form && s.size() != 6 && s.size() != 8) return std::nullopt;
    const std::size_t step = short_form ? 1 : 2;
    // Six digits fill channels 0 to 2. Four or eight digits also fill alpha, so "#11223380" ends
    // with alpha 0x80.
    for (std::size_t i = 0; i * step < s.size(); ++i) {
      const auto high = hex_digit(s[i * step]);
      const auto low = hex_digit(s[i * step + step - 1]);
      if (!high || !low) return std::nullopt;
      out[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return out;
  }
  // Always writes four elements, alpha included, whichever form was read.
  static Json write(const Rgba& v) { return Json::array({v[0], v[1], v[2], v[3]}); }
};

// dataStoreIdentifier: 16 bytes.
template <>
struct Codec<std::array<std::uint8_t, 16>> {
  static std::string expected() { return "an array of 16 bytes"; }
  static std::optional<std::array<std::uint8_t, 16>> read(const Json& j) {
    if (!j.is_array() || j.size() != 16) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 16; ++i) {
      const auto byte = read_byte(j[i]);
      if (!byte) return std::nullopt;
      out[i] = *byte;
    }
    return out;
  }
  static Json write(const std::array<std::uint8_t, 16>& v) { return Json(v); }
};

template <class T>
Json write_value(const T& v) {
  return Codec<T>::write(v);
}
template <class T>
Json write_value(const std::optional<T>& v) {
  // An absent optional writes null so that write_member drops the key.
  return v ? Codec<T>::write(*v) : Json();
}

// How many spellings names() registers for a field.
enum class Alias {
  Hyphenated,          // also in hyphenated lower case
  None,                // only the camelCase name
  HyphenatedAndSnake,  // also hyphenated and with underscores
};

// One record key. read and write point at templates instantiated per member, which lets members of
// different types share one constexpr table.
struct Field {
  std::string_view key;
  Alias alias;
  common::Status (*read)(const Json& value, std::string_view key_as_sent, WindowConfig& out);
  void (*write)(const WindowConfig& config, std::string_view key, Json& out);
};

template <auto Member>
common::Status read_member(const Json& value, std::string_view key_as_sent, WindowConfig& out) {
  using T = std::remove_cvref_t<decltype(out.*Member)>;
  // The Codec is picked from the member's declared type, so a member of a new type needs its own
  // Codec specialisation.
  auto read = Codec<T>::read(value);
  if (!read)
    return common::fail("invalid window record: \"" + std::string(key_as_sent) + "\" must be " + Codec<T>::expected());
  out.*Member = std::move(*read);
  return common::ok();
}

template <auto Member>
void write_member(const WindowConfig& config, std::string_view key, Json& out) {
  Json value = write_value(config.*Member);
  if (!value.is_null()) out[std::string(key)] = std::move(value);
}

template <auto Member>
constexpr Field field(std::string_view key, Alias alias = Alias::Hyphenated) {
  return Field{key, alias, &read_member<Member>, &write_member<Member>};
}

using W = WindowConfig;
// In the record's own order.
constexpr Field kFields[] = {
    field<&W::label>("label"),
    field<&W::create>("create"),
    field<&W::url>("url"),
    field<&W::user_agent>("userAgent"),
    field<&W::drag_drop_enabled>("dragDropEnabled"),
    field<&W::center>("center"),
    field<&W::x>("x"),
    field<&W::y>("y"),
    field<&W::width>("width"),
    field<&W::height>("height"),
    field<&W::min_width>("minWidth"),
    field<&W::min_height>("minHeight"),
    field<&W::max_width>("maxWidth"),
    field<&W::max_height>("maxHeight"),
    field<&W::prevent_overflow>("preventOverflow"),
    field<&W::resizable>("resizable"),
    field<&W::maximizable>("maximizable"),
    field<&W::minimizable>("minimizable"),
    field<&W::closable>("closable"),
    field<&W::title>("title"),
    field<&W::fullscreen>("fullscreen"),
    field<&W::focus>("focus"),
    field<&W::focusable>("focusable"),
    field<&W::transparent>("transparent"),
    field<&W::maximized>("maximized"),
    field<&W::visible>("visible"),
    field<&W::decorations>("decorations"),
    field<&W::always_on_bottom>("alwaysOnBottom"),
    field<&W::always_on_top>("alwaysOnTop"),
    field<&W::visible_on_all_workspaces>("visibleOnAllWorkspaces"),
    field<&W::content_protected>("contentProtected"),
    field<&W::skip_taskbar>("skipTaskbar"),
    field<&W::window_classname>("windowClassname", Alias::None),
    field<&W::no_redirection_bitmap>("noRedirectionBitmap"),
    field<&W::theme>("theme"),
    field<&W::title_bar_style>("titleBarStyle"),
    field<&W::traffic_light_position>("trafficLightPosition"),
    field<&W::hidden_title>("hiddenTitle"),
    field<&W::accept_first_mouse>("acceptFirstMouse"),
    field<&W::tabbing_identifier>("tabbingIdentifier"),
    field<&W::additional_browser_args>("additionalBrowserArgs"),
    field<&W::shadow>("shadow"),
    field<&W::window_effects>("windowEffects"),
    field<&W::incognito>("incognito"),
    field<&W::parent>("parent"),
    field<&W::proxy_url>("proxyUrl"),
    field<&W::zoom_hotkeys_enabled>("zoomHotkeysEnabled"),
    field<&W::browser_extensions_enabled>("browserExtensionsEnabled"),
    field<&W::use_https_scheme>("useHttpsScheme"),
    field<&W::devtools>("devtools"),
    field<&W::background_color>("backgroundColor"),
    field<&W::background_throttling>("backgroundThrottling"),
    field<&W::javascript_disabled>("javascriptDisabled"),
    field<&W::allow_link_preview>("allowLinkPreview"),
    field<&W::disable_input_accessory_view>("disableInputAccessoryView", Alias::HyphenatedAndSnake),
    field<&W::data_directory>("dataDirectory"),
    field<&W::data_store_identifier>("dataStoreIdentifier"),
    field<&W::scroll_bar_style>("scrollBarStyle"),
    field<&W::limit_navigations_to_app_bound_domains>("limitNavigationsToAppBoundDomains"),
    field<&W::activity_name>("activityName"),
    field<&W::created_by_activity_name>("createdByActivityName"),
    field<&W::requested_by_scene_identifier>("requestedBySceneIdentifier"),
    field<&W::general_autofill_enabled>("generalAutofillEnabled"),
};

// "dragDropEnabled" -> "drag-drop-enabled" (separator '-') or "drag_drop_enabled" ('_').
std::string lower_words(std::string_view camel, char separator) {
  std::string out;
  for (char c : camel) {
    // Each capital begins a new lower-case word, so "minWidth" with '-' gives "min-width".
    if (c >= 'A' && c <= 'Z') {
      out += separator;
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Every name a key is accepted under, to its field.
const std::map<std::string, const Field*, std::less<>>& names() {
  // Built once, on the first call. For a one-word key such as "label" the alias equals the key,
  // and emplace keeps the entry already there.
  static const auto table = [] {
    std::map<std::string, const Field*, std::less<>> out;
    for (const Field& f : kFields) {
      out.emplace(std::string(f.key), &f);
      if (f.alias != Alias::None) out.emplace(lower_words(f.key, '-'), &f);
      if (f.alias == Alias::HyphenatedAndSnake) out.emplace(lower_words(f.key, '_'), &f);
    }
    return out;
  }();
  return table;
}

}  // namespace

// Keys that match no field are skipped, and members the record leaves out keep WindowConfig's
// defaults. The first bad value ends the read with its error.
common::Result<WindowConfig> window_config_from_json(const Json& record) {
  if (!record.is_object()) return common::fail("invalid window record: expected a JSON object");
  WindowConfig config;
  // Keeps the spelling under which each field was first seen, so that a second spelling can be
  // reported.
  std::map<const Field*, std::string_view> given;
  for (const auto& [key, value] : record.items()) {
    const auto name = names().find(key);
    if (name == names().end()) continue;
    const Field* f = name->second;
    // Object keys are unique, so this fails only when one field comes under two spellings, such as
    // "dragDropEnabled" and "drag-drop-enabled"; the error names both.
    if (auto [earlier, fresh] = given.emplace(f, key); !fresh)
      return common::fail("invalid window record: \"" + std::string(earlier->second) + "\" and \"" + key +
                          "\" name the same key");
    // The member's error is passed on as it is, and the partly filled config is dropped.
    if (auto status = f->read(value, key, config); !status) return common::fail(std::move(status).error());
  }
  return config;
}

common::Result<WindowConfig> parse_window_config(std::string_view text) {
  // With exceptions off, bad text comes back as a discarded value rather than a throw.
  const Json record = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (record.is_discarded()) return common::fail("invalid window record: not valid JSON");
  return window_config_from_json(record);
}

Json window_config_to_json(const WindowConfig& config) {
  Json out = Json::object();
  // Writes the keys in kFields order under their camelCase names, whatever spelling was read.
  for (const Field& f : kFields) f.write(config, f.key, out);
  return out;
}

}  // namespace shell
