// Linked into the test programs that run the web engine (see lumvar_add_test's WEB_ENGINE option).
// The prebuilt engine frees some of its own objects through a base type of another size; that one
// AddressSanitizer check is off for those programs, everything else stays checked.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
