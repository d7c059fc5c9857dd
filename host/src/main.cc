// The process entry of the Tolmerik host (a GUI program on Windows: no console).
#include "host/src/lib/run_app.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::remember_arguments(argc, argv);
  platform::prepare_main_thread();
  host::run_app();
}
