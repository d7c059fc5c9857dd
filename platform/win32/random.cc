#include "platform/random.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);

// ProcessPrng lives in bcryptprimitives.dll from Windows 10 on; older systems (and some wine
// versions) only have RtlGenRandom in advapi32.
struct Source {
  ProcessPrngFn process_prng = nullptr;
  RtlGenRandomFn rtl_gen_random = nullptr;
  Source() {
    if (HMODULE m = LoadLibraryW(L"bcryptprimitives.dll"))
      process_prng = reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(m, "ProcessPrng")));
    if (!process_prng) {
      if (HMODULE m = LoadLibraryW(L"advapi32.dll"))
        rtl_gen_random =
            reinterpret_cast<RtlGenRandomFn>(reinterpret_cast<void*>(GetProcAddress(m, "SystemFunction036")));
    }
  }
};

}  // namespace

void fill_random(std::span<std::uint8_t> out) {
  static const Source source;
  if (source.process_prng) {
    source.process_prng(out.data(), out.size());  // documented to always succeed
    return;
  }
  if (source.rtl_gen_random && source.rtl_gen_random(out.data(), static_cast<ULONG>(out.size()))) return;
  std::fputs("the system's random source failed\n", stderr);
  std::abort();
}

}  // namespace platform
