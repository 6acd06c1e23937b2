// The room table, the room names, the room order and the id counters.
#include "Room/Room_Table.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Object/Object_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Load.h"

namespace
{
CRoom** g_rooms = nullptr;
char** g_names = nullptr; // parallel to g_rooms, owned copies
int g_roomCount = 0;

int32_t* g_order = nullptr;
int g_orderCount = 0;

int32_t g_lastInstanceId = 0;
int32_t g_lastTileId = 0;

// Room creation codes made at load, each with the source text it was made
// from (null for a compiled code). Rooms and their copies share the codes, so
// they live until the table is emptied.
struct KeptCode
{
    CCode* code;
    char* text;
};
KeptCode* g_codes = nullptr;
int g_codeCount = 0;
int g_codeCapacity = 0;

void KeepCode(CCode* code, char* text)
{
    if (g_codeCount == g_codeCapacity)
    {
        g_codeCapacity = g_codeCapacity * 2 + 8;
        g_codes = static_cast<KeptCode*>(ZK_REALLOC(g_codes, sizeof(KeptCode) * g_codeCapacity));
    }
    g_codes[g_codeCount++] = {code, text};
}

const char kUndefined[] = "<undefined>";

// Inserts an empty slot at the index (the later slots move up one place).
void InsertSlot(int index)
{
    g_rooms = static_cast<CRoom**>(ZK_REALLOC(g_rooms, sizeof(CRoom*) * (g_roomCount + 1)));
    g_names = static_cast<char**>(ZK_REALLOC(g_names, sizeof(char*) * (g_roomCount + 1)));
    memmove(&g_rooms[index + 1], &g_rooms[index], sizeof(CRoom*) * (g_roomCount - index));
    memmove(&g_names[index + 1], &g_names[index], sizeof(char*) * (g_roomCount - index));
    g_rooms[index] = nullptr;
    g_names[index] = nullptr;
    ++g_roomCount;
}

// A room resource given instances (room_duplicate, room_assign) keeps them
// only as material for its next visit: they leave the instance-id table and
// their objects' lists, so lookups and object loops see only the instances of
// the room being played. Building a running room from the resource copies
// them back in.
void ParkInstances(CRoom* room)
{
    for (InstanceList* list : {&room->m_Active, &room->m_Deactive})
        for (CInstance* inst = list->m_pFirst; inst != nullptr; inst = inst->i_next)
        {
            Instance_RemoveFromHash(inst);
            if (inst->i_object != nullptr) inst->i_object->RemoveInstance(inst);
        }
}

void FreeCodes()
{
    for (int i = 0; i < g_codeCount; ++i)
    {
        delete g_codes[i].code;
        ZK_FREE(g_codes[i].text);
    }
    ZK_FREE(g_codes);
    g_codes = nullptr;
    g_codeCount = 0;
    g_codeCapacity = 0;
}
} // namespace

void Room_TableResize(int count)
{
    for (int i = count; i < g_roomCount; ++i)
    {
        delete g_rooms[i];
        ZK_FREE(g_names[i]);
    }
    if (count == 0)
    {
        ZK_FREE(g_rooms);
        ZK_FREE(g_names);
        g_rooms = nullptr;
        g_names = nullptr;
        g_roomCount = 0;
        return;
    }
    g_rooms = static_cast<CRoom**>(ZK_REALLOC(g_rooms, sizeof(CRoom*) * count));
    g_names = static_cast<char**>(ZK_REALLOC(g_names, sizeof(char*) * count));
    for (int i = g_roomCount; i < count; ++i)
    {
        g_rooms[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_roomCount = count;
}

void Room_TableSet(int index, CRoom* room, const char* name)
{
    if (index < 0 || index >= g_roomCount) return;
    if (g_rooms[index] != room) delete g_rooms[index];
    ZK_FREE(g_names[index]);
    g_rooms[index] = room;
    g_names[index] = name ? ZK_STRDUP(name) : nullptr;
}

void Room_KeepCode(CCode* code)
{
    if (code != nullptr) KeepCode(code, nullptr);
}

CCode* Room_MakeTextCode(const char* text)
{
    // The code reads its source text until it is compiled (and, for the tree
    // interpreter, while it lives), so it gets a copy that lives as long as it.
    char* copy = text ? ZK_STRDUP(text) : nullptr;
    CCode* code = new CCode(copy, false);
    KeepCode(code, copy);
    return code;
}

void Room_Init()
{
    Room_FreeAll();
    Draw_ResetGUILayer();
}

void Room_Shutdown()
{
    Room_FreeAll();
}

void Room_FreeAll()
{
    Room_TableResize(0);
    ZK_FREE(g_order);
    g_order = nullptr;
    g_orderCount = 0;
    FreeCodes();
    Code_FreeRoomTable();
    RoomEntry_FreeAll();
    Run_Room = nullptr;
}

int Room_Count()
{
    return g_roomCount;
}

bool Room_Exists(int index)
{
    return index >= 0 && index < g_roomCount && g_rooms[index] != nullptr;
}

CRoom* Room_Get(int index)
{
    return (index >= 0 && index < g_roomCount) ? g_rooms[index] : nullptr;
}

const char* Room_GetName(int index)
{
    if (!Room_Exists(index)) return kUndefined;
    return g_names[index] ? g_names[index] : "";
}

int Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_roomCount; ++i)
        if (g_rooms[i] != nullptr && g_names[i] != nullptr && strcmp(g_names[i], name) == 0) return i;
    return -1;
}

int Room_First()
{
    return g_orderCount > 0 ? g_order[0] : -1;
}

int Room_Last()
{
    return g_orderCount > 0 ? g_order[g_orderCount - 1] : -1;
}

int Room_Previous(int room)
{
    for (int i = 1; i < g_orderCount; ++i)
        if (g_order[i] == room) return g_order[i - 1];
    return -1;
}

int Room_Next(int room)
{
    for (int i = g_orderCount - 2; i >= 0; --i)
        if (g_order[i] == room) return g_order[i + 1];
    return -1;
}

int Room_OrderCount()
{
    return g_orderCount;
}

int Room_OrderGet(int position)
{
    return (position >= 0 && position < g_orderCount) ? g_order[position] : -1;
}

void Room_SetOrder(const uint8_t* indices, int count)
{
    ZK_FREE(g_order);
    g_order = nullptr;
    g_orderCount = 0;
    if (count <= 0) return;
    g_order = static_cast<int32_t*>(ZK_ALLOC(sizeof(int32_t) * count));
    memcpy(g_order, indices, sizeof(int32_t) * count);
    g_orderCount = count;
}

int Room_Add()
{
    int index = g_roomCount;
    char name[128];
    snprintf(name, sizeof(name), "__newroom%d", index);
    InsertSlot(index);
    g_names[index] = ZK_STRDUP(name);
    CRoom* room = new CRoom();
    room->CreateOwnEntry();
    g_rooms[index] = room;
    return index;
}

int Room_Duplicate(int index)
{
    if (!Room_Exists(index)) return -1;
    int created = g_roomCount;
    char name[128];
    snprintf(name, sizeof(name), "__newroom%d", created);
    CRoom* source = g_rooms[index];
    CRoom* room = new CRoom();
    room->m_ownsEntry = true;
    // Built before the slot is inserted, so the source is read as it was.
    Room_CopyFrom(room, source, false);
    ParkInstances(room);
    InsertSlot(created);
    g_names[created] = ZK_STRDUP(name);
    g_rooms[created] = room;
    return created;
}

bool Room_Assign(int destination, int source)
{
    if (!Room_Exists(destination) || !Room_Exists(source)) return false;
    // The copy is made before the destination slot changes, so assigning a
    // room onto itself copies it rather than an empty room; the room it
    // replaces is freed.
    CRoom* room = new CRoom();
    Room_CopyFrom(room, g_rooms[source], true);
    ParkInstances(room);
    CRoom* old = g_rooms[destination];
    g_rooms[destination] = room;
    delete old;
    return true;
}

bool Room_Prepare()
{
    if (g_GameCode.hasCode) return true;
    for (int i = 0; i < g_roomCount; ++i)
    {
        CRoom* room = g_rooms[i];
        if (room == nullptr) continue;
        const char* roomName = g_names[i] ? g_names[i] : "";
        char name[256];
        bool ok = true;
        if (room->m_pCreationCodeText != nullptr && room->m_pCreationCodeText[0] != 0 &&
            room->m_pCreationCode != nullptr)
        {
            snprintf(name, sizeof(name), "Room.%s", roomName);
            ok = room->m_pCreationCode->Compile(name);
        }
        const RoomEntry* entry = room->m_pEntry;
        for (int n = 0; ok && entry != nullptr && n < entry->instanceCount; ++n)
        {
            CCode* code = Code_Get(entry->instances[n].creationCode);
            if (code == nullptr || code->compiled) continue;
            snprintf(name, sizeof(name), "Instance.%s.%d", roomName, n);
            ok = code->Compile(name);
        }
        if (!ok)
        {
            char message[1024];
            snprintf(message, sizeof(message), "COMPILATION ERROR in room script\n%s",
                     Code_ErrorText ? Code_ErrorText : "");
            Error_Show(message, false);
            return false;
        }
    }
    return true;
}

int32_t Room_GetLastInstanceId()
{
    return g_lastInstanceId;
}
void Room_SetLastInstanceId(int32_t id)
{
    g_lastInstanceId = id;
}
int32_t Room_GetLastTileId()
{
    return g_lastTileId;
}
void Room_SetLastTileId(int32_t id)
{
    g_lastTileId = id;
}
