// Element pools, the lookups every layer built-in uses, and the removal of
// elements and layers.
#include "Files/Room/Room_Element.h"

#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Error.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <new>
#include <strings.h>
#include <type_traits>

namespace {

// Latched at the end of LayerPools_Init. It records that the first fill was attempted for the
// pools, not that each of them got memory.
bool s_poolsReady = false;

// The layer marks an instance carries. They are cleared together, with i_layer set to -1, when the
// instance leaves its layer but lives on.
constexpr uint32_t kLayerFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4;

}  // namespace

// ---- Pools ----

void* ElementPoolBase::AllocBatch(uint64_t recordSize, int32_t count)
{
    // The array of batch pointers grows (8, 16, 32 and so on) before the block is allocated, so a
    // block that was obtained has a slot to be recorded in. If growing fails, the members still
    // describe the old array.
    if (m_batchCount == m_batchCapacity) {
        const int32_t capacity = m_batchCapacity ? m_batchCapacity * 2 : 8;
        void* grown = MemoryManager_Realloc(m_batches, sizeof(void*) * uint64_t(capacity), __FILE__, __LINE__, false);
        if (!grown)
            return nullptr;
        m_batches = static_cast<void**>(grown);
        m_batchCapacity = capacity;
    }
    void* block = MEM_ALLOC(recordSize * uint64_t(count));
    if (block)
        m_batches[m_batchCount++] = block;
    return block;
}

// Fills the free list once. A non-zero m_batchSize means an earlier Init or Take has already set
// the pool up. If the allocation fails the pool stays empty, and the next Take tries again with
// the same batch size.
template <typename T>
void ElementPool<T>::Init()
{
    if (m_batchSize != 0)
        return;
    m_batchSize = m_firstBatch;
    auto* block = static_cast<T*>(AllocBatch(sizeof(T), m_firstBatch));
    if (!block)
        return;
    // Each record is pushed on top of the one before, so the last record of the block is the first
    // handed out.
    for (int32_t i = 0; i < m_firstBatch; ++i) {
        T* record = new (block + i) T();
        record->next = static_cast<T*>(m_top);
        m_top = record;
        ++m_freeCount;
    }
}

// Pops the top record and refills the list first when it is empty. With a first batch of 32, Init
// adds 32 records, the first refill another 32, and later ones 64, 128 and so on. A pool that
// skipped Init gets 32, then 64.
template <typename T>
T* ElementPool<T>::Take()
{
    if (m_freeCount == 0) {
        // A pool that was never filled starts at its first batch.
        if (m_batchSize == 0)
            m_batchSize = m_firstBatch;
        const int32_t batch = m_batchSize;
        auto* block = static_cast<T*>(AllocBatch(sizeof(T), batch));
        if (!block)
            return nullptr;
        for (int32_t i = 0; i < batch; ++i) {
            T* record = new (block + i) T();
            record->next = static_cast<T*>(m_top);
            m_top = record;
            ++m_freeCount;
        }
        // Doubled only after the batch was obtained, so a failed refill is tried again at the same
        // size.
        m_batchSize = batch * 2;
    }
    T* record = static_cast<T*>(m_top);
    m_top = record->next;
    // The free list and a layer's list share this link. Left set, it would tie the new element to
    // a record that is still free.
    record->next = nullptr;
    --m_freeCount;
    return record;
}

template <typename T>
void ElementPool<T>::Return(T* record)
{
    if (!record)
        return;
    // The record's destructor does not free this raw pointer, and the rebuild below would lose it.
    // The test is made at compile time because records such as LayerTileBlock have no clipRect.
    if constexpr (std::is_base_of_v<CLayerElement, T>)
        delete[] record->clipRect;
    // Rebuilding in place drops the old id, layer and removal mark. It must come before next is
    // written, because the constructor sets next back to null.
    record->~T();
    new (record) T();
    record->next = static_cast<T*>(m_top);
    m_top = record;
    ++m_freeCount;
}

// The pool's member templates are defined in this source file, so each record type is instantiated
// explicitly here for callers elsewhere. The pool is a function-local static, built at the first
// call, so its use does not depend on the order of static initialisation.
#define QF_POOL(Type, Getter, First)                 \
    template class ElementPool<Type>;                \
    ElementPool<Type>& Getter()                      \
    {                                                \
        static ElementPool<Type> pool(First);        \
        return pool;                                 \
    }

QF_POOL(CLayer, LayerPool, 32)
QF_POOL(CLayerBackgroundElement, BackgroundElementPool, 32)
QF_POOL(CLayerInstanceElement, InstanceElementPool, 256)
QF_POOL(CLayerOldTilemapElement, OldTilemapElementPool, 32)
QF_POOL(CLayerSpriteElement, SpriteElementPool, 64)
QF_POOL(CLayerTilemapElement, TilemapElementPool, 32)
QF_POOL(CLayerParticleElement, ParticleElementPool, 32)
QF_POOL(CLayerTileElement, TileElementPool, 1024)
QF_POOL(CLayerSequenceElement, SequenceElementPool, 32)
QF_POOL(CLayerTextElement, TextElementPool, 32)
QF_POOL(LayerTileBlock, TileBlockPool, 32)
#undef QF_POOL

void LayerPools_Init()
{
    if (s_poolsReady)
        return;
    LayerPool().Init();
    BackgroundElementPool().Init();
    InstanceElementPool().Init();
    OldTilemapElementPool().Init();
    SpriteElementPool().Init();
    TilemapElementPool().Init();
    ParticleElementPool().Init();
    TileElementPool().Init();
    SequenceElementPool().Init();
    TextElementPool().Init();
    TileBlockPool().Init();
    s_poolsReady = true;
}

bool LayerPools_Ready() { return s_poolsReady; }

// These hand out a bare record: id -1, no layer, in no list or map. The caller must test for null,
// give it an id and link it to a layer.
CLayerParticleElement* LayerElement_NewParticleSystem() { return ParticleElementPool().Take(); }
CLayerSequenceElement* LayerElement_NewSequence() { return SequenceElementPool().Take(); }
CLayerSpriteElement* LayerElement_NewSprite() { return SpriteElementPool().Take(); }
CLayerTextElement* LayerElement_NewText() { return TextElementPool().Take(); }

void LayerElement_Return(CLayerElement* element)
{
    // Kind() masks off the removal mark, so a word of 0x10004 still reads as 4 and the sprite goes
    // back to its own pool. The element must already be unlinked, because the pool reuses its next
    // pointer.
    if (!element)
        return;
    // Owned kind data goes first; data in the game data file stays.
    switch (static_cast<LayerElementKind>(element->Kind())) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* e = static_cast<CLayerBackgroundElement*>(element);
        delete e->settings;
        e->settings = nullptr;
        BackgroundElementPool().Return(e);
        return;
    }
    case LAYER_ELEMENT_INSTANCE: InstanceElementPool().Return(static_cast<CLayerInstanceElement*>(element)); return;
    case LAYER_ELEMENT_OLD_TILE_ARRAY: {
        auto* e = static_cast<CLayerOldTilemapElement*>(element);
        // One free covers the count, the record pointers and the records, which share a single
        // allocation.
        MEM_FREE(e->tileTable);
        while (LayerTileBlock* block = e->firstBlock) {
            // Step on before the block is returned: the pool rebuilds it and uses its next for the
            // free list.
            e->firstBlock = block->next;
            TileBlockPool().Return(block);
        }
        OldTilemapElementPool().Return(e);
        return;
    }
    case LAYER_ELEMENT_SPRITE: SpriteElementPool().Return(static_cast<CLayerSpriteElement*>(element)); return;
    case LAYER_ELEMENT_TILEMAP: {
        auto* e = static_cast<CLayerTilemapElement*>(element);
        // Cells that lie inside the game data file are not an allocation of their own and must not
        // be freed. The text of a text element follows the same rule.
        if (e->cells && !WAD_ContainsPointer(e->cells))
            MEM_FREE(e->cells);
        TilemapElementPool().Return(e);
        return;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        ParticleElementPool().Return(static_cast<CLayerParticleElement*>(element));
        return;
    case LAYER_ELEMENT_TILE: TileElementPool().Return(static_cast<CLayerTileElement*>(element)); return;
    case LAYER_ELEMENT_SEQUENCE: SequenceElementPool().Return(static_cast<CLayerSequenceElement*>(element)); return;
    case LAYER_ELEMENT_TEXT: {
        auto* e = static_cast<CLayerTextElement*>(element);
        if (e->text && !WAD_ContainsPointer(e->text))
            MEM_FREE(const_cast<char*>(e->text));
        TextElementPool().Return(e);
        return;
    }
    }
    // An unknown kind has no pool; it is left as it is.
}

// ---- Lookups ----

CLayer* CRoom::GetLayerById(int32_t id) const
{
    auto* found = const_cast<LayerMap&>(layerMap).FindValue(id);
    return found ? *found : nullptr;
}

// Ignores case and skips layers without a name. When several layers share the name, the first in
// the list wins.
CLayer* CRoom::GetLayerByName(const char* text) const
{
    if (!text)
        return nullptr;
    for (CLayer* layer = firstLayer; layer; layer = layer->next)
        if (layer->name && strcasecmp(layer->name, text) == 0)
            return layer;
    return nullptr;
}

// Gives -1 both for an instance without an element here and for an element that is on no layer.
int32_t CRoom::GetLayerIdOfInstance(int32_t instanceId) const
{
    const CLayerInstanceElement* element = FindInstanceElement(instanceId);
    return element && element->layer ? element->layer->id : -1;
}

// Relies on the list being in ascending depth. With layers at -100, 0 and 50, a search for 10
// stops at 50. Several layers can share a depth, so with managedOnly the search goes on past an
// unmanaged match.
CLayer* CRoom::FindLayerAtDepth(int32_t depth, bool managedOnly) const
{
    for (CLayer* layer = firstLayer; layer; layer = layer->next) {
        if (layer->depth == depth && (!managedOnly || layer->managed))
            return layer;
        if (layer->depth > depth)
            break;
    }
    return nullptr;
}

CLayerInstanceElement* CRoom::FindInstanceElement(int32_t instanceId) const
{
    // The map's values are plain element pointers. The cast holds only as long as nothing but
    // instance elements is entered in this map.
    auto* found = const_cast<ElementMap&>(instanceElementMap).FindValue(instanceId);
    return found ? static_cast<CLayerInstanceElement*>(*found) : nullptr;
}

// ---- Removal ----

void CRoom::RemoveElement(CLayer* layer, CLayerElement* element, bool destroyInstance, bool leavePendingSet)
{
    if (!layer || !element)
        return;
    // This has to happen before the switch below: with the mark still set, an instance element's
    // word is 0x10002 and matches no case.
    if (leavePendingSet) {
        Room_ElementRemovals().Erase(element);
        element->kindWord &= ~LAYER_ELEMENT_REMOVAL_PENDING;
    }
    elementMap.Delete(element->id);
    // The record is about to return to its pool and may be handed out as another element, so the
    // cache must not keep pointing at it.
    if (elementCache == element)
        elementCache = nullptr;
    // Stopping unbinds the instance: take it first.
    CInstance* bound = element->kindWord == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(element)->instance
                                                                    : nullptr;
    StopElement(element);
    // The whole word: an element whose removal is pending is of no kind.
    switch (element->kindWord) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        instanceElementMap.Delete(e->instanceId);
        // The instance is taken off the layer before Command_Destroy runs its events. If one of
        // them leads to RemoveInstanceFromLayer, that method returns at its flag test instead of
        // removing this element a second time. An element with no bound instance just loses its
        // map entry.
        if (CInstance* instance = bound) {
            instance->m_Instflags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_ON_UI_LAYER);
            instance->i_layer = -1;
            if (destroyInstance && e->instanceId != -14)
                Command_Destroy(instance);
        }
        break;
    }
    case LAYER_ELEMENT_BACKGROUND:
    case LAYER_ELEMENT_OLD_TILE_ARRAY:
    case LAYER_ELEMENT_SPRITE:
    case LAYER_ELEMENT_TILEMAP:
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
    case LAYER_ELEMENT_TILE:
    case LAYER_ELEMENT_SEQUENCE:
    case LAYER_ELEMENT_TEXT: break;  // owned data goes with the record
    default:
        Error_Report("Trying to remove layer element of unknown type: %d\n", static_cast<int32_t>(element->kindWord));
        return;
    }
    // Unlink first: returning the record overwrites its links, and the layer's list would then run
    // on into the pool's free list.
    Layer_UnlinkElement(layer, element);
    LayerElement_Return(element);
}

// Removes an element by id; an unknown id does nothing. With destroyEmptyManagedLayer, a managed
// layer goes too once its last element has left, while a layer that is not managed stays, even
// when empty.
void CRoom::DestroyElement(int32_t id, bool destroyEmptyManagedLayer, bool destroyInstance, bool leavePendingSet)
{
    CLayer* layer = nullptr;
    CLayerElement* element = GetElementById(id, &layer);
    if (!element)
        return;
    RemoveElement(layer, element, destroyInstance, leavePendingSet);
    if (destroyEmptyManagedLayer && layer && layer->managed && layer->elements.count == 0)
        DestroyLayer(layer->id);
}

void CRoom::RemoveElementAndEmptyLayer(CLayerElement* element, bool destroyEmptyManagedLayer, bool destroyInstance,
                                       bool leavePendingSet)
{
    if (!element)
        return;
    // Read now, because returning the record to its pool resets its layer to null.
    CLayer* layer = element->layer;
    RemoveElement(layer, element, destroyInstance, leavePendingSet);
    if (destroyEmptyManagedLayer && layer && layer->managed && layer->elements.count == 0)
        DestroyLayer(layer->id);
}

void CRoom::RemoveInstanceFromLayer(CInstance* instance)
{
    if (!instance || !(instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
        return;
    if (CLayer* layer = GetLayerById(instance->i_layer)) {
        RemoveInstanceElement(layer, instance);
        return;
    }
    // No layer has that id any more, so only the instance's own marks are left to clear.
    instance->i_layer = -1;
    instance->m_Instflags &= ~kLayerFlags;
}

// Takes a living instance off the layer without stopping or destroying it. seenAt is a bucket
// index in instanceElementMap remembered by the caller; a negative one forces a search. True means
// the emptied managed layer was destroyed as well, so the caller must not use the layer pointer
// again.
bool CRoom::RemoveInstanceElementSeenAt(CLayer* layer, CInstance* instance, int32_t seenAt)
{
    if (!layer || !instance || !(instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
        return false;
    // One probe finds the entry and then removes it; none when it is still
    // where it was seen.
    const ElementMap::Element* buckets = instanceElementMap.m_elements;
    // The index may be out of date, so the bucket must be in range, occupied and still hold this
    // instance's id before it is used.
    const bool stillThere = seenAt >= 0 && seenAt < instanceElementMap.m_bucketCount && buckets[seenAt].hash != 0 &&
                            buckets[seenAt].key == instance->i_id;
    const int32_t at = stillThere ? seenAt : instanceElementMap.FindIndex(instance->i_id);
    auto* element = at >= 0 ? static_cast<CLayerInstanceElement*>(buckets[at].value) : nullptr;
    if (!element || !element->layer)
        return false;
    // The element belongs to a layer other than the one the caller named. Both maps and the list
    // are left untouched.
    if (element->layer != layer) {
        Warning_Report("Layer system integrity compromised, instance %d not on layer %d\n", instance->i_id,
                       layer->id);
        return false;
    }
    // Both map entries go while the record is intact; once it is returned, its id reads -1.
    elementMap.Delete(element->id);
    instanceElementMap.DeleteAt(at);
    Layer_UnlinkElement(layer, element);
    if (elementCache == element)
        elementCache = nullptr;
    InstanceElementPool().Return(element);
    instance->m_Instflags &= ~kLayerFlags;
    instance->i_layer = -1;
    if (!layer->managed || layer->elements.count != 0)
        return false;
    DestroyLayer(layer->id);
    return true;
}

// Keeps active instances ahead of deactivated ones by moving the element to one end of its layer's
// list. From A, B, C, deactivating A gives B, C, A, and activating it again gives A, B, C. The
// element keeps its id and map entries.
void CRoom::ResortInstanceElement(CInstance* instance)
{
    if (!instance || !(instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
        return;
    CLayer* layer = GetLayerById(instance->i_layer);
    // UI layers keep their elements in key order, which a move to either end would upset.
    if (!layer || !layer->IsRoomLayer())
        return;
    CLayerInstanceElement* element = FindInstanceElement(instance->i_id);
    if (!element || element->layer != layer)
        return;
    Layer_UnlinkElement(layer, element);
    LayerElementList& list = layer->elements;
    if (instance->m_Instflags & INSTANCE_FLAG_DEACTIVATED) {
        // Only prev is set here, and only next in the other branch. The opposite link must already
        // be null from the unlinking.
        element->prev = list.last;
        if (list.last)
            list.last->next = element;
        else
            list.first = element;
        list.last = element;
    } else {
        element->next = list.first;
        if (list.first)
            list.first->prev = element;
        else
            list.last = element;
        list.first = element;
    }
    // Makes up for the one that unlinking took off the count.
    ++list.count;
    ++list.changes;
}

// Destroys the layer together with its elements and the instances bound to them. Removing an
// instance runs its events, which may ask for this same layer to be destroyed; the destroying flag
// turns such a nested call into a no-op.
void CRoom::DestroyLayer(int32_t layerId)
{
    CLayer* layer = GetLayerById(layerId);
    if (!layer || layer->destroying)
        return;
    layer->destroying = true;
    // The head is read afresh each time round, since events run by a removal may have changed the
    // list.
    while (CLayerElement* element = layer->elements.first) {
        const int32_t before = layer->elements.count;
        RemoveElement(layer, element, true, true);
        if (layer->elements.count == before)
            break;  // an element of no kind stays: stop rather than spin
    }
    UnlinkLayer(layer);
    Layer_Return(layer);
}

void CRoom::ReinsertInstance(CInstance* instance, int32_t)
{
    // A kept room keeps an element for a carried instance by its id alone
    // (as a room that is not running does), never a pointer to it: the
    // instance lives on in the next room.
    if (!instance || FindInstanceElement(instance->i_id))
        return;
    CLayer* layer = GetLayerById(instance->i_layer);
    if (!layer)
        return;
    CLayerInstanceElement* element = InstanceElementPool().Take();
    if (!element)
        return;
    // The element's instance pointer stays null. When this element is removed later, RemoveElement
    // finds nothing bound and leaves the carried instance alone.
    element->id = LayerElement_NewId();
    element->instanceId = instance->i_id;
    LinkElement(layer, element, false);
}
