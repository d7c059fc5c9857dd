// Downloading an update: streamed to a file in a private folder, with progress, then checked
// against its minisign signature. Nothing that fails is left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "common/result.h"
#include "shell/core/json.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_check.h"

namespace shell {

// Progress messages, in this order:
//   {"event": "Started", "contentLength": <bytes>}   (contentLength only when the server gave it)
//   {"event": "Progress", "chunkLength": <bytes>}    (any number; bytes since the last one)
//   {"event": "Finished"}                            (the whole file has arrived)
using DownloadProgress = std::function<void(Json)>;

// A verified download; its folder goes when the object does.
class DownloadedUpdate {
 public:
  DownloadedUpdate(std::filesystem::path folder, std::filesystem::path file)
      : folder_(std::move(folder)), file_(std::move(file)) {}
  ~DownloadedUpdate();
  DownloadedUpdate(const DownloadedUpdate&) = delete;
  DownloadedUpdate& operator=(const DownloadedUpdate&) = delete;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

// Downloads `update.url` into a new private folder and verifies it with `key`. On any failure
// the folder and what it holds are removed before the error returns.
common::Result<std::unique_ptr<DownloadedUpdate>> download_update(const AvailableUpdate& update,
                                                                  const MinisignPublicKey& key,
                                                                  const std::string& user_agent,
                                                                  const DownloadProgress& progress,
                                                                  std::stop_token stop);

// Downloads `url` into `file` (made or emptied), with progress; the file's fate is the
// caller's. Fails with the client's error, or when the file cannot be written.
common::Status download_to_file(const std::string& url, const std::filesystem::path& file,
                                const std::string& user_agent, const DownloadProgress& progress, std::stop_token stop);

// The file name for a download from `url`: the last path segment, decoded, with anything but
// ASCII letters, digits, ".", "-" and "_" made "_" (the extension tells Windows what the
// installer is); "update" when nothing usable is left.
std::string download_file_name(std::string_view url);

}  // namespace shell
