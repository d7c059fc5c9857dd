/*
 * Downloads an offered update to disk and verifies it. download_update makes a private folder and
 * wraps it at once in a DownloadedUpdate, whose destructor removes the folder. It then streams the
 * body through download_to_file into a FileReceiver, which writes the file and batches progress
 * events, and finally checks the minisign signature. Returning the object hands the folder to the
 * caller; any early return destroys it together with its contents.
 */
#include "shell/plugins/updater/update_download.h"

#include <chrono>
#include <fstream>
#include <system_error>

#include "common/percent.h"
#include "common/url.h"
#include "platform/https.h"
#include "platform/update_install.h"

namespace shell {
namespace {

// Progress is sent at most about ten times a second (or every mebibyte, whichever is later
// reached first), so a fast download does not flood the page.
constexpr std::uint64_t kProgressBytes = 1024 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

class FileReceiver final : public platform::HttpsReceiver {
 public:
  // progress_ holds a reference, so the DownloadProgress must outlive this receiver;
  // download_to_file's own parameter does.
  FileReceiver(const std::filesystem::path& file, const DownloadProgress& progress)
      : out_(file, std::ios::binary | std::ios::trunc), progress_(progress) {}

  bool is_open() const { return out_.is_open(); }

  common::Status start(std::optional<std::uint64_t> content_length) override {
    Json started{{"event", "Started"}};
    if (content_length) started["contentLength"] = *content_length;
    send(std::move(started));
    // The interval clock starts at the Started event, so the first Progress waits up to 100 ms
    // unless 1 MiB arrives sooner.
    last_sent_ = std::chrono::steady_clock::now();
    return common::ok();
  }

  common::Status receive(std::span<const std::uint8_t> bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return common::fail("the download cannot be written to disk");
    pending_ += bytes.size();
    const auto now = std::chrono::steady_clock::now();
    // For example, 16 KiB chunks arriving every 10 ms are reported as one Progress of about 160
    // KiB every 100 ms.
    if (pending_ >= kProgressBytes || now - last_sent_ >= kProgressInterval) {
      flush_progress();
      last_sent_ = now;
    }
    return common::ok();
  }

  // The last batch of progress is sent before closing, so the chunk lengths add up to the bytes
  // written. Finished goes out only after the close succeeds, since a failed flush on close still
  // loses data.
  common::Status finish() {
    flush_progress();
    out_.close();
    if (out_.fail()) return common::fail("the download cannot be written to disk");
    send(Json{{"event", "Finished"}});
    return common::ok();
  }

 private:
  void flush_progress() {
    if (pending_ == 0) return;
    send(Json{{"event", "Progress"}, {"chunkLength", pending_}});
    pending_ = 0;
  }
  void send(Json message) {
    if (progress_) progress_(std::move(message));
  }

  std::ofstream out_;
  const DownloadProgress& progress_;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_sent_;
};

// Errors are ignored because this runs from a destructor, which must not throw and should not
// replace the error being returned.
void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

DownloadedUpdate::~DownloadedUpdate() { remove_folder(folder_); }

std::string download_file_name(std::string_view url) {
  const auto parsed = common::Url::parse(url);
  std::string name;
  // Percent-decoding happens before the character check, so an encoded "/" as in "a%2Fb.exe"
  // becomes "a_b.exe" and never a path separator.
  if (parsed && !parsed->path_segments().empty()) name = common::percent_decode(parsed->path_segments().back());
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) c = '_';
  // No hidden file, no "." or "..", and a length every file system takes.
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Characters are cut from the front to keep the end, where the extension is: a 130-character
  // name loses its first 10.
  if (name.size() > 120) name.erase(0, name.size() - 120);
  return name.empty() ? "update" : name;
}

common::Status download_to_file(const std::string& url, const std::filesystem::path& file,
                                const std::string& user_agent, const DownloadProgress& progress, std::stop_token stop) {
  FileReceiver receiver(file, progress);
  if (!receiver.is_open()) return common::fail("the file cannot be created");
  platform::HttpsRequest request;
  request.url = url;
  request.user_agent = user_agent;
  request.connect_timeout = std::chrono::seconds(30);
  request.stall_timeout = std::chrono::seconds(60);
  auto status = platform::https_get(request, receiver, stop);
  // finish runs only after a successful transfer; after a failure the client's error is returned
  // and no Finished event is sent.
  if (status) status = receiver.finish();
  return status;
}

common::Result<std::unique_ptr<DownloadedUpdate>> download_update(const AvailableUpdate& update,
                                                                  const MinisignPublicKey& key,
                                                                  const std::string& user_agent,
                                                                  const DownloadProgress& progress,
                                                                  std::stop_token stop) {
  auto folder = platform::make_private_folder("tolmerik-update-");
  if (!folder) return common::fail("the update could not be downloaded: " + folder.error().message);
  // From here on the folder goes with this object unless the download is verified.
  auto downloaded = std::make_unique<DownloadedUpdate>(*folder, *folder / download_file_name(update.url));

  auto status = download_to_file(update.url, downloaded->file(), user_agent, progress, stop);
  if (!status) return common::fail("the update could not be downloaded: " + status.error().message);
  if (auto verified = verify_minisign_file(downloaded->file(), update.signature, key); !verified)
    return common::fail("the update's signature is not valid: " + verified.error().message);
  // Returning the pointer moves ownership of the folder to the caller, so it is not removed.
  return downloaded;
}

}  // namespace shell
