// Under LeakSanitizer: the caches fontconfig, WebKit and the accessibility bridge keep for the life
// of the process are not leaks of ours. Linked into the programs that run real web views.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libatk-bridge-2.0.so\n";
}
