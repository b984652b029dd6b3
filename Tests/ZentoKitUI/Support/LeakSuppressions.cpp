// Points LeakSanitizer at the suppression file for system libraries. The hook
// is read by sanitizer builds only; it is compiled straight into each view
// test program and the gallery, since nothing references it from a library.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" ZENTO_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
