// The ds_ script functions of the map, list, stack, queue, priority queue and
// grid, and the ones common to every kind. Conventions: the index argument is the
// first argument's real payload to the nearest integer; a missing structure is the
// non-fatal "Data structure with index does not exist." with the result left
// at real 0; stored arguments are copied, returned elements are copies. Then
// ds_map_secure_save and ds_map_secure_load over the secure map files
// (DS_Secure).
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "DS/DS_Grid.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Priority.h"
#include "DS/DS_Secure.h"
#include "DS/DS_Services.h"
#include "DS/DS_Stack.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "DS/DS_Json.h"
#include "Platform/Platform_Base64.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The structure named by argument 0 (or a given index), or null after the report.
template <typename T> T* Named(DsTable<T>& table, int64_t index)
{
    // A null return means the miss has already been reported, so callers just return and must not
    // report it again.
    T* item = table.Get(index);
    if (item == nullptr) Ds_ReportMissing();
    return item;
}

// The form used by handlers that have the raw argument list. A call without arguments is reported
// like a bad index, and that test comes first so that argument 0 is not read when it does not
// exist.
template <typename T> T* Named(DsTable<T>& table, int argc, SValue* args)
{
    if (argc < 1)
    {
        Ds_ReportMissing();
        return nullptr;
    }
    return Named(table, Ds_IndexNearest(&Arg_At(argc, args, 0)));
}

// Releases whatever the result held before the number overwrites it; without that a string left in
// the slot would lose its last reference here.
void SetReal(SValue* result, double d)
{
    Value_Free(result);
    Value_SetReal(result, d);
}

// Copies an element into the result (real 0 for none); marks never leave.
void ReturnElement(SValue* result, const SValue* element)
{
    // The result is released before the element is read, so the element must not be the result
    // itself or anything the result owns. Callers pass pointers into a structure, or null.
    Value_Free(result);
    if (element == nullptr)
        Value_SetReal(result, 0.0);
    else
        DsValue_CopyUnmarked(result, element);
}

// A position argument: nearest integer; out of the 32-bit range gives -1 (none).
int Position(const SValue* arg)
{
    return static_cast<int>(Ds_IndexNearest(arg));
}

// Works for each kind that has a Write to a stream: stack, queue, list, priority queue and grid.
// The structure is serialised into a temporary stream, the bytes are turned into hex text, and
// that text is given to the result, which is why it is not freed here. The map does not come
// through here, as it writes its own text form.
template <typename T> void ReturnWrite(SValue* result, const T* item)
{
    CStream stream;
    item->Write(&stream);
    Value_Free(result);
    Value_SetStringOwned(result, DsStream_ToHex(&stream));
}

// The arguments of a _read function: index, text, legacy flag. Null when the
// structure is missing or the text argument has no text.
template <typename T>
T* ReadTarget(DsTable<T>& table, int argc, SValue* args, const char** text, bool* legacy)
{
    // Too few arguments end the read silently, unlike a bad index, which is reported on the next
    // line.
    if (argc < 2) return nullptr;
    // The structure is looked up before the text is fetched, so a missing one is reported even
    // when the text argument is unusable too.
    T* item = Named(table, Arg_GetInt32(argc, args, 0));
    if (item == nullptr) return nullptr;
    *text = Arg_GetString(argc, args, 1);
    *legacy = argc == 3 && Arg_GetInt32(argc, args, 2) > 0;
    // With no text the caller gets null although the structure exists, so its Read is skipped and
    // the contents stay as they were. The legacy flag counts only in a call of exactly three
    // arguments, and only when it is above zero.
    return *text != nullptr ? item : nullptr;
}

// ---- common ----

void F_DsSetPrecision(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Uses the argument's real payload directly; without an argument the precision stays as it
    // was.
    if (argc >= 1) DsValue_SetPrecision(Arg_At(argc, args, 0).val);
}

// Asks Ds_Exists instead of going through Named, because a missing structure is an ordinary answer
// here and not an error. The second argument selects the kind of structure. With fewer than two
// arguments the result is left untouched.
void F_DsExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 2) return;
    SetReal(result, Ds_Exists(Ds_IndexNearest(&Arg_At(argc, args, 0)),
                              static_cast<int>(Ds_IndexNearest(&Arg_At(argc, args, 1))))
                        ? 1
                        : 0);
}

// ---- stack ----

void F_DsStackCreate(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    // The table holds the new stack under the index that the script receives; the object lives
    // until F_DsStackDestroy deletes it.
    SetReal(result, g_DsStacks.Insert(new CDS_Stack()));
}

// Table.Free gives up only the slot, so the object has to be deleted separately. The pointer is
// fetched first, since the index no longer leads to the stack once its slot is free, and the slot
// goes before the object so that the table does not hold a pointer to a deleted stack.
void F_DsStackDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Stack* s = Named(g_DsStacks, argc, args);
    if (s == nullptr) return;
    g_DsStacks.Free(Ds_IndexNearest(&Arg_At(argc, args, 0)));
    delete s;
}

void F_DsStackClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Stack* s = Named(g_DsStacks, argc, args)) s->Clear();
}

// Argument 0 is the destination and argument 1 the source. If the destination is missing the
// source is not looked up, so one call makes at most one report, and a missing source leaves the
// destination unchanged.
void F_DsStackCopy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Stack* s = Named(g_DsStacks, argc, args);
    if (s == nullptr || argc < 2) return;
    if (CDS_Stack* source = Named(g_DsStacks, Ds_IndexNearest(&Arg_At(argc, args, 1)))) s->Copy(source);
}

void F_DsStackSize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Stack* s = Named(g_DsStacks, argc, args)) SetReal(result, s->Size());
}

// For a missing stack the result is not written, so the script reads 0, the same answer as for a
// stack that holds something.
void F_DsStackEmpty(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Stack* s = Named(g_DsStacks, argc, args)) SetReal(result, s->Size() == 0 ? 1 : 0);
}

void F_DsStackPush(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The index is truncated here, while the other stack handlers that use Named round it: an
    // index of 2.7 pushes to stack 2, but ds_stack_pop with 2.7 takes from stack 3.
    CDS_Stack* s = argc >= 2 ? g_DsStacks.Get(Ds_IndexTrunc(&Arg_At(argc, args, 0))) : nullptr;
    if (s == nullptr)
    {
        // Reached for an unknown index and also when there is no value to push; in the second case
        // the table was not consulted at all.
        Ds_ReportMissing();
        return;
    }
    // Values go on in argument order, so the last one ends on top: after pushing 1, 2, 3 the next
    // pop returns 3.
    for (int i = 1; i < argc; ++i)
        s->Push(&Arg_At(argc, args, i));
}

void F_DsStackPop(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // ReturnElement copies after Pop has returned, so the pointer from Pop has to stay readable
    // until then. A null from Pop becomes real 0, which a script cannot tell from a popped 0
    // without asking for the size first.
    if (CDS_Stack* s = Named(g_DsStacks, argc, args)) ReturnElement(result, s->Pop());
}

void F_DsStackTop(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Stack* s = Named(g_DsStacks, argc, args)) ReturnElement(result, s->Top());
}

void F_DsStackWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Stack* s = Named(g_DsStacks, argc, args)) ReturnWrite(result, s);
}

// ReadTarget does the checking and the reporting; text and legacy are meaningful only when it
// returns a stack, so they are used only inside the condition.
void F_DsStackRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = nullptr;
    bool legacy = false;
    if (CDS_Stack* s = ReadTarget(g_DsStacks, argc, args, &text, &legacy)) s->Read(text, legacy);
}

// ---- queue ----

void F_DsQueueCreate(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetReal(result, DsQueue_Create());
}

// Same order as for the stack: find the object, release its slot, then delete it.
void F_DsQueueDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Queue* q = Named(g_DsQueues, argc, args);
    if (q == nullptr) return;
    g_DsQueues.Free(Ds_IndexNearest(&Arg_At(argc, args, 0)));
    delete q;
}

void F_DsQueueClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Queue* q = Named(g_DsQueues, argc, args)) q->Clear();
}

// Destination first, source second, each looked up and reported by Named.
void F_DsQueueCopy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Queue* q = Named(g_DsQueues, argc, args);
    if (q == nullptr || argc < 2) return;
    if (CDS_Queue* source = Named(g_DsQueues, Ds_IndexNearest(&Arg_At(argc, args, 1)))) q->Copy(source);
}

void F_DsQueueSize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Queue* q = Named(g_DsQueues, argc, args)) SetReal(result, q->Size());
}

void F_DsQueueEmpty(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Queue* q = Named(g_DsQueues, argc, args)) SetReal(result, q->Size() == 0 ? 1 : 0);
}

void F_DsQueueEnqueue(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Values join in argument order, so the first one given is the first to leave. A call with
    // just the index of an existing queue adds nothing and reports nothing, whereas ds_stack_push
    // reports a call without values.
    if (CDS_Queue* q = Named(g_DsQueues, argc, args))
        for (int i = 1; i < argc; ++i)
            q->Enqueue(&Arg_At(argc, args, i));
}

void F_DsQueueDequeue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // As with Pop, the element is copied after it has left the queue, so the pointer from Dequeue
    // must still be readable at that moment; null turns into real 0.
    if (CDS_Queue* q = Named(g_DsQueues, argc, args)) ReturnElement(result, q->Dequeue());
}

void F_DsQueueHead(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Head and Tail only look: the element is copied to the result and stays in the queue.
    if (CDS_Queue* q = Named(g_DsQueues, argc, args)) ReturnElement(result, q->Head());
}

void F_DsQueueTail(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Queue* q = Named(g_DsQueues, argc, args)) ReturnElement(result, q->Tail());
}

void F_DsQueueWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Queue* q = Named(g_DsQueues, argc, args)) ReturnWrite(result, q);
}

void F_DsQueueRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = nullptr;
    bool legacy = false;
    if (CDS_Queue* q = ReadTarget(g_DsQueues, argc, args, &text, &legacy)) q->Read(text, legacy);
}

// ---- list ----

void F_DsListCreate(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetReal(result, DsList_Create());
}

void F_DsListDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // A call without arguments is turned into index -1, so that it takes the same reporting path
    // as an index outside the table.
    int64_t index = argc >= 1 ? Ds_IndexNearest(&Arg_At(argc, args, 0)) : -1;
    // Checks the range of the index and not whether the slot is occupied; an empty slot inside the
    // range is passed on to DsList_DestroyIndex. That function also does the freeing, so nothing
    // is deleted here.
    if (!g_DsLists.InRange(index))
    {
        Ds_ReportMissing();
        return;
    }
    DsList_DestroyIndex(index);
}

void F_DsListClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_List* l = Named(g_DsLists, argc, args)) l->Clear();
}

void F_DsListCopy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l == nullptr || argc < 2) return;
    if (CDS_List* source = Named(g_DsLists, Ds_IndexNearest(&Arg_At(argc, args, 1)))) l->Copy(source);
}

void F_DsListSize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_List* l = Named(g_DsLists, argc, args)) SetReal(result, l->Size());
}

void F_DsListEmpty(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_List* l = Named(g_DsLists, argc, args)) SetReal(result, l->Size() == 0 ? 1 : 0);
}

void F_DsListAdd(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Named is called only when there is a value to add. The next line reports the short call
    // itself, so a call gives one report and not two.
    CDS_List* l = argc >= 2 ? Named(g_DsLists, argc, args) : nullptr;
    if (argc < 2) Ds_ReportMissing();
    if (l == nullptr) return;
    // Appends in argument order, so the values keep the order in which the script wrote them.
    for (int i = 1; i < argc; ++i)
        l->Add(&Arg_At(argc, args, i));
}

void F_DsListInsert(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The list is looked up before the argument count is tested: a bad index is reported even in a
    // short call, while a short call on an existing list does nothing and says nothing.
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l != nullptr && argc >= 3) l->Insert(Position(&Arg_At(argc, args, 1)), &Arg_At(argc, args, 2));
}

void F_DsListReplace(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l != nullptr && argc >= 3) l->Replace(Position(&Arg_At(argc, args, 1)), &Arg_At(argc, args, 2));
}

void F_DsListSet(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l != nullptr && argc >= 3) l->Set(Position(&Arg_At(argc, args, 1)), &Arg_At(argc, args, 2));
}

// Gives back the value just assigned, as the result of the assignment. It is copied from the
// argument and not read back from the list, and the outcome of Set is not looked at, so the script
// gets the value whatever Set did with the position.
void F_DsListSetPre(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l == nullptr || argc < 3) return;
    l->Set(Position(&Arg_At(argc, args, 1)), &Arg_At(argc, args, 2));
    Value_Free(result);
    Value_Copy(result, &Arg_At(argc, args, 2));
}

// Gives back the value that the position held before the assignment. Set delivers it through its
// third argument, and only a successful Set changes the result.
void F_DsListSetPost(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l == nullptr || argc < 3) return;
    SValue old;
    // Gives old a defined content before Set sees it, so that a successful Set which has no former
    // value to deliver yields 0.
    Value_SetReal(&old, 0.0);
    if (l->Set(Position(&Arg_At(argc, args, 1)), &Arg_At(argc, args, 2), &old))
    {
        // The result is released first, then takes over old by plain structure assignment.
        // Whatever old owns now belongs to the result, so old must not be freed afterwards.
        Value_Free(result);
        *result = old;
    }
}

void F_DsListDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l != nullptr && argc >= 2) l->Delete(Position(&Arg_At(argc, args, 1)));
}

void F_DsListFindIndex(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Truncates the list index where the other list handlers round it: 1.6 means list 1 here and
    // list 2 in ds_list_find_value.
    CDS_List* l = argc >= 1 ? Named(g_DsLists, Ds_IndexTrunc(&Arg_At(argc, args, 0))) : nullptr;
    if (l != nullptr && argc >= 2) SetReal(result, l->FindIndex(&Arg_At(argc, args, 1)));
}

void F_DsListFindValue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    // FindValue receives the result slot and fills it itself, so ReturnElement is not involved.
    if (l != nullptr && argc >= 2) l->FindValue(Position(&Arg_At(argc, args, 1)), result);
}

// Shared by the two mark functions. It changes the element inside the list, so the mark remains
// there after the call, while the script gets an unmarked copy of the value. A position without an
// element leaves both the list and the result alone.
void MarkElement(SValue* result, int argc, SValue* args, uint32_t mark)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    if (l == nullptr || argc < 2) return;
    SValue* element = l->At(Position(&Arg_At(argc, args, 1)));
    if (element == nullptr) return;
    // The mark is added with OR, so the bits that say what type of value this is survive beside
    // it.
    element->kind |= mark;
    ReturnElement(result, element);
}

void F_DsListMarkAsList(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    MarkElement(result, argc, args, DS_MARK_LIST);
}

void F_DsListMarkAsMap(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    MarkElement(result, argc, args, DS_MARK_MAP);
}

void F_DsListSort(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_List* l = Named(g_DsLists, argc, args);
    // The flag counts as true from 0.5 upwards: 0.5 and 1 do, 0.4 and 0 do not, and a NaN compares
    // as false.
    if (l != nullptr && argc >= 2) l->Sort(Arg_GetReal(argc, args, 1) >= 0.5);
}

void F_DsListShuffle(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_List* l = Named(g_DsLists, argc, args)) l->Shuffle();
}

void F_DsListWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_List* l = Named(g_DsLists, argc, args)) ReturnWrite(result, l);
}

void F_DsListRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = nullptr;
    bool legacy = false;
    if (CDS_List* l = ReadTarget(g_DsLists, argc, args, &text, &legacy)) l->Read(text, legacy);
}

// ---- map ----

// Bucket counts ds_map_create accepts: powers of two up to 65536.
bool ValidBucketCount(int64_t n)
{
    // A power of two has a single bit set, so n and n - 1 share none: 64 & 63 is 0, but 48 & 47 is
    // 32. The test for n >= 1 is needed as well, because 0 & -1 is also 0 and zero buckets would
    // pass.
    return n >= 1 && n <= 65536 && (n & (n - 1)) == 0;
}

void F_DsMapCreate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The default stands when no count is given and also when the count is refused; a bad count
    // raises no message, so 48 quietly gives a map with the default number of buckets.
    int buckets = CDS_Map::kDefaultBuckets;
    if (argc == 1)
    {
        // The count is truncated before it is checked, so 64.9 is accepted as 64.
        int64_t n = Ds_IndexTrunc(&Arg_At(argc, args, 0));
        if (ValidBucketCount(n)) buckets = static_cast<int>(n);
    }
    SetReal(result, g_DsMaps.Insert(new CDS_Map(buckets)));
}

void F_DsMapDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    int64_t index = argc >= 1 ? Ds_IndexNearest(&Arg_At(argc, args, 0)) : -1;
    // Tests only the range, as for lists; what happens to an empty slot inside it is up to
    // DsMap_DestroyIndex, which also releases the map.
    if (!g_DsMaps.InRange(index))
    {
        Ds_ReportMissing();
        return;
    }
    DsMap_DestroyIndex(index);
}

void F_DsMapClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Map* m = Named(g_DsMaps, argc, args)) m->Clear();
}

// Argument 0 is overwritten with the contents of argument 1. Both must exist, otherwise the
// destination keeps what it had.
void F_DsMapCopy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m == nullptr || argc < 2) return;
    if (CDS_Map* source = Named(g_DsMaps, Ds_IndexNearest(&Arg_At(argc, args, 1)))) m->Copy(source);
}

void F_DsMapSize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Map* m = Named(g_DsMaps, argc, args)) SetReal(result, m->Size());
}

void F_DsMapEmpty(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Map* m = Named(g_DsMaps, argc, args)) SetReal(result, m->Empty() ? 1 : 0);
}

// The result tells whether the map's Add took the pair, 1 for yes and 0 for no. A missing map also
// reads as 0, but with a report.
void F_DsMapAdd(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m != nullptr && argc >= 3)
        SetReal(result, m->Add(&Arg_At(argc, args, 1), &Arg_At(argc, args, 2)) ? 1 : 0);
}

// Goes through Replace and returns nothing, in contrast to ds_map_replace below, which calls Set
// and hands its outcome to the script.
void F_DsMapSet(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m != nullptr && argc >= 3) m->Replace(&Arg_At(argc, args, 1), &Arg_At(argc, args, 2));
}

// Returns the value being assigned. The result is filled before the map is looked up, so the
// script gets the value even when the map is missing and reported; the list counterpart returns
// nothing in that case. A call with fewer than three arguments ends before any lookup, so it makes
// no report.
void F_DsMapSetPre(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 3) return;
    Value_Free(result);
    Value_Copy(result, &Arg_At(argc, args, 2));
    if (CDS_Map* m = Named(g_DsMaps, argc, args)) m->Replace(&Arg_At(argc, args, 1), &Arg_At(argc, args, 2));
}

// Returns the value that was stored under the key before. The result starts as real 0 and is then
// handed to Replace to receive the old value, so 0 remains if Replace writes none.
void F_DsMapSetPost(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m == nullptr || argc < 3) return;
    Value_Free(result);
    Value_SetReal(result, 0.0);
    m->Replace(&Arg_At(argc, args, 1), &Arg_At(argc, args, 2), result);
    // Clears the top eight bits of the kind and keeps the lower 24. The old value comes straight
    // from the map without passing ReturnElement, so its list or map mark has to be removed here.
    result->kind &= 0x00FFFFFFu;
}

// ds_map_add_list and its sisters: the value must be a real naming an existing
// list (or map); it is stored with the mark, and the map owns the structure.
void MarkedStore(SValue* result, int argc, SValue* args, bool isMap, bool replace)
{
    // isMap chooses which table the value must exist in and which mark is stored; replace chooses
    // between Set and Add. The four thin handlers below cover the four combinations.
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m == nullptr || argc < 3) return;
    const SValue* v = &Arg_At(argc, args, 2);
    // The kind must be exactly a plain real, so a string is refused before its payload could be
    // taken for an index. The value's index is truncated: 3.9 is looked up as 3.
    bool exists = v->kind == VALUE_REAL && (isMap ? g_DsMaps.Get(Ds_IndexTrunc(v)) != nullptr
                                                  : g_DsLists.Get(Ds_IndexTrunc(v)) != nullptr);
    if (!exists)
    {
        // On this path the map is not changed and the result is not written.
        Error_ShowRuntime(isMap ? "Invalid map index for value" : "Invalid list index for value", false);
        return;
    }
    // A separate value is built so that the script's own argument does not acquire the mark. It
    // holds just a number, so there is nothing to free at the end.
    SValue marked;
    Value_SetReal(&marked, v->val);
    // The mark replaces the kind outright and is not ORed in as in MarkElement, so the stored kind
    // is the mark constant alone.
    marked.kind = isMap ? DS_MARK_MAP : DS_MARK_LIST;
    // Both calls answer whether the pair was stored, and that answer becomes the script's 1 or 0.
    bool done = replace ? m->Set(&Arg_At(argc, args, 1), &marked) : m->Add(&Arg_At(argc, args, 1), &marked);
    SetReal(result, done ? 1 : 0);
}

void F_DsMapAddList(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    MarkedStore(result, argc, args, false, false);
}

void F_DsMapAddMap(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    MarkedStore(result, argc, args, true, false);
}

// Stores through Set and reports its outcome as 1 or 0.
void F_DsMapReplace(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m != nullptr && argc >= 3)
        SetReal(result, m->Set(&Arg_At(argc, args, 1), &Arg_At(argc, args, 2)) ? 1 : 0);
}

void F_DsMapReplaceList(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    MarkedStore(result, argc, args, false, true);
}

void F_DsMapReplaceMap(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    MarkedStore(result, argc, args, true, true);
}

void F_DsMapDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m != nullptr && argc >= 2) m->Delete(&Arg_At(argc, args, 1));
}

void F_DsMapExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m != nullptr && argc >= 2) SetReal(result, m->Exists(&Arg_At(argc, args, 1)) ? 1 : 0);
}

// An absent key gives real 0, the same as a key whose stored value is 0; ds_map_exists is the way
// to tell them apart.
void F_DsMapFindValue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m == nullptr || argc < 2) return;
    DsMapEntry* e = m->Find(&Arg_At(argc, args, 1));
    ReturnElement(result, e != nullptr ? &e->value : nullptr);
}

// Turns an entry, or the lack of one, into a key for the four find functions that walk the map. No
// entry gives real 0, so a loop that stops at 0 also stops at a genuine key of 0; counting with
// ds_map_size avoids that.
void ReturnKey(SValue* result, const DsMapEntry* e)
{
    ReturnElement(result, e != nullptr ? &e->key : nullptr);
}

void F_DsMapFindPrevious(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m != nullptr && argc >= 2) ReturnKey(result, m->FindPrevious(&Arg_At(argc, args, 1)));
}

void F_DsMapFindNext(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m != nullptr && argc >= 2) ReturnKey(result, m->FindNext(&Arg_At(argc, args, 1)));
}

void F_DsMapFindFirst(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Map* m = Named(g_DsMaps, argc, args)) ReturnKey(result, m->FindFirst());
}

void F_DsMapFindLast(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Map* m = Named(g_DsMaps, argc, args)) ReturnKey(result, m->FindLast());
}

// The map produces its own text through WriteText instead of the stream and hex form that
// ReturnWrite gives the other kinds. The text is handed to the result, so it is not freed here.
void F_DsMapWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m == nullptr) return;
    Value_Free(result);
    Value_SetStringOwned(result, m->WriteText());
}

void F_DsMapRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Map* m = Named(g_DsMaps, argc, args);
    if (m == nullptr || argc < 2) return;
    // Only a string is read; any other type is ignored without a message and the map keeps its
    // contents. A third argument may be passed but is not looked at.
    if (Arg_IsString(argc, args, 1)) m->ReadText(Arg_Text(argc, args, 1));
}

// ---- priority queue ----

void F_DsPriorityCreate(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetReal(result, g_DsPriorities.Insert(new CDS_Priority()));
}

// Slot first, object second, as in the other destroy handlers that delete the object themselves.
void F_DsPriorityDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Priority* p = Named(g_DsPriorities, argc, args);
    if (p == nullptr) return;
    g_DsPriorities.Free(Ds_IndexNearest(&Arg_At(argc, args, 0)));
    delete p;
}

void F_DsPriorityClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args)) p->Clear();
}

// The priority queue of argument 0 receives the contents of the one in argument 1.
void F_DsPriorityCopy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Priority* p = Named(g_DsPriorities, argc, args);
    if (p == nullptr || argc < 2) return;
    if (CDS_Priority* source = Named(g_DsPriorities, Ds_IndexNearest(&Arg_At(argc, args, 1))))
        p->Copy(source);
}

void F_DsPrioritySize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args)) SetReal(result, p->Size());
}

void F_DsPriorityEmpty(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args)) SetReal(result, p->Size() == 0 ? 1 : 0);
}

void F_DsPriorityAdd(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Priority* p = Named(g_DsPriorities, argc, args);
    if (p != nullptr && argc >= 3) p->Add(&Arg_At(argc, args, 1), &Arg_At(argc, args, 2));
}

void F_DsPriorityChangePriority(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Priority* p = Named(g_DsPriorities, argc, args);
    if (p != nullptr && argc >= 3) p->ChangePriority(&Arg_At(argc, args, 1), &Arg_At(argc, args, 2));
}

// A null from FindPriority becomes real 0, which looks the same as a value stored with priority 0.
void F_DsPriorityFindPriority(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Priority* p = Named(g_DsPriorities, argc, args);
    if (p != nullptr && argc >= 2) ReturnElement(result, p->FindPriority(&Arg_At(argc, args, 1)));
}

void F_DsPriorityDeleteValue(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Priority* p = Named(g_DsPriorities, argc, args);
    if (p != nullptr && argc >= 2) p->DeleteValue(&Arg_At(argc, args, 1));
}

// The removed value is moved into the result; marks never leave.
void F_DsPriorityDeleteMin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args))
    {
        p->DeleteMin(result);
        // DeleteMin writes directly into the result, past ReturnElement and its unmarked copy, so
        // the mark bits have to be masked off at this point.
        result->kind &= VALUE_KIND_MASK;
    }
}

void F_DsPriorityFindMin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args)) ReturnElement(result, p->FindMin());
}

// Mirrors F_DsPriorityDeleteMin for the other end of the queue, including the masking of the kind
// that the direct write makes necessary.
void F_DsPriorityDeleteMax(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args))
    {
        p->DeleteMax(result);
        result->kind &= VALUE_KIND_MASK;
    }
}

// Only looks: the element is copied out without its mark and stays in the queue, unlike with
// ds_priority_delete_max.
void F_DsPriorityFindMax(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args)) ReturnElement(result, p->FindMax());
}

void F_DsPriorityWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Priority* p = Named(g_DsPriorities, argc, args)) ReturnWrite(result, p);
}

void F_DsPriorityRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = nullptr;
    bool legacy = false;
    if (CDS_Priority* p = ReadTarget(g_DsPriorities, argc, args, &text, &legacy)) p->Read(text, legacy);
}

// ---- grid ----

void F_DsGridCreate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Without both dimensions no grid is made and the result stays as it was.
    if (argc < 2) return;
    int w = static_cast<int>(Ds_IndexNearest(&Arg_At(argc, args, 0))),
        h = static_cast<int>(Ds_IndexNearest(&Arg_At(argc, args, 1)));
    SetReal(result, DsGrid_Create(w, h));
}

// The grid is deleted here, after its slot in the table has been given up.
void F_DsGridDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = Named(g_DsGrids, argc, args);
    if (g == nullptr) return;
    g_DsGrids.Free(Ds_IndexNearest(&Arg_At(argc, args, 0)));
    delete g;
}

void F_DsGridCopy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = Named(g_DsGrids, argc, args);
    if (g == nullptr || argc < 2) return;
    if (CDS_Grid* source = Named(g_DsGrids, Ds_IndexNearest(&Arg_At(argc, args, 1)))) g->Copy(source);
}

void F_DsGridResize(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = Named(g_DsGrids, argc, args);
    if (g == nullptr || argc < 3) return;
    // Written as a negated "greater than" so that a NaN is refused too: every comparison with NaN
    // is false, and a test for <= 0 would let it through.
    if (!(Arg_At(argc, args, 1).val > 0) || !(Arg_At(argc, args, 2).val > 0))
    {
        Error_ShowRuntime("Error: Can not resize a grid with a dimension of 0\n", true);
        return;
    }
    // A size past the 32-bit range is as much too large as one past the cell limit.
    bool fits =
        Arg_At(argc, args, 1).val <= DS_GRID_MAX_CELLS && Arg_At(argc, args, 2).val <= DS_GRID_MAX_CELLS;
    // fits is tested first, so Position and Resize see only sizes within the limit on each side.
    // The product is left to Resize: 5000 by 5000 passes the test per side but makes 25,000,000
    // cells, more than the 16,777,216 named in the message.
    if (!fits || !g->Resize(Position(&Arg_At(argc, args, 1)), Position(&Arg_At(argc, args, 2))))
        Error_ShowRuntime("Error: Can not resize a grid to more than 16777216 cells\n", false);
}

void F_DsGridWidth(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Grid* g = Named(g_DsGrids, argc, args)) SetReal(result, g->Width());
}

void F_DsGridHeight(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Grid* g = Named(g_DsGrids, argc, args)) SetReal(result, g->Height());
}

void F_DsGridClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = Named(g_DsGrids, argc, args);
    // The value that fills the grid is required; with only the grid index given, the cells are
    // left alone.
    if (g != nullptr && argc >= 2) g->Clear(&Arg_At(argc, args, 1));
}

// The grid and cell a write names: null when the grid is missing (reported) or
// the cell lies outside it (the writing message on the release console).
CDS_Grid* WriteTarget(int argc, SValue* args, SValue** cell)
{
    *cell = nullptr;
    CDS_Grid* g = Named(g_DsGrids, argc, args);
    // A non-null return promises that *cell is set and that argument 3 exists. The write handlers
    // rely on this and read the value without checking the argument count again. A short call on
    // an existing grid returns null without a message.
    if (g == nullptr || argc < 4) return nullptr;
    int x = Position(&Arg_At(argc, args, 1)), y = Position(&Arg_At(argc, args, 2));
    *cell = g->Cell(x, y);
    if (*cell == nullptr)
    {
        // Shows the position after rounding, as it was looked up, together with the grid's size,
        // so the numbers can differ from the ones the script passed.
        ReleaseConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n",
                               static_cast<int>(Ds_IndexNearest(&Arg_At(argc, args, 0))), x, y, g->Width(),
                               g->Height());
        return nullptr;
    }
    return g;
}

void F_DsGridSet(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    SValue* cell;
    if (WriteTarget(argc, args, &cell) != nullptr) DsValue_Apply(DS_APPLY_SET, cell, &Arg_At(argc, args, 3));
}

// Writes first and then reads the cell back, so the script gets what the cell holds after the
// write, without any mark.
void F_DsGridSetPre(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SValue* cell;
    if (WriteTarget(argc, args, &cell) == nullptr) return;
    DsValue_Apply(DS_APPLY_SET, cell, &Arg_At(argc, args, 3));
    ReturnElement(result, cell);
}

void F_DsGridSetPost(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SValue* cell;
    if (WriteTarget(argc, args, &cell) == nullptr) return;
    // The old content must be copied out before the write on the next line; the other way round
    // the script would get the new value.
    ReturnElement(result, cell);
    DsValue_Apply(DS_APPLY_SET, cell, &Arg_At(argc, args, 3));
}

void F_DsGridAdd(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    SValue* cell;
    // Combines the argument with what the cell already holds; DsValue_Apply updates the cell in
    // place according to the operation code.
    if (WriteTarget(argc, args, &cell) != nullptr) DsValue_Apply(DS_APPLY_ADD, cell, &Arg_At(argc, args, 3));
}

void F_DsGridMultiply(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    SValue* cell;
    if (WriteTarget(argc, args, &cell) != nullptr)
        DsValue_Apply(DS_APPLY_MULTIPLY, cell, &Arg_At(argc, args, 3));
}

// A position outside the grid makes Cell return null, which gives real 0. No console message is
// written for reads, in contrast to the writes that use WriteTarget.
void F_DsGridGet(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = Named(g_DsGrids, argc, args);
    if (g != nullptr && argc >= 3)
        ReturnElement(result, g->Cell(Position(&Arg_At(argc, args, 1)), Position(&Arg_At(argc, args, 2))));
}

// The handlers of release mode: no reports and no messages. They still look
// the grid and the cell up, so nothing outside a grid's cells is touched.
void F_DsGridSetUnguarded(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Uses the table directly, because Named would report a missing grid. The argument count is
    // tested first since arguments 0 to 3 are all read here.
    CDS_Grid* g = argc >= 4 ? g_DsGrids.Get(Ds_IndexNearest(&Arg_At(argc, args, 0))) : nullptr;
    SValue* cell =
        g != nullptr ? g->Cell(Position(&Arg_At(argc, args, 1)), Position(&Arg_At(argc, args, 2))) : nullptr;
    if (cell != nullptr) DsValue_Apply(DS_APPLY_SET, cell, &Arg_At(argc, args, 3));
}

void F_DsGridGetUnguarded(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = argc >= 3 ? g_DsGrids.Get(Ds_IndexNearest(&Arg_At(argc, args, 0))) : nullptr;
    SValue* cell =
        g != nullptr ? g->Cell(Position(&Arg_At(argc, args, 1)), Position(&Arg_At(argc, args, 2))) : nullptr;
    // Without a cell the result is left as it was, while the guarded F_DsGridGet sets it to real 0
    // explicitly for a position outside an existing grid.
    if (cell != nullptr) ReturnElement(result, cell);
}

// A region corner or grid position: the nearest integer, held to the 32-bit
// range (a NaN counts as 0), so far-off corners still clip to the grid's edge.
int64_t Coord(int argc, const SValue* args, int index)
{
    double d = Arg_GetReal(argc, args, index);
    // Has to come before the clamp: clamping a NaN yields the NaN again, and converting that to an
    // integer is undefined.
    if (std::isnan(d)) return 0;
    // Limits the value while it is still a double, so that the conversion to an integer is
    // defined; 3e9 becomes 2147483647 and an infinity ends at one of the two limits.
    d = std::clamp(d, -2147483648.0, 2147483647.0);
    // nearbyint follows the current rounding mode; in the default one a half goes to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(d));
}

// The grid of argument 0 when there are at least `need` arguments.
CDS_Grid* GridArg(int argc, SValue* args, int need)
{
    // A missing grid is reported even if arguments are lacking as well; an existing grid with too
    // few arguments gives null silently. After a non-null return the caller may read arguments up
    // to need - 1.
    CDS_Grid* g = Named(g_DsGrids, argc, args);
    return g != nullptr && argc >= need ? g : nullptr;
}

// A region's corners and a disk's centre and radius, each read in its own
// statement: a wrong argument is reported by position, the first one first.
struct Region
{
    // Kept in 64 bits although Coord limits each value to 32, and kept in the order given: no
    // corner is swapped or clipped at this level.
    int64_t x1, y1, x2, y2;
};

// Takes four arguments in a row starting at first, which is 1 for the region functions and 2 where
// argument 1 names a source grid. Separate statements matter because C++ leaves the order in which
// the arguments of one call are evaluated open.
Region RegionArg(int argc, const SValue* args, int first)
{
    Region r;
    r.x1 = Coord(argc, args, first);
    r.y1 = Coord(argc, args, first + 1);
    r.x2 = Coord(argc, args, first + 2);
    r.y2 = Coord(argc, args, first + 3);
    return r;
}

// Unlike a region's corners these stay unrounded, so a disk may be centred between cells and have
// a fractional radius.
struct Disk
{
    double x, y, r;
};

Disk DiskArg(int argc, const SValue* args)
{
    Disk d;
    d.x = Arg_GetReal(argc, args, 1);
    d.y = Arg_GetReal(argc, args, 2);
    d.r = Arg_GetReal(argc, args, 3);
    return d;
}

// Common body of the set, add and multiply region functions; operation is one of the DS_APPLY_
// codes. Six arguments are needed: the grid, four corners, and the value at position 5.
void ApplyRegion(int operation, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 6);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    g->ApplyRegion(operation, r.x1, r.y1, r.x2, r.y2, &Arg_At(argc, args, 5));
}

// Five arguments here: the grid, centre x, centre y, radius, and the value at position 4.
void ApplyDisk(int operation, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    g->ApplyDisk(operation, d.x, d.y, d.r, &Arg_At(argc, args, 4));
}

// Applies a region of one grid to another. Arguments are the target grid, the source grid, the
// source corners at 2 to 5, and at 6 and 7 the position in the target. The target is looked up
// first, so if both grids are missing only the target is reported.
void ApplyGridRegion(int operation, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 8);
    if (g == nullptr) return;
    CDS_Grid* source = Named(g_DsGrids, Ds_IndexNearest(&Arg_At(argc, args, 1)));
    if (source == nullptr) return;
    const Region from = RegionArg(argc, args, 2);
    // x and y get statements of their own, as the corners do, so that a wrong x is reported ahead
    // of a wrong y.
    const int64_t x = Coord(argc, args, 6);
    const int64_t y = Coord(argc, args, 7);
    g->ApplyGridRegion(operation, source, from.x1, from.y1, from.x2, from.y2, x, y);
}

// This and the eight handlers after it only fix the operation code; checking and reading of the
// arguments happen in the three shared functions above.
void F_DsGridSetRegion(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyRegion(DS_APPLY_SET, argc, args);
}

void F_DsGridAddRegion(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyRegion(DS_APPLY_ADD, argc, args);
}

void F_DsGridMultiplyRegion(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyRegion(DS_APPLY_MULTIPLY, argc, args);
}

void F_DsGridSetDisk(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyDisk(DS_APPLY_SET, argc, args);
}

void F_DsGridAddDisk(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyDisk(DS_APPLY_ADD, argc, args);
}

void F_DsGridMultiplyDisk(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyDisk(DS_APPLY_MULTIPLY, argc, args);
}

void F_DsGridSetGridRegion(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyGridRegion(DS_APPLY_SET, argc, args);
}

void F_DsGridAddGridRegion(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyGridRegion(DS_APPLY_ADD, argc, args);
}

void F_DsGridMultiplyGridRegion(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    ApplyGridRegion(DS_APPLY_MULTIPLY, argc, args);
}

// Argument 0 the grid, then a region's corners or a disk's centre and radius,
// then the value looked for.
void F_DsGridGetSum(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Five arguments suffice, since the sum, mean, maximum and minimum of a region take no value
    // to look for.
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    SetReal(result, g->GetSum(r.x1, r.y1, r.x2, r.y2));
}

void F_DsGridGetMean(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    SetReal(result, g->GetMean(r.x1, r.y1, r.x2, r.y2));
}

void F_DsGridGetMax(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    // GetMax hands back an element and not a number, so the result goes through ReturnElement: the
    // type of the cell is kept, its mark is dropped, and null becomes real 0. GetMin is handled
    // the same way.
    ReturnElement(result, g->GetMax(r.x1, r.y1, r.x2, r.y2));
}

void F_DsGridGetMin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    ReturnElement(result, g->GetMin(r.x1, r.y1, r.x2, r.y2));
}

void F_DsGridGetDiskSum(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // A disk needs one argument less than a region: the grid, the centre and the radius.
    CDS_Grid* g = GridArg(argc, args, 4);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    SetReal(result, g->GetDiskSum(d.x, d.y, d.r));
}

void F_DsGridGetDiskMean(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 4);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    SetReal(result, g->GetDiskMean(d.x, d.y, d.r));
}

void F_DsGridGetDiskMax(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 4);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    // Returned as an element, as for the region maximum, whereas the disk's sum and mean are plain
    // reals.
    ReturnElement(result, g->GetDiskMax(d.x, d.y, d.r));
}

void F_DsGridGetDiskMin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 4);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    ReturnElement(result, g->GetDiskMin(d.x, d.y, d.r));
}

void F_DsGridValueExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Six arguments, because the value looked for follows the four corners at position 5.
    CDS_Grid* g = GridArg(argc, args, 6);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    SetReal(result, g->ValueExists(r.x1, r.y1, r.x2, r.y2, &Arg_At(argc, args, 5)) ? 1 : 0);
}

void F_DsGridValueX(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 6);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    // Gives only the x of the match; the y comes from a separate ds_grid_value_y call. Both calls
    // need the same region and value, and an unchanged grid in between, for the two numbers to
    // belong together.
    SetReal(result, g->ValueX(r.x1, r.y1, r.x2, r.y2, &Arg_At(argc, args, 5)));
}

void F_DsGridValueY(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 6);
    if (g == nullptr) return;
    const Region r = RegionArg(argc, args, 1);
    SetReal(result, g->ValueY(r.x1, r.y1, r.x2, r.y2, &Arg_At(argc, args, 5)));
}

void F_DsGridValueDiskExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // For a disk the value looked for stands at position 4, after the radius, hence five
    // arguments.
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    SetReal(result, g->ValueDiskExists(d.x, d.y, d.r, &Arg_At(argc, args, 4)) ? 1 : 0);
}

void F_DsGridValueDiskX(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    SetReal(result, g->ValueDiskX(d.x, d.y, d.r, &Arg_At(argc, args, 4)));
}

void F_DsGridValueDiskY(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CDS_Grid* g = GridArg(argc, args, 5);
    if (g == nullptr) return;
    const Disk d = DiskArg(argc, args);
    SetReal(result, g->ValueDiskY(d.x, d.y, d.r, &Arg_At(argc, args, 4)));
}

void F_DsGridShuffle(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Grid* g = Named(g_DsGrids, argc, args)) g->Shuffle();
}

void F_DsGridSort(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Stricter than the other grid handlers: anything but exactly three real arguments ends the
    // call silently, before the grid is looked up, so even a bad grid index is not reported then.
    if (argc != 3 || !Arg_IsReal(argc, args, 0) || !Arg_IsReal(argc, args, 1) || !Arg_IsReal(argc, args, 2))
        return;
    // Both the grid index and the column are truncated, so 1.9 means grid 1 here but grid 2 in the
    // handlers that round.
    if (CDS_Grid* g = Named(g_DsGrids, Ds_IndexTrunc(&Arg_At(argc, args, 0))))
        g->Sort(Ds_IndexTrunc(&Arg_At(argc, args, 1)), Arg_FlagStrict(argc, args, 2));
}

void F_DsGridWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CDS_Grid* g = Named(g_DsGrids, argc, args)) ReturnWrite(result, g);
}

void F_DsGridRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = nullptr;
    bool legacy = false;
    if (CDS_Grid* g = ReadTarget(g_DsGrids, argc, args, &text, &legacy)) g->Read(text, legacy);
}
// ds_map_secure_save (map, file name) and ds_map_secure_load (file name).
void F_DsMapSecureSave(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The file name is checked before the map is touched; without usable text for it nothing is
    // written and nothing is reported.
    if (argc < 2 || !Arg_IsString(argc, args, 1) || Arg_Text(argc, args, 1) == nullptr) return;
    const std::string header = DsMap_SecureHeader();
    SValue json{};
    Json_MapToText(static_cast<int>(Ds_IndexNearest(&Arg_At(argc, args, 0))), &json);
    if (Value_Kind(&json) != VALUE_STRING) return; // no such map: nothing is written
    const char* text = json.str != nullptr ? json.str : "";
    // Counts the terminating zero too, so that it is encoded with the text and the loader gets
    // back a string that ends by itself.
    const size_t length = std::strlen(text) + 1;
    // Base64 turns each started group of three bytes into four characters. For a text of 3
    // characters the length is 4, (4 + 2) / 3 * 4 gives 8 characters, and the last + 1 leaves room
    // for a terminator. The vector starts zero-filled.
    std::vector<char> file(kDsMapSecureHeaderSize + (length + 2) / 3 * 4 + 1);
    // Copies a fixed number of bytes, so the header string must be at least kDsMapSecureHeaderSize
    // long.
    std::memcpy(file.data(), header.c_str(), kDsMapSecureHeaderSize);
    Base64_Encode(reinterpret_cast<const unsigned char*>(text), length, file.data() + kDsMapSecureHeaderSize);
    // The size is the header plus the encoded characters, without the terminator. strlen starts
    // behind the header, so the header's own bytes have no influence on the measured length.
    File_WriteToSave(Arg_Text(argc, args, 1), file.data(),
                     kDsMapSecureHeaderSize + std::strlen(file.data() + kDsMapSecureHeaderSize));
    // Released only now because text points into json until the encoding is done. The early return
    // above leaves json without a string, so it has nothing to free.
    Value_Free(&json);
}

void F_DsMapSecureLoad(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_Free(result);
    // Set before anything is checked, so a missing file name, an unreadable file and a header that
    // does not match all return -1.
    Value_SetReal(result, -1.0);
    if (argc < 1 || !Arg_IsString(argc, args, 0)) return;
    size_t size = 0;
    unsigned char* bytes = File_LoadFromSave(Arg_Text(argc, args, 0), &size);
    if (bytes == nullptr) return;
    // The size is tested first, so the header comparison runs only on a file longer than the
    // header; a file with a header and no body is refused as well.
    if (size > kDsMapSecureHeaderSize &&
        DsMap_SecureHeaderMatches(reinterpret_cast<const char*>(bytes), size))
    {
        const size_t bodyLength = size - kDsMapSecureHeaderSize;
        // The copy adds the terminating zero that c_str needs for the decoder; the loaded bytes
        // come only with a size.
        std::string body(reinterpret_cast<const char*>(bytes) + kDsMapSecureHeaderSize, bodyLength);
        // Four characters decode to three bytes, and four spare bytes are added: a body of 8
        // characters gets 8 * 3 / 4 + 4 = 10 bytes.
        std::vector<unsigned char> decoded(bodyLength * 3 / 4 + 4);
        Base64_Decode(body.c_str(), decoded.size(), decoded.data(), true);
        // Guarantees that the text handed to the JSON parser ends inside the buffer, even when the
        // file's body did not contain an encoded terminator.
        decoded.back() = 0;
        const int index = Json_TextToMap(reinterpret_cast<const char*>(decoded.data()), -1);
        // Replaces the -1 with whatever index the parser returned for the map it built.
        Value_SetReal(result, index);
    }
    // The loaded buffer belongs to this function; both a matching and a refused file reach this
    // line, and the earlier returns happen while there is no buffer.
    ZK_FREE(bytes);
}

} // namespace

// Swaps the handlers behind just two script names, ds_grid_get and ds_grid_set; the other grid
// functions keep their reports in either mode. InitDataStructureFunctions registers the guarded
// pair, so this belongs after it.
void SetGridBoundsChecking(bool guarded)
{
    Function_Replace("ds_grid_get", guarded ? F_DsGridGet : F_DsGridGetUnguarded);
    Function_Replace("ds_grid_set", guarded ? F_DsGridSet : F_DsGridSetUnguarded);
}

// The argument runs against the name: true selects the guarded handlers with reports, false the
// quiet ones of release mode.
void DsGrid_SetReleaseMode(bool testing)
{
    SetGridBoundsChecking(testing);
}

// Lets engine code add to a map by building script arguments and calling the ds_map_add handler,
// so a missing map is reported just as for a script. The 1 or 0 it returns is dropped. The value
// is stored as a double, exact up to 2 to the power 53: 9007199254740993 would be stored as
// 9007199254740992.
void DsMap_AddInt(int index, const char* key, int64_t value)
{
    SValue args[3];
    Value_SetReal(&args[0], index);
    Value_SetString(&args[1], key);
    Value_SetReal(&args[2], static_cast<double>(value));
    SValue result;
    // Needed because the handler releases the result before writing it, and releasing an
    // uninitialised value would act on random content.
    Value_SetReal(&result, 0.0);
    F_DsMapAdd(&result, nullptr, nullptr, 3, args);
    // The key is the only argument here that holds a string; the map keeps its own copy, so the
    // temporary can go.
    Value_Free(&args[1]);
}

// The same route as DsMap_AddInt with a string as the value, so two temporaries, key and text,
// have to be freed afterwards.
void DsMap_AddText(int index, const char* key, const char* text)
{
    SValue args[3];
    Value_SetReal(&args[0], index);
    Value_SetString(&args[1], key);
    Value_SetString(&args[2], text);
    SValue result;
    Value_SetReal(&result, 0.0);
    F_DsMapAdd(&result, nullptr, nullptr, 3, args);
    Value_Free(&args[1]);
    Value_Free(&args[2]);
}

void DsMap_Destroy(int index)
{
    SValue arg;
    Value_SetReal(&arg, index);
    // Null is acceptable as the result only because F_DsMapDestroy does not use that parameter;
    // most handlers here that return something write through it without a check.
    F_DsMapDestroy(nullptr, nullptr, nullptr, 1, &arg);
}

// Makes the handlers reachable under their script names. The number is the count of arguments a
// call takes, -1 meaning a variable count, and Function_Admit allows a further count for the same
// name. The handlers still test argc themselves, and a new function needs its entry here as well
// as its handler.
void InitDataStructureFunctions()
{
    Function_Add("ds_set_precision", F_DsSetPrecision, 1);
    Function_Add("ds_exists", F_DsExists, 2);
    Function_Add("ds_stack_create", F_DsStackCreate, 0);
    Function_Add("ds_stack_destroy", F_DsStackDestroy, 1);
    Function_Add("ds_stack_clear", F_DsStackClear, 1);
    Function_Add("ds_stack_copy", F_DsStackCopy, 2);
    Function_Add("ds_stack_size", F_DsStackSize, 1);
    Function_Add("ds_stack_empty", F_DsStackEmpty, 1);
    // Variable count, as for ds_queue_enqueue and ds_list_add: the index is followed by as many
    // values as the script likes.
    Function_Add("ds_stack_push", F_DsStackPush, -1);
    Function_Add("ds_stack_pop", F_DsStackPop, 1);
    Function_Add("ds_stack_top", F_DsStackTop, 1);
    Function_Add("ds_stack_write", F_DsStackWrite, 1);
    Function_Add("ds_stack_read", F_DsStackRead, 2);
    Function_Admit("ds_stack_read", {3}); // the legacy flag
    Function_Add("ds_queue_create", F_DsQueueCreate, 0);
    Function_Add("ds_queue_destroy", F_DsQueueDestroy, 1);
    Function_Add("ds_queue_clear", F_DsQueueClear, 1);
    Function_Add("ds_queue_copy", F_DsQueueCopy, 2);
    Function_Add("ds_queue_size", F_DsQueueSize, 1);
    Function_Add("ds_queue_empty", F_DsQueueEmpty, 1);
    Function_Add("ds_queue_enqueue", F_DsQueueEnqueue, -1);
    Function_Add("ds_queue_dequeue", F_DsQueueDequeue, 1);
    Function_Add("ds_queue_head", F_DsQueueHead, 1);
    Function_Add("ds_queue_tail", F_DsQueueTail, 1);
    Function_Add("ds_queue_write", F_DsQueueWrite, 1);
    Function_Add("ds_queue_read", F_DsQueueRead, 2);
    Function_Admit("ds_queue_read", {3});
    Function_Add("ds_list_create", F_DsListCreate, 0);
    Function_Add("ds_list_destroy", F_DsListDestroy, 1);
    Function_Add("ds_list_clear", F_DsListClear, 1);
    Function_Add("ds_list_copy", F_DsListCopy, 2);
    Function_Add("ds_list_size", F_DsListSize, 1);
    Function_Add("ds_list_empty", F_DsListEmpty, 1);
    Function_Add("ds_list_add", F_DsListAdd, -1);
    Function_Add("ds_list_insert", F_DsListInsert, 3);
    Function_Add("ds_list_replace", F_DsListReplace, 3);
    Function_Add("ds_list_delete", F_DsListDelete, 2);
    Function_Add("ds_list_find_index", F_DsListFindIndex, 2);
    Function_Add("ds_list_find_value", F_DsListFindValue, 2);
    Function_Add("ds_list_mark_as_list", F_DsListMarkAsList, 2);
    Function_Add("ds_list_mark_as_map", F_DsListMarkAsMap, 2);
    Function_Add("ds_list_sort", F_DsListSort, 2);
    Function_Add("ds_list_shuffle", F_DsListShuffle, 1);
    Function_Add("ds_list_write", F_DsListWrite, 1);
    Function_Add("ds_list_read", F_DsListRead, 2);
    Function_Admit("ds_list_read", {3});
    Function_Add("ds_list_set", F_DsListSet, 3);
    Function_Add("ds_list_set_post", F_DsListSetPost, 3);
    Function_Add("ds_list_set_pre", F_DsListSetPre, 3);
    Function_Add("ds_map_create", F_DsMapCreate, 0);
    Function_Admit("ds_map_create", {1}); // the bucket count
    Function_Add("ds_map_destroy", F_DsMapDestroy, 1);
    Function_Add("ds_map_clear", F_DsMapClear, 1);
    Function_Add("ds_map_copy", F_DsMapCopy, 2);
    Function_Add("ds_map_size", F_DsMapSize, 1);
    Function_Add("ds_map_empty", F_DsMapEmpty, 1);
    Function_Add("ds_map_add", F_DsMapAdd, 3);
    Function_Add("ds_map_set", F_DsMapSet, 3);
    Function_Add("ds_map_set_pre", F_DsMapSetPre, 3);
    Function_Add("ds_map_set_post", F_DsMapSetPost, 3);
    Function_Add("ds_map_add_list", F_DsMapAddList, 3);
    Function_Add("ds_map_add_map", F_DsMapAddMap, 3);
    Function_Add("ds_map_replace", F_DsMapReplace, 3);
    Function_Add("ds_map_replace_list", F_DsMapReplaceList, 3);
    Function_Add("ds_map_replace_map", F_DsMapReplaceMap, 3);
    Function_Add("ds_map_delete", F_DsMapDelete, 2);
    Function_Add("ds_map_exists", F_DsMapExists, 2);
    Function_Add("ds_map_find_value", F_DsMapFindValue, 2);
    Function_Add("ds_map_find_previous", F_DsMapFindPrevious, 2);
    Function_Add("ds_map_find_next", F_DsMapFindNext, 2);
    Function_Add("ds_map_find_first", F_DsMapFindFirst, 1);
    Function_Add("ds_map_find_last", F_DsMapFindLast, 1);
    Function_Add("ds_map_write", F_DsMapWrite, 1);
    Function_Add("ds_map_read", F_DsMapRead, 2);
    Function_Admit("ds_map_read", {3}); // a flag without effect
    Function_Add("ds_map_secure_save", F_DsMapSecureSave, 2);
    Function_Add("ds_map_secure_load", F_DsMapSecureLoad, 1);
    Function_Add("ds_priority_create", F_DsPriorityCreate, 0);
    Function_Add("ds_priority_destroy", F_DsPriorityDestroy, 1);
    Function_Add("ds_priority_clear", F_DsPriorityClear, 1);
    Function_Add("ds_priority_copy", F_DsPriorityCopy, 2);
    Function_Add("ds_priority_size", F_DsPrioritySize, 1);
    Function_Add("ds_priority_empty", F_DsPriorityEmpty, 1);
    Function_Add("ds_priority_add", F_DsPriorityAdd, 3);
    Function_Add("ds_priority_change_priority", F_DsPriorityChangePriority, 3);
    Function_Add("ds_priority_find_priority", F_DsPriorityFindPriority, 2);
    Function_Add("ds_priority_delete_value", F_DsPriorityDeleteValue, 2);
    Function_Add("ds_priority_delete_min", F_DsPriorityDeleteMin, 1);
    Function_Add("ds_priority_find_min", F_DsPriorityFindMin, 1);
    Function_Add("ds_priority_delete_max", F_DsPriorityDeleteMax, 1);
    Function_Add("ds_priority_find_max", F_DsPriorityFindMax, 1);
    Function_Add("ds_priority_write", F_DsPriorityWrite, 1);
    Function_Add("ds_priority_read", F_DsPriorityRead, 2);
    Function_Admit("ds_priority_read", {3});
    Function_Add("ds_grid_create", F_DsGridCreate, 2);
    Function_Add("ds_grid_destroy", F_DsGridDestroy, 1);
    Function_Add("ds_grid_copy", F_DsGridCopy, 2);
    Function_Add("ds_grid_resize", F_DsGridResize, 3);
    Function_Add("ds_grid_width", F_DsGridWidth, 1);
    Function_Add("ds_grid_height", F_DsGridHeight, 1);
    Function_Add("ds_grid_clear", F_DsGridClear, 2);
    // The guarded version is the starting state for this name and for ds_grid_get;
    // SetGridBoundsChecking may exchange both later by these same names, so the spelling must
    // agree.
    Function_Add("ds_grid_set", F_DsGridSet, 4);
    Function_Add("ds_grid_set_pre", F_DsGridSetPre, 4);
    Function_Add("ds_grid_set_post", F_DsGridSetPost, 4);
    Function_Add("ds_grid_add", F_DsGridAdd, 4);
    Function_Add("ds_grid_multiply", F_DsGridMultiply, 4);
    Function_Add("ds_grid_set_region", F_DsGridSetRegion, 6);
    Function_Add("ds_grid_add_region", F_DsGridAddRegion, 6);
    Function_Add("ds_grid_multiply_region", F_DsGridMultiplyRegion, 6);
    Function_Add("ds_grid_set_disk", F_DsGridSetDisk, 5);
    Function_Add("ds_grid_add_disk", F_DsGridAddDisk, 5);
    Function_Add("ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5);
    Function_Add("ds_grid_set_grid_region", F_DsGridSetGridRegion, 8);
    Function_Add("ds_grid_add_grid_region", F_DsGridAddGridRegion, 8);
    Function_Add("ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8);
    Function_Add("ds_grid_get", F_DsGridGet, 3);
    Function_Add("ds_grid_get_sum", F_DsGridGetSum, 5);
    Function_Add("ds_grid_get_max", F_DsGridGetMax, 5);
    Function_Add("ds_grid_get_min", F_DsGridGetMin, 5);
    Function_Add("ds_grid_get_mean", F_DsGridGetMean, 5);
    Function_Add("ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4);
    Function_Add("ds_grid_get_disk_max", F_DsGridGetDiskMax, 4);
    Function_Add("ds_grid_get_disk_min", F_DsGridGetDiskMin, 4);
    Function_Add("ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4);
    Function_Add("ds_grid_value_exists", F_DsGridValueExists, 6);
    Function_Add("ds_grid_value_x", F_DsGridValueX, 6);
    Function_Add("ds_grid_value_y", F_DsGridValueY, 6);
    Function_Add("ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5);
    Function_Add("ds_grid_value_disk_x", F_DsGridValueDiskX, 5);
    Function_Add("ds_grid_value_disk_y", F_DsGridValueDiskY, 5);
    Function_Add("ds_grid_shuffle", F_DsGridShuffle, 1);
    Function_Add("ds_grid_write", F_DsGridWrite, 1);
    Function_Add("ds_grid_read", F_DsGridRead, 2);
    Function_Admit("ds_grid_read", {3});
    Function_Add("ds_grid_sort", F_DsGridSort, 3);
}
