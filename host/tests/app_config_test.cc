/*
 * Checks the values make_app_config produces. These are the names, version and packaging, the
 * single window as an exact difference from the window defaults, and the deep-link and updater
 * settings, down to the layout of the updater's public key.
 */
#include "host/src/context/app_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "shell/tests/window_record_defaults.h"

namespace host {
namespace {

using shell::Json;

// Decodes standard base64 for the key checks. Each character adds 6 bits to an accumulator, and a
// byte is emitted whenever 8 or more bits are pending. For "QQ==", 'Q' is 16; after two characters
// bits is 1040 and count is 12, so count drops to 4 and (1040 >> 4) & 0xFF = 65, which is 'A'.
// Decoding stops at the first '='.
std::string base64_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto at = kAlphabet.find(c);
    // A character outside the alphabet yields a marker text, so later comparisons fail visibly
    // instead of working on garbage.
    if (at == std::string_view::npos) return "<not base64>";
    bits = bits << 6 | static_cast<std::uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST(AppConfig, NamesVersionAndPackaging) {
  const AppConfig config = make_app_config();
  EXPECT_EQ(config.product_name, "Tolmerik");
  EXPECT_EQ(config.version, "1.17.0");
  EXPECT_EQ(config.identifier, "com.tolmerik.tolmerik");
  EXPECT_EQ(config.build.dev_url, "http://localhost:1420");
  EXPECT_EQ(config.build.frontend_dist, "../dist");
  EXPECT_FALSE(config.app.security.csp);
  EXPECT_EQ(config.bundle.icon,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_EQ(config.bundle.macos_minimum_system_version, "10.13");
  EXPECT_EQ(config.bundle.ios_minimum_system_version, "15.0");
}

TEST(AppConfig, MainIsTheOnlyWindowAndDiffersFromTheDefaultsInExactlyTheseKeys) {
  const AppConfig config = make_app_config();
  ASSERT_EQ(config.app.windows.size(), 1u);
  const Json main = shell::window_config_to_json(config.app.windows[0]);
  // Starts from the full default record and overlays the expected changes, so any other key that
  // differs fails the comparison.
  Json expected = Json::parse(shell::testing::kWindowRecordDefaults);
  expected.update(Json::parse(R"({"dragDropEnabled": false, "center": true, "width": 1280, "height": 800,
                                  "minWidth": 960, "minHeight": 600, "title": "Tolmerik"})"));
  EXPECT_EQ(main, expected);
}

TEST(AppConfig, PluginSettingsForDeepLinkAndUpdater) {
  const Json plugins = make_app_config().plugins;
  // Exactly two keys: any further plugin setting fails here.
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins["deep-link"].dump(),
            R"({"desktop":{"schemes":["tolmerik"]},"mobile":[{"appLink":false,"host":"auth","scheme":["tolmerik"]}]})");

  const Json& updater = plugins["updater"];
  EXPECT_EQ(updater.size(), 3u);
  EXPECT_EQ(updater["endpoints"], Json::parse(R"([
      "https://tolmerik.app/updates/latest.json",
      "https://github.com/tolmerik/tolmerik-releases/releases/latest/download/latest.json"])"));
  EXPECT_EQ(updater["windows"], Json::parse(R"({"installMode": "passive"})"));

  // A minisign public-key file: a comment line and the key line ("RW", then 42 bytes in base64).
  ASSERT_TRUE(updater["pubkey"].is_string());
  const std::string pubkey = updater["pubkey"];
  // The whole file, base64-encoded, is 152 characters.
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  const std::string key_line = file.substr(newline + 1);
  // 56 base64 characters plus the newline; 56 characters carry 56 × 6 / 8 = 42 bytes.
  EXPECT_EQ(key_line.size(), 57u);
  EXPECT_TRUE(key_line.starts_with("RW")) << key_line;
  EXPECT_TRUE(key_line.ends_with("\n"));
  // The key id in the comment matches the one inside the key (stored little-endian).
  const std::string raw = base64_decode(key_line.substr(0, 56));
  ASSERT_EQ(raw.size(), 42u);
  char id[17] = {};
  // Writes raw[9] down to raw[2] into id as two hex digits each, 16 digits in all. Each snprintf's
  // terminating NUL is overwritten by the next pair, and id[16] stays 0.
  for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", static_cast<unsigned char>(raw[9 - i]));
  // The comment prefix checked above is 39 characters long, so the 16 characters after it are the
  // id given in the comment.
  EXPECT_EQ(file.substr(39, 16), id);
}

}  // namespace
}  // namespace host
