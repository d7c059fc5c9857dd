/*
 * Tests how a window record is read from JSON and written back to it. parse_window_config takes
 * raw text, window_config_from_json takes parsed Json, and window_config_to_json writes camelCase
 * keys, leaving out values that are absent. Expected values are built by starting from a
 * default-constructed WindowConfig and changing only the fields under test. The defaults are
 * compared with the key-by-key text in window_record_defaults.h. A fully set record must read back
 * equal under both camelCase and hyphenated key names, and every error must be the exact message
 * naming the key as the input spelled it.
 */
#include "shell/core/window_config.h"

#include <gtest/gtest.h>

#include <functional>

#include "shell/tests/window_record_defaults.h"

namespace shell {
namespace {

// A record with a value other than the default in every key.
WindowConfig everything_set() {
  // Every field differs from its default, so a key that is dropped on writing or reading shows up
  // as a mismatch in the round trip.
  WindowConfig c;
  c.label = "quick";
  c.create = false;
  c.url = {WindowUrl::Kind::External, "https://example.com/a?b=1"};
  c.user_agent = "agent";
  c.drag_drop_enabled = false;
  c.center = true;
  c.x = 1.5;
  c.y = -2;
  c.width = 1280;
  c.height = 800;
  c.min_width = 960;
  c.min_height = 600;
  c.max_width = 4000;
  c.max_height = 3000;
  // prevent_overflow also takes a plain bool, as the cases below show; the size form is used here
  // so both numbers travel.
  c.prevent_overflow = LogicalSize{10, 20};
  c.resizable = c.maximizable = c.minimizable = c.closable = false;
  c.title = "Tolmerik";
  c.fullscreen = true;
  c.focus = c.focusable = false;
  c.transparent = c.maximized = true;
  c.visible = c.decorations = false;
  c.always_on_bottom = c.always_on_top = c.visible_on_all_workspaces = c.content_protected = c.skip_taskbar = true;
  c.window_classname = "TolmerikWindow";
  c.no_redirection_bitmap = true;
  c.theme = Theme::Dark;
  c.title_bar_style = TitleBarStyle::Overlay;
  c.traffic_light_position = LogicalPosition{3, 4};
  c.hidden_title = c.accept_first_mouse = true;
  c.tabbing_identifier = "tabs";
  c.additional_browser_args = "--flag";
  c.shadow = false;
  c.window_effects = Json{{"effects", {"mica"}}};
  c.incognito = true;
  c.parent = "main";
  c.proxy_url = "http://127.0.0.1:9000";
  c.zoom_hotkeys_enabled = c.browser_extensions_enabled = c.use_https_scheme = true;
  c.devtools = false;
  c.background_color = std::array<std::uint8_t, 4>{1, 2, 3, 4};
  c.background_throttling = BackgroundThrottling::Suspend;
  c.javascript_disabled = true;
  c.allow_link_preview = false;
  c.disable_input_accessory_view = true;
  c.data_directory = "data";
  // The last byte is 255 so the round trip covers the top of the byte range as well as zero.
  c.data_store_identifier = std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
  c.scroll_bar_style = ScrollBarStyle::FluentOverlay;
  c.limit_navigations_to_app_bound_domains = true;
  c.activity_name = "activity";
  c.created_by_activity_name = "creator";
  c.requested_by_scene_identifier = "scene";
  c.general_autofill_enabled = false;
  return c;
}

// Maps each upper-case ASCII letter to '-' plus its lower-case letter and keeps every other
// character, so "dragDropEnabled" becomes "drag-drop-enabled".
std::string hyphenated(const std::string& camel) {
  std::string out;
  for (char c : camel)
    out += (c >= 'A' && c <= 'Z') ? std::string{'-', static_cast<char>(c - 'A' + 'a')} : std::string{c};
  return out;
}

TEST(WindowConfigJson, AnEmptyRecordGetsEveryDefault) {
  auto config = parse_window_config("{}");
  ASSERT_TRUE(config) << config.error().message;
  const Json written = window_config_to_json(*config);
  EXPECT_EQ(written, Json::parse(testing::kWindowRecordDefaults));
  // The keys of the record in all: those with a default value and those absent by default.
  EXPECT_EQ(written.size() + std::size(testing::kAbsentByDefault), 63u);
  for (std::string_view key : testing::kAbsentByDefault) EXPECT_FALSE(written.contains(key)) << key;
  // The default "index.html" has no scheme, so it reads as an App URL.
  EXPECT_EQ(config->url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
}

TEST(WindowConfigJson, LabelAndUrlAloneGiveAPlainVisibleWindow) {
  auto config = parse_window_config(R"({"label":"quick","url":"index.html?quick=1"})");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->label, "quick");
  EXPECT_EQ(config->url, (WindowUrl{WindowUrl::Kind::App, "index.html?quick=1"}));
  EXPECT_EQ(config->width, 800);
  EXPECT_EQ(config->height, 600);
  EXPECT_TRUE(config->visible);
  EXPECT_TRUE(config->focus);
  EXPECT_TRUE(config->resizable);
  EXPECT_TRUE(config->decorations);
  EXPECT_TRUE(config->shadow);
  EXPECT_TRUE(config->drag_drop_enabled);
  EXPECT_TRUE(config->create);
}

TEST(WindowConfigJson, EveryKeyReadsUnderItsCamelCaseAndHyphenatedNames) {
  const WindowConfig full = everything_set();
  const Json camel = window_config_to_json(full);
  // This is the same 63 keys as the default record's written and absent keys together, so with
  // everything set nothing is left out.
  ASSERT_EQ(camel.size(), 63u);  // every key of the record is written
  auto read = window_config_from_json(camel);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, full);

  Json hyphen = Json::object();
  // windowClassname is kept as written because it has no hyphenated form that the reader accepts.
  for (const auto& [key, value] : camel.items()) hyphen[key == "windowClassname" ? key : hyphenated(key)] = value;
  read = window_config_from_json(hyphen);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, full);
}

struct KeyCase {
  const char* json;
  std::function<void(WindowConfig&)> expect;  // what the record changes from the defaults
};

TEST(WindowConfigJson, NamesAndValueForms) {
  // Underscore names are ignored except for disableInputAccessoryView. Unknown keys, and keys that
  // differ only in case such as "Width", are skipped rather than rejected. null for a key that is
  // absent by default leaves it absent.
  const KeyCase cases[] = {
      {R"({"dragDropEnabled":false})", [](WindowConfig& c) { c.drag_drop_enabled = false; }},
      {R"({"drag-drop-enabled":false})", [](WindowConfig& c) { c.drag_drop_enabled = false; }},
      {R"({"drag_drop_enabled":false})", [](WindowConfig&) {}},  // underscores only for the one key below
      {R"({"disableInputAccessoryView":true})", [](WindowConfig& c) { c.disable_input_accessory_view = true; }},
      {R"({"disable-input-accessory-view":true})", [](WindowConfig& c) { c.disable_input_accessory_view = true; }},
      {R"({"disable_input_accessory_view":true})", [](WindowConfig& c) { c.disable_input_accessory_view = true; }},
      {R"({"windowClassname":"K"})", [](WindowConfig& c) { c.window_classname = "K"; }},
      {R"({"window-classname":"K"})", [](WindowConfig&) {}},  // no hyphenated form
      {R"({"unknownKey":[1,2],"Width":"x"})", [](WindowConfig&) {}},
      {R"({"x":null,"userAgent":null})", [](WindowConfig&) {}},
      {R"({"url":"https://example.com/p"})",
       [](WindowConfig& c) {
         c.url = {WindowUrl::Kind::External, "https://example.com/p"};
       }},
      {R"({"url":"/settings"})",
       [](WindowConfig& c) {
         c.url = {WindowUrl::Kind::App, "/settings"};
       }},
      {R"({"url":"a:b"})",
       [](WindowConfig& c) {
         // A letter before the colon makes "a:b" read as a scheme, so the URL is External.
         c.url = {WindowUrl::Kind::External, "a:b"};
       }},
      {R"({"url":"1a:b"})",
       [](WindowConfig& c) {
         // A leading digit keeps "1a:b" from reading as a scheme, so it stays an App path.
         c.url = {WindowUrl::Kind::App, "1a:b"};
       }},
      {R"({"preventOverflow":true})", [](WindowConfig& c) { c.prevent_overflow = true; }},
      {R"({"prevent-overflow":{"width":5,"height":6.5}})",
       [](WindowConfig& c) {
         c.prevent_overflow = LogicalSize{5, 6.5};
       }},
      {R"({"theme":"light"})", [](WindowConfig& c) { c.theme = Theme::Light; }},
      {R"({"title-bar-style":"transparent"})", [](WindowConfig& c) { c.title_bar_style = TitleBarStyle::Transparent; }},
      {R"({"backgroundThrottling":"disabled"})",
       [](WindowConfig& c) { c.background_throttling = BackgroundThrottling::Disabled; }},
      {R"({"backgroundColor":[1,2,3]})",
       [](WindowConfig& c) {
         // A three-element array gets an alpha of 255.
         c.background_color = {{1, 2, 3, 255}};
       }},
      {R"({"backgroundColor":{"red":1,"green":2,"blue":3,"alpha":4}})",
       [](WindowConfig& c) {
         c.background_color = {{1, 2, 3, 4}};
       }},
      {R"({"backgroundColor":"#0A0b0C"})",
       [](WindowConfig& c) {
         // Hex digits are read in either case: 0A, 0b and 0C give 10, 11 and 12, with alpha 255.
         c.background_color = {{10, 11, 12, 255}};
       }},
      {R"({"backgroundColor":"#1234"})",
       [](WindowConfig& c) {
         // The four-digit form doubles each digit, including alpha: "#1234" gives 0x11, 0x22, 0x33
         // and 0x44.
         c.background_color = {{0x11, 0x22, 0x33, 0x44}};
       }},
      {R"({"width":1e3,"height":7})",
       [](WindowConfig& c) {
         // Any JSON number is accepted, so 1e3 reads as 1000.
         c.width = 1000;
         c.height = 7;
       }},
  };
  // Each case starts from the defaults and applies only its expected changes, so a key that alters
  // any other field fails the comparison.
  for (const auto& c : cases) {
    WindowConfig expected;
    c.expect(expected);
    auto read = parse_window_config(c.json);
    ASSERT_TRUE(read) << c.json << ": " << read.error().message;
    EXPECT_EQ(*read, expected) << c.json;
  }
}

struct BadCase {
  std::string json;
  std::string error;
};

TEST(WindowConfigJson, BadInputGivesAnErrorNamingTheKey) {
  // Text that is invalid UTF-8 is rejected as invalid JSON. The 100000-deep nested array must
  // finish parsing and be reported as not an object. A key with a default rejects null, such as
  // "label", while keys absent by default name null as allowed. The duplicate case shows that one
  // key given under two spellings is an error rather than one spelling winning.
  const BadCase cases[] = {
      {"", "invalid window record: not valid JSON"},
      {"{\"label\":", "invalid window record: not valid JSON"},
      {"{\"title\":\"\xff\"}", "invalid window record: not valid JSON"},
      {"[1]", "invalid window record: expected a JSON object"},
      {"null", "invalid window record: expected a JSON object"},
      {std::string(100000, '[') + std::string(100000, ']'), "invalid window record: expected a JSON object"},
      {R"({"width":"800"})", R"(invalid window record: "width" must be a number)"},
      {R"({"drag-drop-enabled":"no"})", R"(invalid window record: "drag-drop-enabled" must be true or false)"},
      {R"({"label":null})", R"(invalid window record: "label" must be a text)"},
      {R"({"min-width":true})", R"(invalid window record: "min-width" must be a number or null)"},
      {R"({"theme":"blue"})", R"(invalid window record: "theme" must be one of "light", "dark" or null)"},
      {R"({"url":7})", R"(invalid window record: "url" must be a text)"},
      {R"({"preventOverflow":{"width":1}})",
       R"(invalid window record: "preventOverflow" must be true, false or an object with numbers width and height or null)"},
      {R"({"backgroundColor":[1,2,256]})",
       R"(invalid window record: "backgroundColor" must be a colour: [r, g, b], [r, g, b, a], {red, green, blue, alpha} or "#rrggbb" or null)"},
      {R"({"backgroundColor":"#12345"})",
       R"(invalid window record: "backgroundColor" must be a colour: [r, g, b], [r, g, b, a], {red, green, blue, alpha} or "#rrggbb" or null)"},
      {R"({"dataStoreIdentifier":[1,2]})",
       R"(invalid window record: "dataStoreIdentifier" must be an array of 16 bytes or null)"},
      {R"({"windowEffects":"mica"})", R"(invalid window record: "windowEffects" must be an object or null)"},
      {R"({"dragDropEnabled":true,"drag-drop-enabled":false})",
       R"(invalid window record: "drag-drop-enabled" and "dragDropEnabled" name the same key)"},
  };
  for (const auto& c : cases) {
    auto read = parse_window_config(c.json);
    // Only the first 80 characters are printed, so a failure on the 200000-character input stays
    // readable.
    ASSERT_FALSE(read) << c.json.substr(0, 80);
    EXPECT_EQ(read.error().message, c.error) << c.json.substr(0, 80);
  }
}

TEST(WindowConfigJson, WritesCamelCaseKeysAndLeavesAbsentValuesOut) {
  const Json written = window_config_to_json(WindowConfig{});
  EXPECT_EQ(written.at("dragDropEnabled"), true);
  EXPECT_EQ(written.at("url"), "index.html");
  // Enum values are written as lower-case text.
  EXPECT_EQ(written.at("titleBarStyle"), "visible");
  EXPECT_EQ(written.at("scrollBarStyle"), "default");
  // Keys whose value is absent are left out rather than written as null.
  EXPECT_FALSE(written.contains("x"));
  EXPECT_FALSE(written.contains("userAgent"));
  // Only the camelCase spelling is written, never the hyphenated one.
  EXPECT_FALSE(written.contains("drag-drop-enabled"));
}

}  // namespace
}  // namespace shell
