// Entry point. The runner's start-up is not built yet: report what is.
#include <cstdio>

int main()
{
    std::printf("quillforge: the runtime core (values, objects, memory, containers, platform primitives, clock, "
                "job manager, function table) "
                "is built; the runner's start-up and frame loop are not yet.\n");
    return 0;
}
