// The stack, queue, list and priority-queue built-ins. Only ds_list_create
// and ds_list_clear take DsMutex (async work makes lists under it); the
// rest rely on the main thread.
#include "Files/Code/Code_DataStructures_Internal.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_DsBuiltins.h"

namespace {

// Implements the script calls of four container kinds over a shared set of templates: a built-in
// names its pool and tag, and the template resolves argument 0, acts on the container and fills
// the result. A container argument that is refused ends the call with the result untouched. Values
// leave in two ways: removal moves the stored value out, while peeking copies it and leaves it in
// place. Lists depart from the pattern: creating and clearing them takes a lock, destroying them
// tolerates an empty slot, and their items can carry mark bits beside the value's kind.
template <typename T>
void Create(RValue& result, uint32_t tag, int32_t (*alloc)(T*))
{
    T* container = new T();
    const int32_t index = alloc(container);
    // The allocator takes the container over only when it finds a slot, so a failure leaves it to
    // be deleted here. The negative index still goes into the handle, so the script gets a handle
    // of the right kind that names nothing.
    if (index < 0)
        delete container;
    Ds_SetHandle(result, tag, index);
}

// Needs a live slot, so a second destroy of the same container is refused with a report. Lists do
// not use this template.
template <typename T>
void Destroy(RValue* args, DsPool<T>& pool, uint32_t tag)
{
    const int32_t index = Ds_ArgIndex(args, 0, tag, pool);
    if (index < 0)
        return;
    T* container = pool.slots[index];
    // Emptied before the delete, so the pool no longer names the container while its destructor
    // runs.
    pool.slots[index] = nullptr;
    delete container;
}

// Both arguments are checked against the same tag, so a queue's handle is refused as the source
// for a stack. A plain number carries no tag and is simply looked up in this pool.
template <typename T>
void Copy(RValue* args, const DsPool<T>& pool, uint32_t tag)
{
    T* destination = Ds_Arg(args, 0, tag, pool);
    if (!destination)
        return;
    if (T* source = Ds_Arg(args, 1, tag, pool))
        destination->CopyFrom(source);
}

template <typename T>
void Size(RValue& result, RValue* args, const DsPool<T>& pool, uint32_t tag)
{
    if (T* c = Ds_Arg(args, 0, tag, pool))
        Ds_SetReal(result, c->Size());
}

// Answers with the real numbers 1 and 0, not with a boolean value.
template <typename T>
void Empty(RValue& result, RValue* args, const DsPool<T>& pool, uint32_t tag)
{
    if (T* c = Ds_Arg(args, 0, tag, pool))
        Ds_SetReal(result, c->IsEmpty() ? 1.0 : 0.0);
}

template <typename T>
void Write(RValue& result, RValue* args, const DsPool<T>& pool, uint32_t tag)
{
    if (T* c = Ds_Arg(args, 0, tag, pool))
        Ds_SetWrittenText(result, c->WriteText());
}

// The container is resolved before the text is read, and null text leaves its contents alone.
// Priority queues have their own version, as they read the legacy flag differently.
template <typename T>
void Read(int argc, RValue* args, const DsPool<T>& pool, uint32_t tag)
{
    if (T* c = Ds_Arg(args, 0, tag, pool)) {
        const char* text = Arg_GetString(args, 1);
        if (text)
            c->ReadText(text, Ds_LegacyArg(argc, args));
    }
}

// A removed value moves into the result; undefined when there was none.
void TakeOrUndefined(RValue& result, RValue* slot)
{
    // Used directly on the pointer that Pop or Dequeue returns, before anything else can touch the
    // container and the storage behind that pointer.
    if (slot)
        Ds_TakeSlot(slot, &result);
    else
        Ds_SetUndefined(result);
}

// For peeking: the container keeps its value and the script gets a copy. Null, meaning there is
// nothing to show, becomes undefined.
void CopyOrUndefined(RValue& result, const RValue* stored)
{
    if (stored)
        result = *stored;
    else
        Ds_SetUndefined(result);
}

}  // namespace

// ---- Stacks ----

void F_ds_stack_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The container type is deduced from the allocator's parameter, so the allocator decides what
    // is made. Nothing ties the tag to it; the two must be kept matching by hand.
    Create(result, DS_TAG_STACK, DsStack_AllocSlot);
}
void F_ds_stack_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) { Destroy(args, DsStackPool, DS_TAG_STACK); }
void F_ds_stack_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = Ds_Arg(args, 0, DS_TAG_STACK, DsStackPool))
        s->Clear();
}
void F_ds_stack_copy(RValue&, CInstance*, CInstance*, int, RValue* args) { Copy(args, DsStackPool, DS_TAG_STACK); }
void F_ds_stack_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Size(result, args, DsStackPool, DS_TAG_STACK);
}
void F_ds_stack_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Empty(result, args, DsStackPool, DS_TAG_STACK);
}
void F_ds_stack_push(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Values go in from left to right, so the last one ends on top: after pushing 1, 2, 3 the next
    // pop gives 3. With only the stack given, the loop does not run.
    if (CDS_Stack* s = Ds_Arg(args, 0, DS_TAG_STACK, DsStackPool))
        for (int i = 1; i < argc; ++i)
            s->Push(args[i]);
}
void F_ds_stack_pop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Pop's null for an empty stack turns into undefined, which a script cannot tell from a stored
    // undefined without asking for the size first.
    if (CDS_Stack* s = Ds_Arg(args, 0, DS_TAG_STACK, DsStackPool))
        TakeOrUndefined(result, s->Pop());
}
void F_ds_stack_top(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Same answer as a pop would give, but the value stays on the stack.
    if (CDS_Stack* s = Ds_Arg(args, 0, DS_TAG_STACK, DsStackPool))
        CopyOrUndefined(result, s->Top());
}
void F_ds_stack_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Write(result, args, DsStackPool, DS_TAG_STACK);
}
void F_ds_stack_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Read(argc, args, DsStackPool, DS_TAG_STACK);
}

// ---- Queues ----

void F_ds_queue_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Create(result, DS_TAG_QUEUE, DsQueue_AllocSlot);
}
void F_ds_queue_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) { Destroy(args, DsQueuePool, DS_TAG_QUEUE); }
void F_ds_queue_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Ds_Arg(args, 0, DS_TAG_QUEUE, DsQueuePool))
        q->Clear();
}
void F_ds_queue_copy(RValue&, CInstance*, CInstance*, int, RValue* args) { Copy(args, DsQueuePool, DS_TAG_QUEUE); }
void F_ds_queue_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Size(result, args, DsQueuePool, DS_TAG_QUEUE);
}
void F_ds_queue_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Empty(result, args, DsQueuePool, DS_TAG_QUEUE);
}
void F_ds_queue_enqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Values join in argument order, so after enqueuing 1, 2, 3 the head is 1 and the tail is 3.
    if (CDS_Queue* q = Ds_Arg(args, 0, DS_TAG_QUEUE, DsQueuePool))
        for (int i = 1; i < argc; ++i)
            q->Enqueue(args[i]);
}
void F_ds_queue_dequeue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The value is moved out of the queue, not copied; the head and tail calls below copy and
    // remove nothing.
    if (CDS_Queue* q = Ds_Arg(args, 0, DS_TAG_QUEUE, DsQueuePool))
        TakeOrUndefined(result, q->Dequeue());
}
void F_ds_queue_head(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Ds_Arg(args, 0, DS_TAG_QUEUE, DsQueuePool))
        CopyOrUndefined(result, q->Head());
}
void F_ds_queue_tail(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Ds_Arg(args, 0, DS_TAG_QUEUE, DsQueuePool))
        CopyOrUndefined(result, q->Tail());
}
void F_ds_queue_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Write(result, args, DsQueuePool, DS_TAG_QUEUE);
}
void F_ds_queue_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Read(argc, args, DsQueuePool, DS_TAG_QUEUE);
}

// ---- Lists ----

void F_ds_list_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Held over the whole creation, so that finding a free slot and filling it cannot interleave
    // with async work that is making a list under the same mutex. It is released on return, after
    // the handle is set.
    DsMutexScope lock;
    Create(result, DS_TAG_LIST, DsList_AllocSlot);
}
void F_ds_list_destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the range is checked, so destroying a list twice passes without a report. A handle with
    // another kind's tag or an index outside the pool is still refused.
    const int32_t index = Ds_ArgIndexInRange(args, 0, DS_TAG_LIST, DsListPool.count);
    if (index >= 0)
        DsList_DestroyIndex(index);  // an empty slot is passed over
}
void F_ds_list_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Taken before the argument is resolved, so the slot lookup and the clearing happen under one
    // hold of the mutex.
    DsMutexScope lock;
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        l->Clear();
}
void F_ds_list_copy(RValue&, CInstance*, CInstance*, int, RValue* args) { Copy(args, DsListPool, DS_TAG_LIST); }
void F_ds_list_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Size(result, args, DsListPool, DS_TAG_LIST);
}
void F_ds_list_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Empty(result, args, DsListPool, DS_TAG_LIST);
}
void F_ds_list_add(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Items are added one by one in argument order; a call that names only the list changes
    // nothing.
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        for (int i = 1; i < argc; ++i)
            l->Add(args[i]);
}
void F_ds_list_insert(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        l->Insert(Arg_GetInt32(args, 1), args[2]);
}
void F_ds_list_replace(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        l->Replace(Arg_GetInt32(args, 1), args[2]);
}
void F_ds_list_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        l->Delete(Arg_GetInt32(args, 1));
}
void F_ds_list_find_index(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        Ds_SetReal(result, l->FindIndex(args[1]));
}
void F_ds_list_find_value(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool);
    if (!l)
        return;
    // GetItem answers null for a position without an item, which becomes undefined. The marks are
    // stripped from the copy, because extra bits in the kind would make it compare unequal to the
    // plain kind constants; the stored item keeps them.
    if (RValue* item = l->GetItem(Arg_GetInt32(args, 1)))
        Ds_SetCopyUnmarked(result, *item);
    else
        Ds_SetUndefined(result);
}

namespace {

// Reads the item's raw kind, since the copy handed out by ds_list_find_value has lost its marks. A
// position without an item gives undefined, not false, so the script can tell "not marked" from
// "not there".
void ItemMark(RValue& result, RValue* args, uint32_t mark)
{
    CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool);
    if (!l)
        return;
    if (RValue* item = l->GetItem(Arg_GetInt32(args, 1)))
        Ds_SetBool(result, (item->kind & mark) != 0);
    else
        Ds_SetUndefined(result);
}

void MarkItem(RValue& result, RValue* args, uint32_t mark)
{
    CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool);
    if (!l)
        return;
    if (RValue* item = l->GetItem(Arg_GetInt32(args, 1))) {
        // The copy is made before the mark is added and is unmarked in any case, so the script
        // gets the plain value even when the item was marked earlier.
        Ds_SetCopyUnmarked(result, *item);
        // Only a bit in the kind changes, not the value. The OR adds this mark without removing
        // one that is already set.
        item->kind |= mark;
    } else {
        // A missing item gives -1 here, where ItemMark gives undefined for the same case.
        Ds_SetReal(result, -1.0);
    }
}

}  // namespace

void F_ds_list_is_map(RValue& result, CInstance*, CInstance*, int, RValue* args) { ItemMark(result, args, DS_MARK_MAP); }
void F_ds_list_is_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ItemMark(result, args, DS_MARK_LIST);
}
void F_ds_list_mark_as_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MarkItem(result, args, DS_MARK_LIST);
}
void F_ds_list_mark_as_map(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MarkItem(result, args, DS_MARK_MAP);
}
void F_ds_list_sort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The flag goes on as a bool; turning it into a direction is left to the list, unlike the
    // grid's sort.
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        l->Sort(Arg_GetBool(args, 1));
}
void F_ds_list_shuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        l->Shuffle();
}
void F_ds_list_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Write(result, args, DsListPool, DS_TAG_LIST);
}
void F_ds_list_read(RValue&, CInstance*, CInstance*, int argc, RValue* args) { Read(argc, args, DsListPool, DS_TAG_LIST); }
void F_ds_list_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The index is kept because the warning below names the list by it.
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_LIST, DsListPool);
    if (index < 0)
        return;
    const int32_t position = Arg_GetInt32(args, 1);
    // The one place among the list calls where a position's sign is tested before the list sees
    // it. A negative position is warned about and nothing is stored.
    if (position < 0) {
        Warning_Report("LIST %d index is negative (%d)\n", index, position);
        return;
    }
    DsListPool.slots[index]->Set(position, args[2]);
}
void F_ds_list_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The result's address goes into Set, so the answer is written during the store and not copied
    // here afterwards.
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool))
        l->Set(Arg_GetInt32(args, 1), args[2], &result);
}
void F_ds_list_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Ds_Arg(args, 0, DS_TAG_LIST, DsListPool)) {
        // The result is the value just given, copied from the argument. The grid counterpart reads
        // its cell back instead.
        l->Set(Arg_GetInt32(args, 1), args[2]);
        result = args[2];
    }
}

// ---- Priority queues ----

void F_ds_priority_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // As with stacks and queues no lock is taken, so this belongs on the main thread.
    Create(result, DS_TAG_PRIORITY, DsPriority_AllocSlot);
}
void F_ds_priority_destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Destroy(args, DsPriorityPool, DS_TAG_PRIORITY);
}
void F_ds_priority_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        p->Clear();
}
void F_ds_priority_copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Copy(args, DsPriorityPool, DS_TAG_PRIORITY);
}
void F_ds_priority_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Size(result, args, DsPriorityPool, DS_TAG_PRIORITY);
}
void F_ds_priority_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Empty(result, args, DsPriorityPool, DS_TAG_PRIORITY);
}
void F_ds_priority_add(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The value comes first and its priority second, the same order ds_priority_change_priority
    // uses. Both go on as script values, without conversion to a number here.
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        p->Add(args[1], args[2]);
}
void F_ds_priority_change_priority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        p->ChangePriority(args[1], args[2]);
}
void F_ds_priority_find_priority(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A value the queue does not hold has no priority to point at; that null becomes undefined.
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        CopyOrUndefined(result, p->FindPriority(args[1]));
}
void F_ds_priority_delete_value(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        p->DeleteValue(args[1]);
}
void F_ds_priority_delete_min(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // DeleteMin writes into the result itself instead of returning a slot as Pop does, so
    // TakeOrUndefined is not needed. What an empty queue answers is settled inside DeleteMin.
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        p->DeleteMin(&result);
}
void F_ds_priority_find_min(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Peeks only: the entry stays queued, and null from FindMin becomes undefined.
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        CopyOrUndefined(result, p->FindMin());
}
void F_ds_priority_delete_max(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Mirrors the min form: the result is filled by DeleteMax, and nothing is set here after the
    // call.
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        p->DeleteMax(&result);
}
void F_ds_priority_find_max(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Copies the entry without removing it, so repeated calls give the same value until the queue
    // changes.
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool))
        CopyOrUndefined(result, p->FindMax());
}
void F_ds_priority_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Write(result, args, DsPriorityPool, DS_TAG_PRIORITY);
}
void F_ds_priority_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Spelled out instead of using the Read template because the optional third argument is taken
    // as a boolean here, while Ds_LegacyArg tests it as an integer above zero. The argc test comes
    // first, so args[2] is not read when it was not passed.
    if (CDS_Priority* p = Ds_Arg(args, 0, DS_TAG_PRIORITY, DsPriorityPool)) {
        const char* text = Arg_GetString(args, 1);
        if (text)
            p->ReadText(text, argc >= 3 && Arg_GetBool(args, 2));
    }
}
