// LeakSanitizer reads these when the tests run under AddressSanitizer: memory the system's
// libraries keep until exit and never free, not our leaks. fontconfig fills its pattern caches as
// soon as Qt lays out text.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
