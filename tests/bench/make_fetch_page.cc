// Writes the page of the fetch benchmark: the page's largest module at its real size, ten smaller
// modules, the benchmark's script and an index page that lists the modules with their sizes.
// The same files every time, so that every build serves the same bytes.
// Usage: make_fetch_page <output folder> <benchmark script>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/script_text.h"

namespace {

namespace fs = std::filesystem;

struct Module {
  const char* key;
  std::size_t size;
};

constexpr Module kModules[] = {
    {"/assets/index-Bq3xK9_a.js", 563035}, {"/assets/editor-Tn4Lw0Qe.js", 148211},
    {"/assets/board-8fHs2kPa.js", 96482},  {"/assets/sync-Zq1m_9Rt.js", 61730},
    {"/assets/nodes-c7Uv3yWd.js", 40388},  {"/assets/calendar-Kx02bLmN.js", 27915},
    {"/assets/i18n-Pe5t-GhQ.js", 18604},   {"/assets/settings-Ar8Jd6Vs.js", 12377},
    {"/assets/dialog-Wm3q7Zc_.js", 7961},  {"/assets/icons-Ly6eN1Ho.js", 3248},
    {"/assets/env-Fb0sT4Ui.js", 1102},
};

bool write(const fs::path& path, const std::string& content) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out << content;
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output folder> <benchmark script>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  std::ifstream script_in(argv[2], std::ios::binary);
  std::stringstream script;
  script << script_in.rdbuf();
  if (!script_in || script.str().empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }

  std::mt19937 random(7);
  std::string list;
  bool ok = write(out / "bench.js", script.str());
  for (const Module& module : kModules) {
    ok = ok && write(out / (module.key + 1), testing_support::script_text(module.size, random));
    list += std::string(list.empty() ? "" : ",") + "{\"path\":\"" + module.key +
            "\",\"size\":" + std::to_string(module.size) + "}";
  }
  ok = ok && write(out / "index.html",
                   "<!doctype html><html><head><meta charset=\"utf-8\"><title>fetch benchmark</title>"
                   "<script>window.benchFiles = [" +
                       list + "];</script><script src=\"/bench.js\"></script></head><body></body></html>\n");
  if (!ok) {
    std::fprintf(stderr, "cannot write the page to %s\n", out.c_str());
    return 1;
  }
  return 0;
}
