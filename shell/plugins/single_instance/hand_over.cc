#include "shell/plugins/single_instance/hand_over.h"

#include <algorithm>

#include "common/utf.h"
#include "platform/single_instance.h"

namespace shell {

std::string encode_hand_over(std::string_view cwd, const std::vector<std::string>& args) {
  std::string data(cwd);
  for (const std::string& arg : args) {
    data.push_back('\0');
    data += arg;
  }
  return data;
}

std::optional<HandOver> decode_hand_over(std::uint64_t data_id, std::string_view data) {
  if (data.size() > platform::kMaxHandOverBytes) return std::nullopt;
  char separator = '\0';
  if (data_id == kLegacyHandOverDataId) {
    data = data.substr(0, data.find('\0'));
    separator = '|';
  } else if (data_id != kHandOverDataId) {
    return std::nullopt;
  }
  // Counted before anything is made of the pieces, which is what costs.
  if (static_cast<std::size_t>(std::count(data.begin(), data.end(), separator)) > kMaxHandOverArguments)
    return std::nullopt;
  // Both separators are ASCII, so splitting before repairing the UTF-8 cuts no character apart.
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = data.find(separator, start);
    pieces.push_back(common::utf8_sanitize(data.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  HandOver hand_over;
  hand_over.cwd = std::move(pieces.front());
  hand_over.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return hand_over;
}

}  // namespace shell
