// Layer elements: the common head, the nine kinds and their pools. Element
// records are never freed while the program runs: each record type has a
// pool (a free list refilled in doubling batches), and a removed element
// goes back to it with its defaults restored. Main thread only.
#pragma once

#include "Files/Sequence/Sequence_StepInput.h"

#include <bit>
#include <cstdint>

class CInstance;
struct CLayer;

enum LayerElementKind : int32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_OLD_TILE_ARRAY = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE_SYSTEM = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
    LAYER_ELEMENT_TEXT = 9,
};

// Bit 16 of the kind word: the element waits in the pending-removal set.
// While set the word no longer equals the kind, so every built-in that
// tests the kind treats the element as absent.
constexpr uint32_t LAYER_ELEMENT_REMOVAL_PENDING = 0x10000;

// The head of every element. The values given are those of a record in
// its pool.
struct CLayerElement {
    explicit CLayerElement(int32_t k) : kindWord(static_cast<uint32_t>(k)) {}

    int32_t Kind() const { return static_cast<int32_t>(kindWord & 0xFFFF); }

    uint32_t kindWord;  // low 16 bits the kind, bit 16 removal pending
    int32_t id = -1;
    // A write to visible, clipRect or an instance element's instance calls
    // Layer_ElementsChanged for the element's layer.
    bool visible = true;
    bool started = false;  // the room-start work has run
    int32_t orderKey = 0;  // UI layers keep their elements in descending key order
    // Not owned: in the game data file, the layer's name, or the UI item's.
    const char* name = nullptr;
    CLayer* layer = nullptr;
    void* uiItem = nullptr;      // the UI layer item that made it
    float* clipRect = nullptr;   // owned: left, top, right, bottom (inclusive)
    CLayerElement* next = nullptr;  // the layer's list; the pool's free list
    CLayerElement* prev = nullptr;
};

// The values the frame's animation step reads of a background or sprite
// element: image index, image speed, sprite and speed type (1 frames per
// game step, else frames per second). They live in the record until a
// layer's animation order takes the element in, and from then on in that
// order's dense arrays (one array per value, `stride` words apart), which
// the step walks as contiguous memory; the accessors read and write
// wherever they live. A copy takes the values into its own record; an
// assignment stores them where the target's live.
class LayerAnimatedValues {
public:
    LayerAnimatedValues() = default;
    LayerAnimatedValues(const LayerAnimatedValues& other)
        : m_own{other.Word(0), other.Word(1), other.Word(2), other.Word(3)}
    {
    }
    LayerAnimatedValues& operator=(const LayerAnimatedValues& other)
    {
        const uint32_t words[4] = {other.Word(0), other.Word(1), other.Word(2), other.Word(3)};
        for (int32_t k = 0; k < 4; ++k)
            Word(k) = words[k];
        return *this;
    }

    float ImageIndex() const { return std::bit_cast<float>(Word(0)); }
    float ImageSpeed() const { return std::bit_cast<float>(Word(1)); }
    int32_t Sprite() const { return static_cast<int32_t>(Word(2)); }
    int32_t SpeedType() const { return static_cast<int32_t>(Word(3)); }
    void SetImageIndex(float v) { Word(0) = std::bit_cast<uint32_t>(v); }
    void SetImageSpeed(float v) { Word(1) = std::bit_cast<uint32_t>(v); }
    void SetSprite(int32_t v) { Word(2) = static_cast<uint32_t>(v); }
    void SetSpeedType(int32_t v) { Word(3) = static_cast<uint32_t>(v); }

    // The animation order's side: slot `at` of a block of four arrays of
    // `stride` words each.
    void PlaceIn(uint32_t* block, int32_t stride, int32_t at)
    {
        const uint32_t words[4] = {Word(0), Word(1), Word(2), Word(3)};
        m_home = block + at;
        m_stride = stride;
        for (int32_t k = 0; k < 4; ++k)
            Word(k) = words[k];
    }
    bool HomedAt(const uint32_t* slot) const { return m_home == slot; }
    uint32_t* Home() { return m_home; }
    int32_t Stride() const { return m_stride; }
    // Back into the record.
    void Detach()
    {
        for (int32_t k = 0; k < 4; ++k)
            m_own[k] = Word(k);
        m_home = m_own;
        m_stride = 1;
    }

private:
    uint32_t Word(int32_t k) const { return m_home[k * m_stride]; }
    uint32_t& Word(int32_t k) { return m_home[k * m_stride]; }

    uint32_t m_own[4] = {std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(1.0f), ~0u, 0u};
    uint32_t* m_home = m_own;
    int32_t m_stride = 1;
};

struct LayerBackgroundData : LayerAnimatedValues {
    bool visible = true;
    bool foreground = false;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1.0f, yscale = 1.0f;
    bool stretch = false;
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
};

struct CLayerBackgroundElement : CLayerElement {
    CLayerBackgroundElement() : CLayerElement(LAYER_ELEMENT_BACKGROUND) {}
    // Owned; set before the element is linked and freed after it is
    // unlinked (the layer's kept animation order holds it meanwhile).
    LayerBackgroundData* settings = nullptr;
};

struct CLayerInstanceElement : CLayerElement {
    CLayerInstanceElement() : CLayerElement(LAYER_ELEMENT_INSTANCE) {}
    int32_t instanceId = -1;
    CInstance* instance = nullptr;  // set once started or placed live
};

// One block of the old tile array's tiles.
struct LayerTileSlot {
    float x = 0.0f, y = 0.0f;
    int32_t sprite = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
    bool visible = true;
};
struct LayerTileBlock {
    LayerTileSlot slots[32];
    int32_t used = 0;
    LayerTileBlock* next = nullptr;
    LayerTileBlock* prev = nullptr;
};

struct CLayerOldTilemapElement : CLayerElement {
    CLayerOldTilemapElement() : CLayerElement(LAYER_ELEMENT_OLD_TILE_ARRAY) {}
    // Owned: a 32-bit count, that many record pointers, the 48-byte records.
    void* tileTable = nullptr;
    int32_t tileCount = 0;
    LayerTileBlock* firstBlock = nullptr;
    LayerTileBlock* lastBlock = nullptr;
    int32_t blockCount = 0;
    int32_t blockFreeKind = 1;
};

struct CLayerSpriteElement : CLayerElement, LayerAnimatedValues {
    CLayerSpriteElement() : CLayerElement(LAYER_ELEMENT_SPRITE) {}
    float sequenceHeadPosition = 0.0f;
    float headDirection = 1.0f;
    float xscale = 1.0f, yscale = 1.0f;
    float angle = 0.0f;  // degrees
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;  // relative to the layer offset
    bool tileH = false, tileV = false;
    int32_t tilingRect[4] = {0, 0, 0, 0};
};

// The tilemap element as far as the room reader fills it; its cells are
// decoded from the file's packed data at room start.
struct CLayerTilemapElement : CLayerElement {
    CLayerTilemapElement() : CLayerElement(LAYER_ELEMENT_TILEMAP) {}
    int32_t tileSet = -1;
    int32_t maskSprite = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;  // cells
    float frame = 0.0f;  // animation frame; readers truncate it
    uint32_t* cells = nullptr;  // owned unless it lies in the game data file
    uint32_t mask = 0x7FFFFFFFu;
    const uint8_t* packedCells = nullptr;  // in the game data file
    uint32_t packedBytes = 0;              // bytes of it inside the file
};

struct CLayerParticleElement : CLayerElement {
    CLayerParticleElement() : CLayerElement(LAYER_ELEMENT_PARTICLE_SYSTEM) {}
    int32_t systemId = -1;
    int32_t systemAsset = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFu;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;
};

struct CLayerTileElement : CLayerElement {
    CLayerTileElement() : CLayerElement(LAYER_ELEMENT_TILE) {}
    bool tileVisible = false;
    int32_t sprite = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float spare = 0.0f;
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
    int32_t left = 0, top = 0;
};

struct CLayerSequenceElement : CLayerElement {
    CLayerSequenceElement() : CLayerElement(LAYER_ELEMENT_SEQUENCE) {}
    int32_t sequence = -1;
    int32_t sequenceInstanceId = -1;
    float speedScale = 1.0f;
    int32_t speedType = 0;
    // xscale, yscale and x, y stay pairs: the step tests each at once.
    // Each write is counted: the room step keeps its placement answer.
    SequenceStepInput<float> xscale{1.0f}, yscale{1.0f};
    SequenceStepInput<float> angle{0.0f};
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
    SequenceStepInput<float> x{0.0f}, y{0.0f};
    float headPosition = 0.0f;
    uint64_t changedFlags = 0;
};

struct CLayerTextElement : CLayerElement {
    CLayerTextElement() : CLayerElement(LAYER_ELEMENT_TEXT) {}
    float x = 0.0f, y = 0.0f;
    int32_t font = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFu;
    float alpha = 1.0f;
    float xorigin = 0.0f, yorigin = 0.0f;
    int32_t origin = 0;
    const char* text = nullptr;  // owned unless it lies in the game data file
    uint32_t alignment = 0;      // horizontal in the low byte, vertical in the second
    float charSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
    float frameWidth = -1.0f, frameHeight = -1.0f;
    bool wrap = false;
    int32_t wrapMode = 0;
    uint32_t extra = 0;  // the record's last word, kept
};

// ---- Pools ----

// One free list of records of one type. Records come zero-filled from the
// memory manager in batches and are never freed before exit.
class ElementPoolBase {
public:
    int32_t FreeCount() const { return m_freeCount; }
    int32_t BatchSize() const { return m_batchSize; }
    int32_t FirstBatchSize() const { return m_firstBatch; }

protected:
    explicit ElementPoolBase(int32_t firstBatch) : m_firstBatch(firstBatch) {}
    // A zero-filled block of count records of that size, kept for exit.
    void* AllocBatch(uint64_t recordSize, int32_t count);

    void* m_top = nullptr;
    int32_t m_freeCount = 0;
    int32_t m_batchSize = 0;  // 0 until the first fill
    int32_t m_firstBatch;
    void** m_batches = nullptr;
    int32_t m_batchCount = 0;
    int32_t m_batchCapacity = 0;
};

template <typename T>
class ElementPool : public ElementPoolBase {
public:
    // No destructor: records outlive every room, and rooms still held at
    // exit give their elements back during static destruction.
    explicit ElementPool(int32_t firstBatch) : ElementPoolBase(firstBatch) {}

    // Puts the first batch in (nothing when filled before).
    void Init();
    // A record with its defaults; null only when memory ran out.
    T* Take();
    // The record's defaults restored; it is the next one handed out.
    void Return(T* record);
};

ElementPool<CLayer>& LayerPool();
ElementPool<CLayerBackgroundElement>& BackgroundElementPool();
ElementPool<CLayerInstanceElement>& InstanceElementPool();
ElementPool<CLayerOldTilemapElement>& OldTilemapElementPool();
ElementPool<CLayerSpriteElement>& SpriteElementPool();
ElementPool<CLayerTilemapElement>& TilemapElementPool();
ElementPool<CLayerParticleElement>& ParticleElementPool();
ElementPool<CLayerTileElement>& TileElementPool();
ElementPool<CLayerSequenceElement>& SequenceElementPool();
ElementPool<CLayerTextElement>& TextElementPool();
ElementPool<LayerTileBlock>& TileBlockPool();

// Fills every pool with its first batch, once; runs at start-up so that a
// game whose rooms define no layers still places instances.
void LayerPools_Init();
bool LayerPools_Ready();

// The takes other subsystems call.
CLayerParticleElement* LayerElement_NewParticleSystem();
// Room start of a particle-system element: the particle module installs it
// at start-up (it lies above the rooms); without it such elements start
// with no system.
using ParticleElementStartHook = void (*)(CLayer* layer, CLayerParticleElement* element);
void Room_SetParticleElementStartHook(ParticleElementStartHook hook);
CLayerSequenceElement* LayerElement_NewSequence();
CLayerSpriteElement* LayerElement_NewSprite();
CLayerTextElement* LayerElement_NewText();

// Gives an element of any kind back to its pool (clip rectangle deleted,
// defaults restored). Owned kind data must have been freed.
void LayerElement_Return(CLayerElement* element);
