// Each reset is a weak reference: a binary that does not link a module
// skips its reset.
#include "StateReset.h"

// Keeps the module resets in one list and expands it twice, first into declarations and then into
// a table of addresses that TestState_ResetAll walks from first to last. The order of the list is
// therefore the order of the calls, and a new module belongs above those its reset uses.
#define QF_MODULE_RESETS(X)      \
    X(Win32_ResetState)          \
    X(Run_ResetState)            \
    X(Draw_ResetState)           \
    X(Multiplayer_ResetState)    \
    X(Room_ResetState)           \
    X(Input_ResetState)          \
    X(Animation_ResetState)      \
    X(Object_ResetState)         \
    X(Graphics_ResetState)       \
    X(Font_ResetState)           \
    X(Networking_ResetState)     \
    X(Sprite_ResetState)         \
    X(Graphics_API_ResetState)   \
    X(IO_ResetState)             \
    X(Sequence_ResetState)       \
    X(Option_ResetState)         \
    X(Code_ResetState)           \
    X(ZRAL_ResetState)           \
    X(DebugOverlay_ResetState)   \
    X(Platform_ResetState)       \
    X(Debug_ResetState)          \
    X(Base_ResetState)

// Weak linkage turns an undefined reset into a null address, which the loop below tests before
// calling.
#define QF_DECLARE_RESET(name) void name() __attribute__((weak));
QF_MODULE_RESETS(QF_DECLARE_RESET)

void TestState_ResetAll()
{
    // Layers 11, 9, 8, 8, 6, 6, 6, 5, 5, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 1, 1, 0 (src/Layers.txt).
    void (*const resets[])() = {
#define QF_RESET_ENTRY(name) &name,
        QF_MODULE_RESETS(QF_RESET_ENTRY)
    };
    for (void (*reset)() : resets)
        if (reset)
            reset();
}
