// Stands in for a Windows installer in the install test: writes the arguments it was started
// with (one line) to the file named by TOLMERIK_FAKE_INSTALLER_LOG, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  wchar_t log[MAX_PATH];
  if (!GetEnvironmentVariableW(L"TOLMERIK_FAKE_INSTALLER_LOG", log, MAX_PATH)) return 2;
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  line += "\n";
  // Written under another name and renamed, so the test never reads half a line.
  std::wstring partial = std::wstring(log) + L".partial";
  FILE* out = _wfopen(partial.c_str(), L"wb");
  if (!out) return 3;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
  return MoveFileW(partial.c_str(), log) ? 0 : 4;
}
