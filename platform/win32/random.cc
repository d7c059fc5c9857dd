#include "platform/random.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/system_function.h"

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
    process_prng = system_function<ProcessPrngFn>(L"bcryptprimitives.dll", "ProcessPrng");
    if (!process_prng) rtl_gen_random = system_function<RtlGenRandomFn>(L"advapi32.dll", "SystemFunction036");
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
