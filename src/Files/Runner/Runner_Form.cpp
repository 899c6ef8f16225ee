// The two passes over the chunks and the chunk dispatch.
#include "Files/Runner/Runner_FormInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Extension/Extension_Load.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/ShaderEffects/Shader_EffectsManager.h"
#include "ui/UILayer_Load.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/IO/IO_Directory.h"
#include "Files/Object/Object_Load.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Particle/Particle_Load.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Tags.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sequence/Sequence_Load.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sound/Sound_Load.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Loads a game image in two passes over its chunks. Game_ScanHeader takes what the rest depends
// on: strings, code entries, variable counts, header fields and extensions. Game_ProcessChunks
// then empties the resource tables, makes the global object and hands the chunks to their loaders
// through Dispatch. Both walk with NextChunk, which checks bounds against g_FormView and records
// the current chunk in g_ChunkContext, so that Form_Malformed can name it. The scan has to come
// first, because the second pass uses the header and counts it leaves behind;
// Runner_GameLoadFromMemory runs the two in that order.
GameDataImage g_GameDataImage = {};
bool g_FormatVersion15 = false;
// Set at the start of both passes and used for the bounds checks; it is emptied when an image is
// not kept, so later string lookups find nothing.
FormView g_FormView;
ChunkContext g_ChunkContext;
FormState g_FormState;

namespace {

// Null until Runner_SetBuiltinRegistrar is called; a header chunk met while it is null fails the
// scan.
BuiltinRegistrar s_builtinRegistrar = nullptr;


RunnerExitHook s_exitHook = nullptr;

// Copies the four bytes in memory order, so the text reads as it stands in the file. A zero byte
// also becomes '?', which keeps the result four characters long.
void TagText(uint32_t word, char out[5])
{
    std::memcpy(out, &word, 4);
    out[4] = 0;
    // Tags of a damaged file may hold anything; the log shows them readable.
    for (int i = 0; i < 4; ++i)
        if (static_cast<unsigned char>(out[i]) < 0x20 || static_cast<unsigned char>(out[i]) > 0x7e)
            out[i] = '?';
}

void EnterChunk(uint32_t word, uint64_t bodyOffset)
{
    TagText(word, g_ChunkContext.tag);
    g_ChunkContext.bodyOffset = static_cast<uint32_t>(bodyOffset);
}

// One chunk of the walk, or the reason the walk cannot go on.
struct ChunkStep {
    // Compared directly with the CHUNK_ constants, as the raw word from the file.
    uint32_t tag;
    // Bytes of the body alone; the 8 bytes of tag and length are not counted.
    uint32_t length;
    // An offset from the start of the image, not a pointer. It is 64 bits wide, so body + length
    // cannot wrap on a large 32-bit length.
    uint64_t body;
};

// The chunk at offset; false (reported) when its header or its body runs
// past the end of the image.
bool NextChunk(uint64_t at, ChunkStep* step)
{
    const FormView& v = g_FormView;
    if (!v.Holds(at, 8)) {
        // The tag cannot be read here, and without this the report would name the previous chunk.
        // Five bytes include the terminator.
        std::memcpy(g_ChunkContext.tag, "????", 5);
        return Form_Malformed(at, "chunk header past the end of the file (%llu bytes)",
                              static_cast<unsigned long long>(v.size));
    }
    step->tag = v.U32(at);
    step->length = v.U32(at + 4);
    // For a header at 8 with length 20 the body starts at 16, and the caller finds the next header
    // at 36.
    step->body = at + 8;
    // Done before the length check, so that a report of a bad length already names this chunk.
    EnterChunk(step->tag, step->body);
    if (!v.Holds(step->body, step->length))
        return Form_Malformed(at + 4, "chunk length %u past the end of the file (%llu bytes)", step->length,
                              static_cast<unsigned long long>(v.size));
    return true;
}

// The word at offset 4 counts what follows the 8-byte file header: a file of 108 bytes must store
// 100. The sum is made in 64 bits, so a stored 0xffffffff does not wrap to a small size.
bool SizeMatches(const uint8_t* image, uint64_t size)
{
    if (size < 8)
        return false;
    uint32_t szFORM;
    std::memcpy(&szFORM, image + 4, 4);
    return size == static_cast<uint64_t>(szFORM) + 8;
}

// Before the chunk loop: the tables chunks fill start empty.
void ResetTables()
{
    Sprite_ClearTable();
    Background_ClearTable();
    Path_Init();
    Script_Init();
    Font_Init();
    Timeline_ClearTable();
    TagManager_Clear();
    Object_InitTable();
    Room_ClearTable();
    Room_InstallServices();
    Runner_InstallOptionAppliers();
    Option_Reset();
    CameraManager_Reset();
    Draw_InitSurfaceCamera();
}

// Before the chunk loop: the link record's counts take precedence over VARI's.
void PrepareCompiledVariables(CompiledLinkRecord* link)
{
    // The global count is taken only while there is no global object, because MakeGlobalObject
    // sizes the object from it once and a later load keeps that object.
    if (!g_pGlobalObject && link->globalVariableCount > 0)
        g_FormState.variInstanceCount = link->globalVariableCount;
    if (link->instanceVariableCount > 0)
        g_FormState.variLocalCount = link->instanceVariableCount;
    Variable_Local_Init(g_FormState.variInstanceCount, g_FormState.variLocalCount, 0);
    if (!link->variableSlots)
        return;
    // Ends at the first null slot even when the count is higher: a count of 5 with a null at index
    // 2 registers two names.
    for (int32_t i = 0; i < link->globalVariableCount && link->variableSlots[i]; ++i) {
        NameSlot* slot = link->variableSlots[i];
        // The id is looked up by name and written back into the link record's own slot.
        slot->id = Variable_Local_FindOrAdd(slot->name);
        Code_VariableCompiled_Add(slot->name);
    }
}

// Before the chunk loop: the global object, made once per run. The collector exists from
// here on (code that runs without a game, such as tests, starts with it off).
void MakeGlobalObject()
{
    GC_SetActive(true);
    if (g_Headless)
        GC_SetEnabled(false);  // "-headless" runs without collection
    GC_NumberGenerations();
    // Objects made during the load go straight to the last generation. Game_ProcessChunks sets
    // this back to 0 at its end, so no return may be added between the two.
    GC_SetNewObjectGeneration(GC_GENERATIONS - 1);
    // A later load in the same run reuses the object and does not start the collector thread
    // again; the generation settings above are still renewed.
    if (g_pGlobalObject)
        return;
    // The larger of the two counts, so 40 and 12 give 40 slots. Both must be final by now, which
    // is why PrepareCompiledVariables runs first.
    const int32_t slots = std::max(g_FormState.variInstanceCount, g_FormState.variLocalCount);
    ZRObjectBase* global = ZRObjectBase_New(slots, 0, OBJECT_KIND_STRUCT);
    if (!global)
        return;  // reported by the memory manager
    global->protoObject = Object_InitFunctionPrototype();
    GC_SetGlobalObject(global);
    GC_CreateRootContainer();
    if (g_GCSettings.enabled) {
        GC_RememberInOldest(global);
        GC_StartThread();
    }
}

// False means that a loader failed or the tag is unknown. The caller notes the failure and goes on
// with the next chunk, so one run can report several faults.
bool Dispatch(const ChunkStep& c, uint8_t* image)
{
    const uint8_t* body = image + c.body;
    const uint32_t n = c.length;
    switch (static_cast<ChunkTag>(c.tag)) {
    case CHUNK_GEN8: return Game_LoadGEN8Chunk(body, n);
    case CHUNK_GLOB: {
        // Read into g_FormState rather than a local, so the list handed on below outlives this
        // call. Form_ClearTables empties it.
        if (!Form_ReadIndexList(body, n, g_FormState.globalInit))
            return false;
        Script_SetGlobalInitList(g_FormState.globalInit.data(), static_cast<int32_t>(g_FormState.globalInit.size()));
        return true;
    }
    case CHUNK_FUNC: return Function_LoadFUNCChunk(body, n, image);
    case CHUNK_BGND: return Background_LoadChunk(body, n, image, g_FormView.size);
    case CHUNK_SOND: return Audio_LoadSONDChunk(body, n, image, g_FormView.size);
    case CHUNK_CODE: return Form_FixCodeChunk(body, n);
    case CHUNK_NINE: g_DebugOutputConsole.Output("Nine-slice resource type not handled yet\n"); return true;
    // Only the place of the body is kept, nothing is read yet. The pointer leads into the image
    // and must be dropped before the image is freed, which Form_ClearTables does.
    case CHUNK_TPAG:
        g_FormState.tpagBody = body;
        g_FormState.tpagLength = n;
        return true;
    case CHUNK_LANG: return Language_LoadLANGChunk(body, n);
    // DAFL, HELP, RASP, PSPS and STAT are accepted unread; without their cases they would fail the
    // load as unknown chunks.
    case CHUNK_STRG:
    case CHUNK_VARI:
    case CHUNK_DAFL:
    case CHUNK_EXTN:
    case CHUNK_HELP:
    case CHUNK_RASP:
    case CHUNK_PSPS:
    case CHUNK_STAT: return true;  // STRG, VARI and EXTN: read by the first pass
    case CHUNK_PATH: return Path_Load(body, n, image, g_FormView.size);
    case CHUNK_EMBI: {
        // The result is held back so that the shape names are registered even when the chunk
        // fails.
        const bool ok = EmbeddedImage_LoadChunk(body, n, image, g_FormView.size);
        Particle_RegisterShapeNames();
        return ok;
    }
    case CHUNK_PSEM: return Particle_LoadPSEMChunk(body, n, image, g_FormView.size);
    case CHUNK_ROOM:
        // The version and speed come from g_GameHeader, which the scan has already used by now, so
        // the room loader does not depend on where the header chunk stands in the file.
        return Room_LoadChunk(body, n, image, g_FormView.size, g_GameHeader.formatVersion,
                              static_cast<float>(g_GameHeader.gameSpeed));
    case CHUNK_QFEN: {
        std::vector<uint32_t> list;
        if (!Form_ReadIndexList(body, n, list))
            return false;
        Option_GameSetEndScripts(list.data(), static_cast<int32_t>(list.size()));
        return true;
    }
    case CHUNK_TGIN: return TextureGroup_LoadChunk(body, n, image, g_FormView.size);
    case CHUNK_TMLN: return Timeline_LoadChunk(body, n, image, g_FormView.size);
    case CHUNK_SEQN: return Sequence_LoadSEQNChunk(body, n, image, g_FormView.size);
    case CHUNK_OPTN: return Option_LoadOPTNChunk(body, n, image, g_FormView.size);
    case CHUNK_AUDO: return Audio_LoadAUDOChunk(body, n, image, g_FormView.size);
    case CHUNK_AGRP: return Audio_LoadAGRPChunk(body, n, image, g_FormView.size);
    case CHUNK_SHDR: return Shader_Load(body, n, image, g_FormView.size);
    case CHUNK_UILR: return UILayer_LoadUILRChunk(body, n, image, g_FormView.size);
    case CHUNK_TXTR: return Texture_LoadTXTRChunk(body, n, image);
    case CHUNK_FEDS: return EffectsManager::LoadFEDS(body, n, image, g_FormView.size);
    case CHUNK_TAGS: return TagManager_LoadChunk(body, n, image, g_FormView.size);
    case CHUNK_PSYS: return Particle_LoadPSYSChunk(body, n, image, g_FormView.size);
    case CHUNK_FEAT: return Form_ReadStringList(body, n, g_FormState.features);
    case CHUNK_OBJT:
        return Object_Load(body, n, image, g_FormView.size, g_GameHeader.formatVersion, g_GameHeader.featureFlags);
    case CHUNK_FONT: return Font_Load(body, n, image, g_FormView.size, g_GameHeader.formatVersion);
    case CHUNK_SCPT: return Script_Load(body, n, image, g_FormView.size);
    case CHUNK_SPRT: return Sprite_LoadChunk(body, n, image, g_FormView.size);
    case CHUNK_ACRV: return AnimCurve_LoadACRVChunk(body, n, image, g_FormView.size);
    case CHUNK_GEN7:
    case CHUNK_GENL:
    case CHUNK_DBGI:
    case CHUNK_INST: break;  // not chunks of the game file's loop
    }
    // Reached by the four tags above and by tags the switch does not name.
    char text[5];
    std::memcpy(text, &c.tag, 4);
    text[4] = 0;
    g_DebugOutputConsole.Output("unknown Chunk %s:%d\n", text, static_cast<int32_t>(c.tag));
    return false;
}

}  // namespace

// Must be called before Game_ScanHeader meets a header chunk.
void Runner_SetBuiltinRegistrar(BuiltinRegistrar registrar) { s_builtinRegistrar = registrar; }

// Gives the option loader callbacks into graphics, audio and the window. ResetTables calls this
// ahead of the chunk loop, so they are in place when OPTN is dispatched.
void Runner_InstallOptionAppliers()
{
    OptionChunkAppliers appliers;
    appliers.primitiveOffsets = Graphics_API_SetPrimitiveOffsets;
    appliers.audioThrowOnError = Audio_SetThrowOnError;
    appliers.windowColour = GR_Window_SetColour;
    appliers.drawColour = [](uint32_t colour) { Graphics_API_SetColourWord(colour); };
    Option_SetChunkAppliers(appliers);
}

// Returns the previous hook so that a caller can put it back afterwards. Null restores the real
// process exit in Form_Exit.
RunnerExitHook Runner_SetExitHook(RunnerExitHook hook)
{
    RunnerExitHook old = s_exitHook;
    s_exitHook = hook;
    return old;
}

// With a hook installed this returns to its caller, so code after a call may still run; without
// one the process ends here.
void Form_Exit(int status)
{
    if (s_exitHook) {
        s_exitHook(status);
        return;
    }
    std::fflush(stdout);
    std::exit(status);
}

namespace {

// While the file is read no event runs: reports are worded as load errors
// and name the file.
class LoadErrorContext {
public:
    LoadErrorContext() : m_saved(g_ErrorEventContext)
    {
        // Cleared first, so that no field of an event's context shows up in a load report.
        g_ErrorEventContext = ErrorEventContext{};
        g_ErrorEventContext.eventType = ERROR_CONTEXT_LOAD;
        g_ErrorEventContext.fileName = Runner_GameFileAsGiven();
    }
    // Restoring in the destructor covers the early returns of both passes as well as their normal
    // end.
    ~LoadErrorContext() { g_ErrorEventContext = m_saved; }
    // Not copyable, since a second copy would restore the saved context a second time.
    LoadErrorContext(const LoadErrorContext&) = delete;
    LoadErrorContext& operator=(const LoadErrorContext&) = delete;

private:
    ErrorEventContext m_saved;
};

}  // namespace

// Returns false in all cases, so a reader can report and fail in one statement. The chunk named is
// the one last entered by NextChunk, and details beyond 511 characters are cut off.
bool Form_Malformed(uint64_t offset, const char* what, ...)
{
    char detail[512];
    va_list args;
    va_start(args, what);
    std::vsnprintf(detail, sizeof detail, what, args);
    va_end(args);
    Error_Report("Error on load\nchunk %s at offset %llu: %s\n", g_ChunkContext.tag,
                 static_cast<unsigned long long>(offset), detail);
    return false;
}

bool Game_ScanHeader(uint8_t* image, uint64_t size)
{
    LoadErrorContext loading;
    // Set before the walk, because NextChunk checks its bounds against this view and not against
    // the arguments.
    g_FormView.image = image;
    g_FormView.size = image ? size : 0;
    // The last file's code and string tables are dropped before the first return, so a scan that
    // fails early does not leave them registered.
    g_FormState.codeChunkPresent = false;
    Code_ScriptSetCodeChunkPresent(false);
    Code_SetBytecodeEntries(nullptr, 0);
    VM_SetStringTable(nullptr, 0, nullptr, 0);
    if (!image)
        return false;
    if (!SizeMatches(image, size)) {
        // Stays 0 in the report when the file is too short to hold the size word.
        uint32_t szFORM = 0;
        if (size >= 8)
            std::memcpy(&szFORM, image + 4, 4);
        Error_Report("Error attempting to load wad file with unexpected size %d szFORM %d\n", static_cast<int32_t>(size),
                     static_cast<int32_t>(szFORM));
        return false;
    }
    bool ok = true;
    ChunkStep c{};
    // Starts behind the 8-byte file header. The body lies 8 bytes past its header, so the walk
    // advances even over a chunk of length 0 and must end.
    for (uint64_t at = 8; at < size; at = c.body + c.length) {
        if (!NextChunk(at, &c))
            return false;
        if (c.length == 0)
            continue;
        const uint8_t* body = image + c.body;
        switch (c.tag) {
        case CHUNK_STRG:
            g_OutputConsole.Output("ID_STRG\n");
            // The reader stands left of &&, so it still runs after an earlier chunk has failed;
            // the other way round it would be skipped.
            ok = Form_ReadStrings(body, c.length) && ok;
            break;
        case CHUNK_CODE:
            g_OutputConsole.Output("Code_Load()\n");
            // Set before the entries are read, so the chunk counts as present even when its
            // entries turn out to be malformed.
            g_FormState.codeChunkPresent = true;
            Code_ScriptSetCodeChunkPresent(true);
            ok = Form_ReadCodeEntries(body, c.length) && ok;
            break;
        case CHUNK_VARI:
            g_OutputConsole.Output("VARI_Load()\n");
            ok = Variable_LoadVARIChunk(body, c.length, image) && ok;
            break;
        case CHUNK_GEN7:
        case CHUNK_GEN8:
        case CHUNK_GENL:
            g_OutputConsole.Output("Get Header Information\n");
            // A header that cannot be read skips the caption and the built-ins, but the walk goes
            // on to the remaining chunks.
            if (!Form_ReadHeaderFields(body, c.length, false)) {
                ok = false;
                break;
            }
            Code_VariableSetOlderDataFormat(!g_FormatVersion15);
            // The display name is the window caption; the window, made
            // later, takes it from here.
            GR_Window_SetCaption(g_GameHeader.displayName && g_GameHeader.displayName[0] ? g_GameHeader.displayName
                                                                                         : "Made with Quillforge");
            g_OutputConsole.Output("InitQFLFunctions\n");
            // A game names built-ins by their index: without the master the
            // table would stay empty, so the load fails here instead.
            if (!s_builtinRegistrar) {
                Error_Report("Error on load\nno registrar of the built-in functions is installed\n");
                ok = false;
                break;
            }
            // A second scan in the same run (a test, the fuzz target) keeps
            // the registered table: the master registers once.
            s_builtinRegistrar();
            break;
        case CHUNK_EXTN:
            // Libraries are loaded only after their extension chunk was read in full.
            if (Extension_Load(body, c.length, image, size))
                Extension_LoadDLLs();
            else
                ok = false;
            break;
        default: break;
        }
    }
    return ok;
}

// The second pass, which expects Game_ScanHeader to have run on the same image. A failing loader
// makes the result false without stopping the walk.
bool Game_ProcessChunks(uint8_t* image, uint64_t size)
{
    LoadErrorContext loading;
    g_OutputConsole.Output("initialise everything! %p, %u\n", static_cast<void*>(image), static_cast<uint32_t>(size));
    g_FormView.image = image;
    g_FormView.size = image ? size : 0;
    // Every chunk's data lies in the image: textures made from it must not
    // free it.
    WAD_SetImage(image, g_FormView.size);
    ResetTables();
    Form_ClearTables();
    CompiledLinkRecord* link = g_pCompiledLink;
    // Has to come before MakeGlobalObject, which takes the slot count from the values set here.
    if (link)
        PrepareCompiledVariables(link);
    MakeGlobalObject();

    bool result = image != nullptr;
    // A size mismatch skips the loop without a report and without changing the result; the scan is
    // where it is reported and returned as false.
    if (image && SizeMatches(image, size)) {
        ChunkStep c{};
        for (uint64_t at = 8; at < size; at = c.body + c.length) {
            // A bad header or length ends the walk, since the place of the next chunk can no
            // longer be worked out.
            if (!NextChunk(at, &c)) {
                result = false;
                break;
            }
            // The size is shown in units of 1048576 bytes: 1572864 prints as 1.50MB.
            g_OutputConsole.Output("Process Chunk: %s   %u  (%4.2fMB)\n", g_ChunkContext.tag, c.length,
                                   static_cast<double>(c.length) / 1048576.0);
            if (c.length == 0)
                continue;
            if (!Dispatch(c, image))
                result = false;
        }
    }
    // Checked after the loop, when the chunks have been dispatched, and skipped once something has
    // failed.
    if (image && result && !Form_VerifyCode())
        result = false;
    if (image) {
        // These steps also run after a failed chunk; only a null image skips them.
        EmbeddedImage_FindFallbackTexture();
        Font_InitSDFShaders();
        if (link && !Form_BindNames(link))
            result = false;
    }
    // New objects start in generation 0 again, undoing what MakeGlobalObject set for the load.
    GC_SetNewObjectGeneration(0);
    return result;
}

// Runs only the second pass, so g_GameDataImage must be filled and scanned beforehand.
bool LoadGameData()
{
    g_OutputConsole.Output("LoadGameData()\n");
    return Game_ProcessChunks(g_GameDataImage.data, g_GameDataImage.size);
}

// Works on its own copy, so the caller may release bytes afterwards. With keep the copy becomes
// g_GameDataImage even if the load failed; otherwise it is freed here and the result tells only
// whether the file loads.
bool Runner_GameLoadFromMemory(const uint8_t* bytes, size_t size, bool keep)
{
    // One byte more than the data, set to zero below, so that text running up to the end of the
    // image is still terminated.
    auto* image = static_cast<uint8_t*>(MemoryManager_Alloc(size + 1, __FILE__, __LINE__, false));
    if (!image)
        return false;
    if (size)
        std::memcpy(image, bytes, size);
    image[size] = 0;
    bool ok = Game_ScanHeader(image, size);
    // The second pass runs even when the scan failed, as the call stands left of &&.
    ok = Game_ProcessChunks(image, size) && ok;
    if (keep) {
        // An image marked fromLink was not allocated here and must not go to the memory manager.
        // The old image is freed only now, after the new one has been loaded.
        if (g_GameDataImage.data && !g_GameDataImage.fromLink)
            MemoryManager_Free(g_GameDataImage.data);
        g_GameDataImage = {image, size, false};
    } else {
        // Nothing read may keep pointing into the image.
        qf::uilayer::KeptUILRChunk = {};
        Form_ClearTables();
        // Form_ClearTables leaves the string table alone, so it has to be dropped separately here.
        g_FormState.stringCount = 0;
        g_FormState.stringTable = nullptr;
        Code_SetBytecodeEntries(nullptr, 0);
        VM_SetStringTable(nullptr, 0, nullptr, 0);
        // An empty header replaces the one whose texts, such as the display name, were read from
        // this image.
        Option_SetGameHeader(GameHeader{});
        IO_SetProjectName(nullptr);
        Code_ScriptClear();
        Texture_FreeAll();
        GR_Surface_ClearTable();
        Shader_FreeAll();
        g_FormView = {};
        // Last of all, once the tables above have let go of the image.
        MemoryManager_Free(image);
    }
    return ok;
}

// ---- Tables ----

int32_t Runner_GameStringCount() { return g_FormState.stringCount; }

// Null for an index out of range, a missing table or an entry that leads outside the image. The
// text returned lies in the image and is valid only as long as that is.
const char* Runner_GameGetString(int32_t index)
{
    if (index < 0 || index >= g_FormState.stringCount || !g_FormState.stringTable)
        return nullptr;
    uint32_t offset;
    // Copied byte by byte because a table entry need not be aligned in the file.
    std::memcpy(&offset, g_FormState.stringTable + 4 * static_cast<size_t>(index), 4);
    // The table entry points at the length word; the text follows it.
    const char* text = nullptr;
    // 0xfffffffb is the largest offset to which 4 can be added in 32 bits, giving 0xffffffff;
    // 0xfffffffc would wrap to 0 and pass for the start of the file.
    if (offset == 0 || offset > 0xfffffffbu || !g_FormView.String(offset + 4, &text))
        return nullptr;
    return text;
}

int32_t Runner_GameRoomOrderCount() { return static_cast<int32_t>(g_FormState.roomOrder.size()); }
// Points into the vector, so it holds only until the next load clears or refills the table.
const int32_t* Runner_GameRoomOrder() { return g_FormState.roomOrder.data(); }
int32_t Runner_GameFeatureCount() { return static_cast<int32_t>(g_FormState.features.size()); }

const char* Runner_GameGetFeature(int32_t index)
{
    return index >= 0 && index < Runner_GameFeatureCount() ? g_FormState.features[static_cast<size_t>(index)] : nullptr;
}

int32_t Runner_GameTexturePageCount() { return static_cast<int32_t>(g_FormState.texturePageIds.size()); }
const int32_t* Runner_GameTexturePageIds() { return g_FormState.texturePageIds.data(); }
// The count from VARI, unless PrepareCompiledVariables replaced it with the link record's.
int32_t Runner_GameVariInstanceCount() { return g_FormState.variInstanceCount; }
int32_t Runner_GameVariLocalCount() { return g_FormState.variLocalCount; }

// Called before the chunk loop, so nothing from an earlier file remains, and again before an
// unkept image is freed.
void Form_ClearTables()
{
    // The first pass's STRG and VARI counts stay for the chunk loop.
    g_FormState.tpagBody = nullptr;
    g_FormState.tpagLength = 0;
    g_FormState.roomOrder.clear();
    g_FormState.globalInit.clear();
    Option_GameSetEndScripts(nullptr, 0);
    g_FormState.features.clear();
    g_FormState.texturePageIds.clear();
    g_FormState.currentLanguage = -1;
    g_FormState.languageCount = 0;
    g_FormState.languageEntries = 0;
    g_FormState.languageKeys.clear();
    g_FormState.languageTexts.clear();
    // Both point into the image: a file without the chunks must not find
    // the last file's entries.
    EmbeddedImage_Clear();
    TextureGroup_FreeAll();
}
