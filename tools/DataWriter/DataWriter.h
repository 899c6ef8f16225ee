// Writes a FORM container chunk by chunk. Strings are interned in one table
// and referenced by u32 offsets that are patched when the file is finished,
// so chunks may name strings before the STRG chunk is written (or without
// writing one by hand: Finish appends it when missing).
//
// Layout written: "FORM", u32 size of the rest, then chunks {tag, u32 body
// length, body}. A string is stored in STRG's data as {u32 length, bytes,
// NUL}; references point at the first byte of the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/UILayer_Records.h"

class DataWriter {
public:
    using UILRLayerProps = qf::uilayer::UILRLayerProps;
    using UILRPanelProps = qf::uilayer::UILRPanelProps;
    using UILRInstance = qf::uilayer::UILRInstance;
    using UILRGraphic = qf::uilayer::UILRGraphic;
    using UILRText = qf::uilayer::UILRText;

    DataWriter();

    // Chunks do not nest. EndChunk writes the body length.
    void BeginChunk(const char* tag);
    void EndChunk();

    void U8(uint8_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Bytes(const void* data, size_t size);
    // A u32 reference to a string of the table (interned once).
    void StringRef(const std::string& text);
    // A u32 placeholder; its position for Patch.
    size_t Placeholder();
    void Patch(size_t at, uint32_t value);
    // A string reference into a placeholder written before.
    void PatchString(size_t at, const std::string& text);
    uint32_t Peek(size_t at) const;
    void Zeros(size_t count) { m_data.insert(m_data.end(), count, 0); }
    // Zero bytes up to the next file offset that is a whole word (bytecode
    // is read in words; a chunk after byte data can start at any offset).
    void AlignWord() { Zeros((4 - m_data.size() % 4) % 4); }
    // Offset from the start of the file of the next byte written.
    uint32_t Position() const { return static_cast<uint32_t>(m_data.size()); }

    // The STRG chunk of every string interned so far (and later ones are
    // refused: the table is closed).
    void WriteStrings();
    // Appends STRG when not written, resolves string references and sets the
    // container size.
    std::vector<uint8_t> Finish();

    // Common chunks.
    struct ScriptRecord {
        std::string name;   // empty: no name (offset 0)
        uint32_t code = 0;  // code index, or a text offset in a game without code
        bool missing = false;  // offset 0 in the table
    };
    void WriteSCPT(const std::vector<ScriptRecord>& scripts);
    // GLOB and the other lists of u32 code indices.
    void WriteIndexList(const char* tag, const std::vector<uint32_t>& indices);
    // FEAT and the other lists of u32 string offsets.
    void WriteStringList(const char* tag, const std::vector<std::string>& texts);

    // GEN8 in the layout of its format version: the room order count sits at
    // 0x2C (below 8), 0x64 (8, 9), 0x68, 0x70, 0x78, 0x7C (10 to 13) or 0x80;
    // from 14 five unused u64 and the f32 game speed follow the room indices.
    struct Header {
        uint8_t debugOff = 0;
        uint8_t version = 15;
        std::string fileName = "game";
        std::string configName;  // empty: offset 0
        uint32_t firstInstanceId = 100000;
        uint32_t secondIdCounter = 10000000;
        uint32_t gameId[5] = {1234, 0, 0, 0, 0};
        std::string projectName = "Project";
        uint32_t windowWidth = 640;
        uint32_t windowHeight = 480;
        uint32_t optionFlags = 0;
        std::string displayName = "Display";
        uint64_t featureFlags = 0;
        std::vector<uint32_t> roomOrder;
        float gameSpeed = 60.0f;
    };
    void WriteGEN8(const Header& header);

    // OPTN, new layout: marker -1, version 2, the u64 flags, the window
    // colour at 0x14 and the constants {name, value} at 0x40.
    struct Options {
        int32_t marker = -1;
        uint32_t version = 2;
        uint64_t flags = 0;
        uint32_t windowColour = 0xffffff;
        std::vector<std::pair<std::string, std::string>> constants;
    };
    void WriteOPTN(const Options& options);

    // CODE: count, entry offsets, entries {name, u32 bytecode length,
    // bytecode}. Returns the file offset of each entry's bytecode, at which
    // FUNC and VARI references point.
    std::vector<uint32_t> WriteCODE(const std::vector<std::pair<std::string, std::vector<uint32_t>>>& entries);

    // FUNC and VARI with their reference chains: each reference is the file
    // offset of an instruction word already written; the words the loader
    // patches are set to the distance to the next reference. The newer
    // layout (format version 15 on) patches the word at the reference
    // (FUNC) and keeps a 28-bit distance (VARI); the older one patches the
    // word after it and keeps 29 bits.
    struct FunctionRecord {
        std::string name;
        std::vector<uint32_t> references;
    };
    void WriteFUNC(const std::vector<FunctionRecord>& functions, bool newLayout = true);
    struct VariableRecord {
        std::string name;
        int32_t kind = -1;
        int32_t id = -1;
        std::vector<uint32_t> references;
        bool cyclic = false;  // the last reference leads back to the first
    };
    void WriteVARI(const std::vector<VariableRecord>& variables, uint32_t instanceCount, uint32_t localCount,
                   bool newLayout = true);
    // A FUNC record as raw words (damaged files): {name, R, first reference}.
    struct RawFunctionRecord {
        std::string name;
        uint32_t count;
        uint32_t first;
    };
    void WriteFUNCRaw(const std::vector<RawFunctionRecord>& functions, bool newLayout = true);

    // TXTR: count, entry offsets, 0x1C-byte entries {flags, value04, data
    // size, width, height, value14, data offset}, then the data.
    struct TexturePage {
        uint32_t flags = 0;
        uint32_t value04 = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t value14 = 0;
        std::vector<uint8_t> data;  // empty: offset 0
    };
    void WriteTXTR(const std::vector<TexturePage>& pages);
    // TPAG: count, entry offsets, 0x18-byte entries with the i16 page
    // number at 0x14. Returns each entry's file offset.
    std::vector<uint32_t> WriteTPAG(const std::vector<int16_t>& pages);
    // TPAG with full entries: the region on the page, its place in the untrimmed
    // image and the page number, eleven i16 in this order.
    struct PageEntry {
        int16_t x = 0, y = 0, sourceWidth = 0, sourceHeight = 0;
        int16_t xOffset = 0, yOffset = 0, cropWidth = 0, cropHeight = 0;
        int16_t untrimmedWidth = 0, untrimmedHeight = 0;
        int16_t page = 0;
    };
    std::vector<uint32_t> WritePageEntries(const std::vector<PageEntry>& entries);

    // TGIN: version, count, entry offsets, 32-byte entries {name,
    // directory, extension, kind, page list, sprite list, font list, tile
    // set list}; a list is {u32 count, i32 values}. The fault damages the
    // first entry.
    struct TextureGroupEntry {
        std::string name, directory, extension;
        int32_t kind = 0;
        std::vector<int32_t> pages, sprites, fonts, tilesets;
    };
    enum class GroupFault { None, EntryPastEnd, ListPastEnd, StringOutside, CountPastChunk };
    void WriteTGIN(const std::vector<TextureGroupEntry>& groups, uint32_t version = 1,
                   GroupFault fault = GroupFault::None);
    // SPRT: count, entry offsets (0: empty slot), entries {name, width,
    // height, box left, right, bottom, top, transparent, smooth, preload,
    // box mode, mask kind, x and y origin, frame count or -1}, then the
    // classic frame list (a 0 count followed by the real one when
    // zeroCount) or the extended header {version, kind, speed, speed type,
    // [sequence offset], [nine-slice offset]} with the frame count and
    // list; then mask count and masks. Nine-slice blocks (ten words) follow
    // their entry. frames are file offsets of page entries (WriteTPAG).
    struct SpriteEntry {
        bool empty = false;
        std::string name;
        int32_t width = 1, height = 1;
        int32_t left = 0, right = 0, bottom = 0, top = 0;
        int32_t transparent = 1, smooth = 0, preload = 1, bboxMode = 0, maskKind = 1;
        int32_t xOrigin = 0, yOrigin = 0;
        bool zeroCount = false;
        bool extended = false;
        uint32_t version = 3;
        int32_t kind = 0;
        float speed = 30.0f;
        int32_t speedType = 0;
        uint32_t sequence = 0;  // file offset, 0 none
        // Writes a sequence block after the entry (a word, then a record
        // whose header has this origin and no keyframes or tracks) and
        // points the entry at it, instead of `sequence`.
        bool sequenceRecord = false;
        int32_t sequenceX = 0, sequenceY = 0;
        bool nineSlice = false;
        std::array<int32_t, 10> slice{};  // left, top, right, bottom, enabled, five modes
        std::vector<uint32_t> frames;
        std::vector<std::vector<uint8_t>> masks;
        // Kind 2 (extended): the skeleton block after the page list, in
        // place of masks: version, 0, JSON length, atlas length; version
        // <= 1: page width, height, 0; versions 2 and 3: the page count; the
        // scrambled JSON and atlas texts; version <= 1: a texture page entry
        // (22 bytes at the next even offset, skeletonPage in its page field); else one (width,
        // height) pair per page. skeletonLengthPastEnd makes the JSON length
        // run past the file.
        uint32_t skeletonVersion = 2;
        std::string skeletonJson, skeletonAtlas;
        std::vector<int32_t> skeletonSizes;  // width, height per page
        int32_t skeletonPage = 0;
        bool skeletonLengthPastEnd = false;
    };
    enum class SpriteFault {
        None, EntryPastEnd, FramePastEnd, OddFrame, MasksPastEnd, NineSlicePastEnd, SequencePastEnd,
        CountPastChunk, BadFrameCount, StringOutside
    };
    // The fault damages the first non-empty entry.
    void WriteSPRT(const std::vector<SpriteEntry>& sprites, SpriteFault fault = SpriteFault::None);
    // EMBI: version, count, {name, file offset of a texture page entry}.
    struct EmbeddedImageEntry {
        std::string name;
        uint32_t entry = 0;
    };
    enum class EmbeddedFault { None, EntryPastEnd, OddEntry, StringOutside, CountPastChunk };
    void WriteEMBI(const std::vector<EmbeddedImageEntry>& images, uint32_t version = 1,
                   EmbeddedFault fault = EmbeddedFault::None);

    // BGND: count, record offsets (0: empty slot), records {name,
    // transparent, smooth, preload, page-entry offset, version; from
    // version 2: tile width, height, horizontal and vertical separator,
    // border x and y, columns, frames per tile, tile count, sprite, i64
    // frame length in microseconds, the frame table}. frames holds tile
    // count x frames per tile words. The fault damages the first record.
    struct TilesetEntry {
        bool empty = false;
        std::string name;
        bool noName = false;  // name offset 0
        uint32_t transparent = 0, smooth = 0, preload = 0;
        uint32_t entry = 0;  // file offset of a page entry, 0 none
        int32_t version = 2;
        uint32_t tileWidth = 0, tileHeight = 0, separatorX = 0, separatorY = 0, borderX = 0, borderY = 0;
        uint32_t columns = 0, framesPerTile = 0, tileCount = 0;
        int32_t sprite = -1;
        int64_t frameLength = 0;
        std::vector<uint32_t> frames;
    };
    enum class TilesetFault { None, CountPastChunk, RecordPastEnd, OddRecord, StringOutside, EntryPastEnd, OddEntry,
                              FramesPastEnd, HugeField };
    void WriteBGND(const std::vector<TilesetEntry>& tilesets, TilesetFault fault = TilesetFault::None);

    // SHDR: count, entry offsets (0: empty slot), entries {name, kind (bit
    // 31 with the extended part), six words 0, vertex blob or error text,
    // pixel blob or error text, A, A attribute names, [version, four
    // (offset, size) pairs]}. A blob: 13 header words, the descriptor
    // tables, their names and the GLSL code, offsets from the blob's start.
    struct ShaderBlob {
        struct Buffer {
            std::string name;
            uint32_t slot = 0, size = 16;
        };
        struct Uniform {
            std::string name;
            uint32_t buffer = 0, offset = 0, size = 16, kind = 1, columns = 4, rows = 1, elements = 0;
        };
        struct Sampler {
            std::string name;
            uint32_t slot = 0;
        };
        struct Input {
            std::string semantic;
            uint32_t index = 0;
        };
        std::vector<Buffer> buffers;
        std::vector<Uniform> uniforms;
        std::vector<Sampler> samplers;
        std::vector<Sampler> textures;
        std::vector<Input> inputs;
        std::string code;
    };
    struct ShaderEntry {
        std::string name;
        bool missing = false;  // offset 0 in the table
        uint32_t kind = 2;
        ShaderBlob vertex, pixel;
        // Set: the stage is this text (a compile error) instead of a blob.
        std::string vertexError, pixelError;
        bool noVertex = false, noPixel = false;  // offset 0
        std::vector<std::string> attributes;
        bool extended = false;
        int32_t version = 1;
        uint32_t blobOverride = 0;  // damaged files: the vertex blob's code-size word
    };
    // Returns each entry's file offset (0 for missing ones).
    std::vector<uint32_t> WriteSHDR(const std::vector<ShaderEntry>& shaders);

    // FEDS: u32 0, count, offsets of {name, JSON definition} records; a
    // text left out is offset 0.
    struct EffectTypeEntry {
        std::string name;
        std::string definition;
        bool noName = false, noDefinition = false;
    };
    void WriteFEDS(const std::vector<EffectTypeEntry>& types);

    // LANG: u32 0, languages L, entries E, E keys, then per language {name,
    // region, E texts}.
    struct Language {
        std::string name;
        std::string region;
        std::vector<std::string> texts;
    };
    void WriteLANG(const std::vector<std::string>& keys, const std::vector<Language>& languages);

    // EXTN: count, package offsets; a package {origin, name, version,
    // fourth text, file list, option list}; a list {count, offsets}; a file
    // {name, finalisation, initialisation, kind, count, function offsets};
    // a function {name, id, call kind, return type, external name, count,
    // argument types}; an option {name, base64 value, kind}. A missing
    // record has offset 0.
    struct ExtensionFunction {
        std::string name;
        int32_t id = 0;
        int32_t callKind = 12;
        int32_t returnType = 2;
        std::string externalName;
        std::vector<int32_t> argTypes;
        bool missing = false;
    };
    struct ExtensionFile {
        std::string fileName;
        std::string finalName;
        std::string initName;
        int32_t kind = 1;
        std::vector<ExtensionFunction> functions;
        bool missing = false;
    };
    struct ExtensionOption {
        std::string name;
        std::string value;  // written as base64
        int32_t kind = 2;
        bool missing = false;
    };
    struct ExtensionPackage {
        std::string origin;
        std::string name;
        std::string version;
        std::string fourth;
        std::vector<ExtensionFile> files;
        std::vector<ExtensionOption> options;
        bool missing = false;
    };
    void WriteEXTN(const std::vector<ExtensionPackage>& packages);
    // Packages with only a name.
    void WriteEXTN(const std::vector<std::string>& names);

    // OBJT: count, entry offsets, entries {name, sprite, visible, managed,
    // solid, depth, persistent, parent, mask}, from format version 6 the
    // physics block (friction, awake and kinematic from 9) with its V
    // vertices, then the event block: T list offsets; a list: M event
    // offsets; an event: subtype, action count, action offsets; an action
    // record holds the code index at byte 32.
    struct ObjectEvent {
        int32_t subtype = 0;
        int32_t codeIndex = -1;
        bool hasAction = true;     // false: first action offset 0
        uint32_t actionCount = 1;  // written as is; one record either way
    };
    struct ObjectEventList {
        std::vector<ObjectEvent> events;
        int64_t countOverride = -1;  // damaged files: M written instead of the size
    };
    struct ObjectEntry {
        std::string name;      // empty: offset 0
        bool missing = false;  // offset 0 in the table
        int64_t offsetOverride = -1;  // damaged files: the table's word
        uint32_t sprite = 0xFFFFFFFFu;
        uint32_t visible = 1;
        uint32_t managed = 0;
        uint32_t solid = 0;
        int32_t depth = 0;
        uint32_t persistent = 0;
        int32_t parent = -1;
        int32_t mask = -1;
        uint32_t physics = 0;
        uint32_t sensor = 0;
        uint32_t shape = 1;
        float density = 0.5f;
        float restitution = 0.1f;
        uint32_t group = 0;
        float linearDamping = 0.1f;
        float angularDamping = 0.1f;
        float friction = 0.2f;
        uint32_t awake = 1;
        uint32_t kinematic = 0;
        std::vector<std::pair<float, float>> vertices;
        int64_t vertexCountOverride = -1;  // damaged files: V written instead of the size
        std::vector<ObjectEventList> events;  // by event type
    };
    // Returns each entry's file offset (0 for missing ones).
    std::vector<uint32_t> WriteOBJT(const std::vector<ObjectEntry>& objects, uint8_t formatVersion);

    // PATH: count, record offsets (0: empty slot), records {name, kind,
    // closed, precision, P, P points of x, y, speed}.
    struct PathEntry {
        std::string name;      // empty: offset 0
        bool missing = false;  // offset 0 in the table
        int64_t offsetOverride = -1;      // damaged files: the table's word
        int64_t nameOverride = -1;        // damaged files: the name's word
        int64_t pointCountOverride = -1;  // damaged files: P written instead of the size
        int32_t kind = 0;
        uint32_t closed = 0;
        int32_t precision = 4;
        std::vector<std::array<float, 3>> points;
    };
    // Returns each record's file offset (0 for missing ones).
    std::vector<uint32_t> WritePATH(const std::vector<PathEntry>& paths);

    // UILR: count, offsets of top-level node records (0: empty slot); node
    // records {type, properties offset, child count, child offsets}, the
    // properties record after its node, each child after that. Records are
    // the reader's own layouts; name and text fields are written from the
    // strings here (empty: 0) unless an override gives the raw word.
    struct UILRNode {
        uint32_t type = 0;  // 0 layer, 1 panel, 3..6 elements; others: {type, 0, 0}
        bool missing = false;             // 0 in the parent's table
        int64_t offsetOverride = -1;      // damaged files: the table's word
        int32_t pointsBackTo = -1;        // damaged files: the word names the ancestor this many levels up
        int64_t propsOverride = -1;       // damaged files: the properties offset
        int64_t childCountOverride = -1;  // damaged files: the child count
        int64_t nameOverride = -1, textOverride = -1;
        std::string name, text;
        UILRLayerProps layer{};
        UILRPanelProps panel{};
        UILRInstance instance{};
        UILRGraphic graphic{};  // sequences and sprites
        UILRText textRecord{};
        std::vector<UILRNode> children;
    };
    // Returns each top-level record's file offset (0 for missing ones).
    std::vector<uint32_t> WriteUILR(const std::vector<UILRNode>& layers);

private:
    uint32_t WriteUILRNode(const UILRNode& node, std::vector<uint32_t>& path);

public:

    // PSEM: version word, count, entry offsets (0: empty), 236-byte entries
    // {name, enabled, mode, number, relative, delay min/max/unit, interval
    // min/max/unit, distribution, region shape, centre x/y, width, height,
    // unused, the particle type's fields}. PSYS: the same head, entries
    // {name, x origin, y origin, draw order, global space, n, n PSEM
    // positions}.
    struct ParticleEmitterEntry {
        bool missing = false;  // offset 0 in the table
        std::string name;      // empty: offset 0
        int32_t enabled = 1, mode = 0;
        float number = 1.0f;
        int32_t relative = 0;
        float delayMin = 0, delayMax = 0;
        int32_t delayUnit = 1;
        float intervalMin = 0, intervalMax = 0;
        int32_t intervalUnit = 1;
        int32_t distribution = 0, regionShape = 0;
        float centreX = 0, centreY = 0, width = 0, height = 0;
        int32_t sprite = -1, shape = 0;
        float frame = 0;
        int32_t animate = 1, stretch = 0, randomFrame = 0;
        uint32_t colours[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        int32_t additive = 0;
        float lifeMin = 100, lifeMax = 100;
        float xScale = 1, yScale = 1;
        float sizeXMin = 1, sizeXMax = 1, sizeYMin = 1, sizeYMax = 1;
        float sizeXIncrement = 0, sizeYIncrement = 0, sizeXWiggle = 0, sizeYWiggle = 0;
        float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
        float gravityAmount = 0, gravityDirection = 270;
        float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
        float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
        int32_t orientationRelative = 0;
        int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
    };
    struct ParticleSystemEntry {
        bool missing = false;
        std::string name;
        int32_t xOrigin = 0, yOrigin = 0, drawOrder = 0, globalSpace = 0;
        std::vector<int32_t> emitters;
        int64_t emitterCountOverride = -1;  // damaged files: n written instead
    };
    // Each returns the entries' file offsets (0 for missing ones).
    std::vector<uint32_t> WritePSEM(const std::vector<ParticleEmitterEntry>& emitters);
    std::vector<uint32_t> WritePSYS(const std::vector<ParticleSystemEntry>& systems);

    // TMLN: count, record offsets (0: empty slot), records {name, n, n
    // moments {time, event offset}}; an event record {subtype (the time),
    // action count 1, action offset} with its 36-byte action record holding
    // the code index at byte 32.
    struct TimelineMoment {
        int32_t time = 0;
        int32_t codeIndex = -1;
        int64_t eventOverride = -1;  // damaged files: the event offset's word
    };
    struct TimelineEntry {
        std::string name;      // empty: offset 0
        bool missing = false;  // offset 0 in the table
        int64_t offsetOverride = -1;       // damaged files: the table's word
        int64_t momentCountOverride = -1;  // damaged files: n written instead of the size
        std::vector<TimelineMoment> moments;
    };
    // Returns each record's file offset (0 for missing ones).
    std::vector<uint32_t> WriteTMLN(const std::vector<TimelineEntry>& timelines);

    // ACRV: a word not read, n, n curve offsets (0: an empty slot); a curve
    // {name, word 0, c, c channels}; a channel {name, type, iterations, p,
    // p points of six floats}, channels back to back.
    struct CurvePointEntry {
        float posx = 0, value = 0, inX = 0, inY = 0, outX = 0, outY = 0;
    };
    struct CurveChannelEntry {
        std::string name;  // empty: offset 0
        int32_t type = 0;
        int32_t iterations = 16;
        std::vector<CurvePointEntry> points;
    };
    struct CurveEntry {
        std::string name;      // empty: offset 0
        bool missing = false;  // offset 0 in the table
        std::vector<CurveChannelEntry> channels;
    };
    // Returns each record's file offset (0 for missing ones).
    std::vector<uint32_t> WriteACRV(const std::vector<CurveEntry>& curves);

    // A sequence record: header {name, loop mode, speed, speed type,
    // length, x and y origin (int32), volume, width, height}; message
    // keyframes {k, k x {frame, length, stretch, disabled, c, c x {channel,
    // n, n text offsets}}}; tracks {t, then `trackBytes` as given: the track
    // records are written by their own writer}; bindings {b, b x {event id,
    // function name}}; moment keyframes {m, m x {frame, length, stretch,
    // disabled, c, c x {channel, 1, function name}}}. An empty text is
    // offset 0.
    struct SequenceKeyframeEntry {
        float frame = 0.0f, length = 0.0f;
        int32_t stretch = 0, disabled = 0;
        // Message channels: {channel, texts}; moment channels: {channel,
        // {function name}} (an empty list writes count 0 and no name).
        std::vector<std::pair<int32_t, std::vector<std::string>>> channels;
    };
    // A track record: {type name, name, built-in kind, traits, creation
    // flag, T, R, S}, T tags {kind, [target id for kind 0]}, R resources
    // {type name, [embedded curve for "QFAnimCurve"]}, S sub-track records,
    // then, but for groups and clip masks, the keyframe section:
    // [interpolation for real, colour and audio-effect tracks], K, K
    // keyframes {frame, length, stretch, disabled, C, C channel records}.
    // A channel record is {channel, words}; string and text records write
    // `text` as their first word, and real, colour and audio-effect records
    // append `curve` when it has channels (an embedded curve: {word 0, m,
    // m channels as in ACRV}).
    struct SequenceTrackKeyEntry {
        int32_t channel = 0;
        std::vector<uint32_t> words = {};  // after the channel number (and the text)
        std::string text = {};           // empty: offset 0
        CurveEntry curve = {};
    };
    struct SequenceTrackKeyframeEntry {
        float frame = 0.0f, length = 1.0f;
        int32_t stretch = 0, disabled = 0;
        std::vector<SequenceTrackKeyEntry> channels = {};
    };
    struct SequenceTrackEntry {
        std::string typeName = {};  // with its two-character prefix; empty: offset 0
        std::string name = {};
        int32_t subType = 0, traits = 0, creation = 0;
        std::vector<std::pair<int32_t, int32_t>> tags = {};               // {kind, target id}
        std::vector<std::pair<std::string, CurveEntry>> resources = {};  // {type name, curve}
        std::vector<SequenceTrackEntry> subTracks = {};
        int32_t interpolation = 0;
        std::vector<SequenceTrackKeyframeEntry> keyframes = {};
    };
    void WriteSequenceTrack(const SequenceTrackEntry& track);
    // {word 0, m, m channels}: the ACRV curve record without its name.
    void WriteEmbeddedCurve(const CurveEntry& curve);
    struct SequenceRecordEntry {
        std::string name;
        bool missing = false;  // offset 0 in the SEQN table
        int32_t loopMode = 0;
        float speed = 30.0f;
        int32_t speedType = 0;
        float length = 60.0f;
        int32_t xOrigin = 0, yOrigin = 0;
        float volume = 1.0f, width = 0.0f, height = 0.0f;
        std::vector<SequenceKeyframeEntry> messages;
        std::vector<SequenceTrackEntry> tracks;
        // Damaged files: with no `tracks`, this count and these bytes.
        int32_t trackCount = 0;
        std::vector<uint8_t> trackBytes;
        std::vector<std::pair<int32_t, std::string>> bindings;
        std::vector<SequenceKeyframeEntry> moments;
    };
    // Writes the record at the current position; its file offset.
    uint32_t WriteSequenceRecord(const SequenceRecordEntry& sequence);
    // SEQN: a word not read, n, n record offsets (0: an empty slot), then
    // the records. Returns each record's file offset (0 for missing ones).
    std::vector<uint32_t> WriteSEQN(const std::vector<SequenceRecordEntry>& sequences);

    // TAGS: version, T tag string offsets, A asset record offsets; a record
    // {key (kind << 24 | index), n, n tag string offsets}. Tags are interned
    // strings, so a record's offsets equal the list's.
    struct TagAsset {
        int32_t index = 0;
        int32_t kind = 0;
        std::vector<std::string> tags;
        int64_t tagCountOverride = -1;  // damaged files: n written instead of the size
    };
    struct TagsChunk {
        uint32_t version = 1;
        std::vector<std::string> tags;
        std::vector<TagAsset> assets;
        std::vector<uint8_t> rawBody;  // version other than 1: the body after the version word
    };
    void WriteTAGS(const TagsChunk& chunk);

    // ROOM: count, entry offsets (0: empty slot), entries of 100 bytes with
    // their lists (a count and item offsets): views (56 bytes), instances
    // (48), layers (48 + 12 per effect property, then the type's data),
    // creation order (a count and ids), sequences. Entry versions 1 to 4
    // (bits 16-31 of the flags word).
    struct RoomView {
        int32_t visible = 0, x = 0, y = 0, width = 640, height = 480;
        int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
        int32_t hBorder = 32, vBorder = 32, hSpeed = -1, vSpeed = -1, object = -1;
    };
    struct RoomInstance {
        int32_t x = 0, y = 0, object = 0, id = 0, creationCode = -1;
        float xscale = 1.0f, yscale = 1.0f, imageSpeed = 1.0f;
        int32_t imageIndex = 0;
        uint32_t colour = 0xFFFFFFFFu;
        float angle = 0.0f;
        int32_t preCreateCode = -1;
    };
    struct RoomEffectProperty {
        int32_t kind = 0;  // 0 number, 1 colour, 2 texture
        std::string name;
        std::string value;  // empty: offset 0
    };
    // An asset record: its name (not for old tiles) and the words after it;
    // a text record's text goes at its offset 40 (word 9 after the name).
    struct RoomAsset {
        std::string name;
        std::vector<uint32_t> words;
        std::string text;
    };
    struct RoomLayer {
        std::string name;
        int32_t id = 0;
        int32_t type = 2;  // 1 background, 2 instances, 3 assets, 4 tilemap, 5 none, 6 effect
        int32_t depth = 0;
        float x = 0.0f, y = 0.0f, hSpeed = 0.0f, vSpeed = 0.0f;
        int32_t visible = 1;
        int32_t effectEnabled = 1;
        std::string effectType;  // empty: none
        std::vector<RoomEffectProperty> properties;
        std::array<uint32_t, 10> background{};
        std::vector<int32_t> instanceIds;
        // Old tiles, sprites, sequences, particle systems, texts.
        std::array<std::vector<RoomAsset>, 5> assets;
        int32_t tileSet = -1, tilesWide = 0, tilesHigh = 0;
        std::vector<uint8_t> packedTiles;
    };
    struct RoomEntry {
        bool missing = false;
        std::string name, caption;
        int32_t width = 640, height = 480, speed = 30, persistent = 0;
        int32_t creationCode = -1;
        uint32_t flags = 0;  // bits 0-2
        int16_t version = 4;
        std::vector<RoomView> views;
        std::vector<RoomInstance> instances;
        std::vector<int32_t> creationOrder;
        int32_t physics = 0;
        float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
        std::vector<RoomLayer> layers;
        int32_t sequenceCount = 0;  // items of 4 zero bytes each
        int64_t backgroundCount = 0;  // items of 4 zero bytes each (must be 0)
        int64_t viewsOverride = -1;   // damaged files: the views list's word
        int64_t layersOverride = -1;  // damaged files: the layers list's word
    };
    // Returns each entry's file offset (0 for missing ones).
    std::vector<uint32_t> WriteROOM(const std::vector<RoomEntry>& rooms);
    // FONT: count, record offsets (0: empty slot), records in the layout of
    // the bytecode version (17 and above: 60-byte head with ascender values,
    // spread and line height; below: 44 bytes, the size an integer), then
    // glyph offsets; each glyph 18 bytes and its kerning pairs.
    struct FontGlyphRecord {
        uint16_t code = 0;
        int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0, yOffset = 0;
        std::vector<std::pair<uint16_t, int16_t>> kerning;
    };
    struct FontEntry {
        std::string name;
        std::string typeface;
        bool missing = false;  // offset 0 in the table
        float size = 12.0f;
        uint32_t bold = 0, italic = 0;
        uint32_t rangeWord = 32;
        uint32_t last = 127;
        uint32_t entryOffset = 0;  // texture page entry, 0 none
        float xScale = 1.0f, yScale = 1.0f;
        int32_t ascenderOffset = 0, ascender = 0, sdfSpread = 0, lineHeight = 0;
        std::vector<FontGlyphRecord> glyphs;
    };
    enum class FontFault { None, CountPastChunk, RecordPastEnd, StringOutside, EntryPastEnd, GlyphPastEnd, OddGlyph,
                           PairsPastEnd, GlyphCountPastEnd };
    // Returns each record's file offset (0 for missing ones). The fault
    // damages the first font.
    std::vector<uint32_t> WriteFONT(const std::vector<FontEntry>& fonts, uint32_t bytecodeVersion,
                                    FontFault fault = FontFault::None);

    // A float as its bits.
    static uint32_t FloatWord(float v);

    // Damage to a finished file (tests of the loader's checks).
    // szFORM no longer matches: extra bytes are appended.
    static void AppendBytes(std::vector<uint8_t>& image, size_t count);
    // The first chunk with the tag gets the length; false when absent.
    static bool SetChunkLength(std::vector<uint8_t>& image, const char* tag, uint32_t length);

    // SOND: count, record offsets (0: empty slot), records of 40 bytes:
    // name, kind, 0, file name, 0, gain, 0, group, index in group, duration.
    struct SoundEntry {
        std::string name;
        bool missing = false;
        int64_t offsetOverride = -1;  // damaged files: the table's word
        int32_t kind = 101;
        std::string fileName;  // empty: offset 0
        float gain = 1.0f;
        int32_t group = 0;
        int32_t indexInGroup = 0;
        float duration = 1.0f;
    };
    void WriteSOND(const std::vector<SoundEntry>& sounds);
    // AGRP: count, record offsets (0: empty slot), records of name and data file name.
    struct AudioGroupEntry {
        std::string name;
        std::string fileName;
        bool missing = false;
    };
    void WriteAGRP(const std::vector<AudioGroupEntry>& groups);
    // AUDO: count, entry offsets (0: none), entries of a length word and the
    // bytes. lengthOverride writes that length word instead (damaged files).
    struct AudioDataEntry {
        std::vector<uint8_t> bytes;
        bool missing = false;
        int64_t lengthOverride = -1;
    };
    void WriteAUDO(const std::vector<AudioDataEntry>& entries);

    // The id of a string in the table (interned once): what `.s` operands name.
    uint32_t Intern(const std::string& text);

    // CODE in the format-15 layout: blocks of words, and entries over them.
    struct CodeEntry15 {
        std::string name;
        size_t block = 0;  // index into blocks
        uint16_t locals = 0;
        uint16_t argumentWord = 0;
        uint32_t start = 0;  // byte offset inside the block
    };
    // Returns the file offset of each block's first word.
    std::vector<uint32_t> WriteCODE15(const std::vector<CodeEntry15>& entries,
                                      const std::vector<std::vector<uint32_t>>& blocks);

    // The debug data file read beside a game file (".zrdebug"), by code
    // index: DBGI with each code's line table ({code offset, source
    // position} pairs; none when empty), SCPT with its source text (none
    // when empty), and INST with the instance creation codes' names.
    struct DebugCode {
        std::vector<std::pair<uint32_t, int32_t>> lines;
        std::string source;
    };
    static std::vector<uint8_t> DebugFile(const std::vector<DebugCode>& codes,
                                          const std::vector<std::string>& instanceNames = {});

private:

    std::vector<uint8_t> m_data;
    size_t m_chunkStart = 0;  // position of the open chunk's length field, 0: none
    std::vector<std::string> m_strings;
    std::unordered_map<std::string, uint32_t> m_stringIds;
    std::vector<uint32_t> m_stringOffsets;  // file offset of each text once STRG is written
    std::vector<std::pair<size_t, uint32_t>> m_stringRefs;  // (patch position, string id)
    bool m_stringsWritten = false;
};

// Finds the first chunk with the tag in a FORM image: its body and length.
// False when absent or when the chunks run off the image.
// A PCM WAV file image of interleaved 16-bit samples.
std::vector<uint8_t> DataWriter_MakeWav(const std::vector<int16_t>& samples, int32_t channels, int32_t rate);
bool DataWriter_FindChunk(const uint8_t* image, size_t size, const char* tag, const uint8_t** body, uint32_t* length);

// The runner's three SDF text shaders ("__zr_sdf_shader", "__zr_sdf_effect_shader",
// "__zr_sdf_blur_shader"), for a game file's SHDR chunk.
std::vector<DataWriter::ShaderEntry> DataWriter_SDFShaders();
