// Mesa's EGL keeps a block per GL window that it never frees (it is
// unloaded before exit, so the checker cannot even name it); the window
// back end's creation is where it is made. Everything else must be freed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:Sdl_Create\n";
}

// Mesa is built without frame pointers: only the slow unwinder reaches
// Sdl_Create from its allocations.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
