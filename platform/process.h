// Facts about the running process: its arguments and its executable.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One command-line argument. `text` is UTF-8 with anything that was not valid text replaced by
// U+FFFD; `valid` says whether the system's form was valid text to begin with.
struct Argument {
  std::string text;
  bool valid = true;
  bool operator==(const Argument&) const = default;
};

// Linux hands the arguments to main(); Windows ignores this call and asks the system.
void remember_arguments(int argc, char** argv);
// The process's arguments, program path first.
std::vector<Argument> process_arguments();
// Full path of the executable that started the process, as the system gives it (UTF-8).
std::string executable_path();
// The current directory, or the empty text when it cannot be read.
std::string current_directory();

// Prepares the main thread: room reserved for reporting a stack overflow, a handler that reports
// one, and on Windows the thread description "main" (Linux keeps the thread's name, which is the
// process's own name there).
void prepare_main_thread();

}  // namespace platform
