// Linked into the test programs that run both the web engine and Qt Multimedia: the options of
// each (see tests/support/WebEngineSanitizerOptions.cpp and MediaSanitizerOptions.cpp here), which
// cannot be linked together because each defines the same hooks.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libgstreamermediaplugin.so\n"
           "leak:_dl_init\n";
}
#endif
