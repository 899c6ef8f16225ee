// The world hooks start-up installs: playing sequences reach the real audio
// front end and particle systems through them, not a stand-in; texture
// groups let go of the script buffers they hold.
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Option/Option_Main.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_IdList.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Platform/Platform_Thread.h"
#include "Win32/QuillforgeM.h"

#include <gtest/gtest.h>

namespace {

// Builds a key path of one entry. The list points at the caller's variable instead of holding a
// copy, so that variable must outlive the list.
IdList Path(int64_t* entry)
{
    IdList list;
    list.count = 1;
    list.entries = entry;
    return list;
}

TEST(WorldHooks, PlayingSequencesReachTheAudioAndTheParticleSystems)
{
    Thread_SetMain();
    Option_SetNoAudio(false);
    // Both services are cleared first, so finding them set further down proves that
    // Win_InstallWorldHooks did it.
    Sequence_SetAudioService(nullptr);
    Sequence_SetParticleService(nullptr);
    // Saved because installing the hooks also replaces the message pump.
    void (*pump)() = GR_Display_PumpMessages;
    Win_InstallWorldHooks();
    // Other tests of this binary run without the game's error box and pump.
    Error_SetDialogHooks(ErrorDialogHooks{});
    GR_Display_SetPumpMessages(pump);
    const SequenceAudioService* audio = Sequence_GetAudioService();
    const SequenceParticleService* particles = Sequence_GetParticleService();
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(particles, nullptr);

    Audio_Init();
    ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
    EXPECT_EQ(audio->busGetMain(), AudioBus_GetMain());
    // Created through the service and looked up through the audio front end, then the other way
    // round, which shows that both work on the same emitters.
    const int32_t emitter = audio->emitterCreate();
    ASSERT_TRUE(Audio_EmitterExists(emitter));
    EXPECT_EQ(audio->emitterExists(emitter), 1);
    EXPECT_EQ(audio->emitterGetBus(emitter), AudioBus_GetMain());
    CRoom room;  // where the system's element goes
    Room_SetCurrent(&room, 0);
    const int32_t system = ParticleSystem_Create(-1, true);
    ASSERT_NE(ParticleSystem_Find(system), nullptr);

    // A playing sequence that made both: freeing it frees them.
    SequenceManager::FreeAll();
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    ASSERT_NE(instance, nullptr);
    int64_t key = 1;
    // The emitter and the particle system are entered by hand under the same key, as if playback
    // had created them.
    instance->audioMap.Insert(Path(&key), {-1, 1, emitter});
    instance->particleMap.Insert(Path(&key), {nullptr, system});
    // No check follows these two calls directly; they have to get through with live resources in
    // both maps.
    SequenceElement_Pause(instance);
    SequenceElement_Play(instance);
    SequenceManager::FreeInstanceResources(instance);
    EXPECT_FALSE(Audio_EmitterExists(emitter));
    EXPECT_EQ(ParticleSystem_Find(system), nullptr);

    SequenceManager::FreeAll();
    // The current room is a local variable, so it is detached before it goes out of scope.
    Room_SetCurrent(nullptr, -1);
    Audio_Quit();
    Sequence_SetAudioService(nullptr);
    Sequence_SetParticleService(nullptr);
}

// A group that holds a script buffer has to drop its reference when it is deleted.
TEST(WorldHooks, DeletedTextureGroupsGiveTheirBufferReferencesBack)
{
    void (*pump)() = GR_Display_PumpMessages;
    Win_InstallWorldHooks();
    Error_SetDialogHooks(ErrorDialogHooks{});
    GR_Display_SetPumpMessages(pump);
    const int32_t index = Buffer_Create(16, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    ASSERT_NE(buffer, nullptr);
    // Stands for the one reference of the group filled in below. Deleting the group must take it
    // from 1 to 0, while the buffer itself stays in its table until Buffer_Free.
    buffer->refCount = 1;
    int32_t id = -1;
    TextureGroup* g = TextureGroup_Add(&id);
    g->kind = TEXTURE_GROUP_ADDED;
    g->pages = {-1};
    g->buffers = {buffer};
    uint32_t size = 0;
    // The lookup hands out the buffer's own data pointer, not a copy, along with its size.
    EXPECT_EQ(TextureGroup_BufferBytes(buffer, &size), buffer->data);
    EXPECT_EQ(size, buffer->size);
    EXPECT_TRUE(TextureGroup_Delete(id));
    EXPECT_EQ(buffer->refCount, 0);
    Buffer_Free(index);
    TextureGroup_FreeAll();
    // Taken out again so that later tests run without these hooks.
    TextureGroup_SetBufferHooks({nullptr, nullptr});
}

}  // namespace
