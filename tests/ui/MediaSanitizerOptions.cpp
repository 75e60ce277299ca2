// Linked into the test programs that play movies through Qt Multimedia. Its GStreamer backend
// keeps a device monitor (audio and Vulkan device providers) for the life of the process, and
// GLib's own start-up allocations are made inside a library constructor; both are still held at
// exit. Full stacks let these suppressions name exactly those places; our code stays checked.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libgstreamermediaplugin.so\n"
           "leak:_dl_init\n";
}
#endif
