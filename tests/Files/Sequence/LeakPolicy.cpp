// Collected objects (structs, methods, array holders and what they hold)
// are freed only by the collector, which these tests do not run; the leak
// checker is told not to count them. Everything else must still be freed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ZRObjectBase::operator new\n";
}
