// Preloaded into the sanitizer run of the suite: libraries and plugins loaded
// at run time (the engine's) stay mapped to the end, so that LeakSanitizer can
// name them in its report and the suppressions can match them by name.
extern "C" int dlclose(void*) { return 0; }
