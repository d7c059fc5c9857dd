#include "platform/process.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/utf.h"

namespace platform {
namespace {

std::vector<Argument>& stored_arguments() {
  static std::vector<Argument> arguments;
  return arguments;
}

// Room for the overflow report: the faulting stack is exhausted, so the handler runs on its own.
constexpr std::size_t kOverflowReserve = 20480;
alignas(16) unsigned char overflow_stack[kOverflowReserve + 16384];

// The lowest address of the main thread's stack; a fault just below it is an overflow.
std::uintptr_t main_stack_low = 0;

void report_overflow(int signal_number, siginfo_t* info, void*) {
  static const char message[] = "\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n";
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  constexpr std::uintptr_t kGuard = 1 << 16;
  if (main_stack_low != 0 && address + kGuard >= main_stack_low && address < main_stack_low + kGuard)
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

void remember_arguments(int argc, char** argv) {
  auto& arguments = stored_arguments();
  arguments.clear();
  for (int i = 0; i < argc; ++i) {
    const std::string_view raw(argv[i]);
    arguments.push_back({common::utf8_sanitize(raw), common::is_valid_utf8(raw)});
  }
}

std::vector<Argument> process_arguments() { return stored_arguments(); }

std::string executable_path() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string current_directory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return common::utf8_sanitize(buffer.data());
}

void prepare_main_thread() {
  // The main thread is not renamed: its name is the process's own, which ps, top and pgrep show.
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) main_stack_low = reinterpret_cast<std::uintptr_t>(low);
    pthread_attr_destroy(&attr);
  }
  stack_t alt{};
  alt.ss_sp = overflow_stack;
  alt.ss_size = sizeof overflow_stack;
  sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_sigaction = report_overflow;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace platform
