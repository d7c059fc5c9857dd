// tolmerik-embed <page-dir> <blob-out> <source-out> [--function NAME] [--quality 0-11] [--list]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/embed/embed.h"

namespace {

// Prints the synopsis and returns 2, which keeps a bad command line apart from exit status 1 for a
// failed run.
int usage() {
  std::fprintf(
      stderr, "usage: tolmerik-embed <page-dir> <blob-out> <source-out> [--function NAME] [--quality 0-11] [--list]\n");
  return 2;
}

// The name is spliced into the generated source as a function name and into the symbols
// tolmerik_<name>_text and tolmerik_<name>_streams, so only ASCII letters, digits and underscores
// pass, with no leading digit: "my_pages" passes, "2pages" and "my-pages" do not.
bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  embed::Options options;
  bool list = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--function" && i + 1 < argc) {
      options.function = argv[++i];
      if (!is_identifier(options.function)) return usage();
    } else if (arg == "--quality" && i + 1 < argc) {
      char* end = nullptr;
      const long quality = std::strtol(argv[++i], &end, 10);
      // Checking *end rejects trailing text such as "9x", and the range check rejects "12" and
      // "-1".
      if (*end != '\0' || quality < 0 || quality > 11) return usage();
      options.quality = static_cast<int>(quality);
    } else if (positional < 3 && !arg.starts_with("--")) {
      std::filesystem::path* const targets[] = {&options.page_dir, &options.blob_out, &options.source_out};
      *targets[positional++] = argv[i];
    } else {
      return usage();
    }
  }
  if (positional != 3) return usage();

  const auto summary = embed::run(options);
  if (!summary) {
    std::fprintf(stderr, "tolmerik-embed: %s\n", summary.error().message.c_str());
    return 1;
  }
  // The per-file listing needs the run's result, so it is printed only after every output has been
  // written.
  if (list) {
    for (const auto& file : summary->entries)
      std::printf("  %s  %zu -> %zu\n", file.key.c_str(), file.raw.size(), file.stored.size());
  }
  std::printf("%s\n", embed::format_summary(options, *summary).c_str());
  return 0;
}
