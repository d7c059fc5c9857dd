// What the updater reads from its settings, the feed's key for this build and the names its
// downloads get.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "shell/plugins/updater/update_check.h"
#include "shell/plugins/updater/update_download.h"

namespace shell {
namespace {

const std::string kKey = common::base64_encode(
    "untrusted comment: minisign public key 1B1BCBED665E552\n"
    "RWRS5WXWvryxAeOkMsfZl7Bhl2AXijrrIi62NDtR2iXGUjSDpB4i6luG\n");

TEST(UpdaterSettings, ReadsEndpointsKeyAndInstallMode) {
  const auto config =
      read_updater_settings(Json{{"endpoints", {"https://a.example/latest.json", "https://B.example:8443/x"}},
                                 {"pubkey", kKey},
                                 {"windows", {{"installMode", "passive"}}}});
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->endpoints, (std::vector<std::string>{"https://a.example/latest.json", "https://b.example:8443/x"}));
  EXPECT_EQ(key_id_text(config->key.key_id), "01B1BCBED665E552");
  EXPECT_EQ(config->install_mode, "passive");
  // The install mode may be left out.
  EXPECT_TRUE(read_updater_settings(Json{{"endpoints", {"https://a.example/"}}, {"pubkey", kKey}}));
}

TEST(UpdaterSettings, SaysWhatIsWrong) {
  const Json endpoints = {"https://a.example/latest.json"};
  const std::pair<Json, std::string> cases[] = {
      {nullptr, "the updater has no settings"},
      {Json::array(), "the updater has no settings"},
      {Json{{"pubkey", kKey}}, "the updater's settings name no endpoints"},
      {Json{{"endpoints", Json::array()}, {"pubkey", kKey}}, "the updater's settings name no endpoints"},
      {Json{{"endpoints", {"http://a.example/latest.json"}}, {"pubkey", kKey}},
       "the updater's endpoint is not an https address: \"http://a.example/latest.json\""},
      {Json{{"endpoints", {7}}, {"pubkey", kKey}}, "the updater's endpoint is not an https address: 7"},
      {Json{{"endpoints", endpoints}}, "the updater's settings have no public key"},
      {Json{{"endpoints", endpoints}, {"pubkey", "bm90IGEga2V5"}},
       "the update public key: expected a line starting with \"untrusted comment: \""},
      {Json{{"endpoints", endpoints}, {"pubkey", kKey}, {"windows", {{"installMode", "quiet"}}}},
       "the updater's install mode is not supported: \"quiet\""},
  };
  for (const auto& [settings, error] : cases) {
    const auto config = read_updater_settings(settings);
    ASSERT_FALSE(config) << settings;
    EXPECT_EQ(config.error().message, error) << settings;
  }
}

TEST(UpdaterSettings, ThisBuildsFeedKey) {
#ifdef _WIN32
  EXPECT_EQ(update_platform_key(), "windows-x86_64");
#else
  EXPECT_EQ(update_platform_key(), "linux-x86_64");
#endif
}

TEST(UpdaterSettings, DownloadsAreNamedAfterTheAddressSafely) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://x.example/1.18.0/Tolmerik_1.18.0_x64_en-US.msi", "Tolmerik_1.18.0_x64_en-US.msi"},
      {"https://x.example/d/Tolmerik%20Setup.exe?token=1", "Tolmerik_Setup.exe"},
      {"https://x.example/d/..%2F..%2Fevil.exe", "_.._evil.exe"},
      {"https://x.example/d/.hidden", "hidden"},
      {"https://x.example/", "update"},
      {"https://x.example/d/%2E%2E", "update"},
      {"https://x.example/d/caf%C3%A9", "caf__"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(download_file_name(url), name) << url;
  EXPECT_EQ(download_file_name("https://x.example/" + std::string(300, 'a') + ".exe"), std::string(116, 'a') + ".exe");
}

}  // namespace
}  // namespace shell
