// Entry point. The runner's start-up is not built yet: report what is.
#include <cstdio>

int main()
{
    std::printf("quillforge: the runtime core (memory manager, containers, platform primitives, clock) "
                "is built; the runner's start-up and frame loop are not yet.\n");
    return 0;
}
