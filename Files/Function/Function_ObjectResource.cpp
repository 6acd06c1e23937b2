// The object, room and asset resource functions: reading and changing
// objects (sprite, flags, depth, mask, parent) and rooms (size, caption,
// colour, backgrounds, views, instances and tiles), adding, copying and
// deleting them, and finding any resource by its name.
#include "Background/Background_Main.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Font/Font_Table.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Sprite.h"
#include "Path/Path_Load.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"
#include "Script/Script_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Main.h"
#include "Timeline/Timeline_Class.h"

namespace
{

CObject* ObjectArg(int argc, const SValue* args)
{
    return Object_Find(Arg_Rounded(argc, args, 0));
}
CRoom* RoomArg(int argc, const SValue* args)
{
    return Room_Get(Arg_Rounded(argc, args, 0));
}

// ---------------------------------------------------------------------------
// Objects

void F_ObjectExists(ZK_ARGS)
{
    Value_SetReal(result, Object_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
void F_ObjectGetName(ZK_ARGS)
{
    const CObject* object = ObjectArg(argc, args);
    Value_SetString(result,
                    object != nullptr && object->GetName() != nullptr ? object->GetName() : "<undefined>");
}

// A field of the object, -1 when the index names none.
template <typename Get> void ObjectProperty(SValue* result, int argc, const SValue* args, Get get)
{
    const CObject* object = ObjectArg(argc, args);
    Value_SetReal(result, object != nullptr ? (double)get(*object) : -1.0);
}
void F_ObjectGetSprite(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.m_spriteIndex; });
}
void F_ObjectGetSolid(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.IsSolid() ? 1 : 0; });
}
void F_ObjectGetVisible(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.IsVisible() ? 1 : 0; });
}
void F_ObjectGetDepth(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.m_depth; });
}
void F_ObjectGetPersistent(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.IsPersistent() ? 1 : 0; });
}
void F_ObjectGetMask(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.m_maskIndex; });
}
void F_ObjectGetParent(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.m_parentIndex; });
}
void F_ObjectGetPhysics(ZK_ARGS)
{
    ObjectProperty(result, argc, args, [](const CObject& o) { return o.m_physicsObject ? 1 : 0; });
}

// (obj, par): 1 when par is met walking up obj's parents, the -1 that ends
// every chain included; -1 when obj names no object.
void F_ObjectIsAncestor(ZK_ARGS)
{
    const CObject* object = ObjectArg(argc, args);
    if (object == nullptr)
    {
        Value_SetReal(result, -1);
        return;
    }
    const int wanted = Arg_Rounded(argc, args, 1);
    int parent = object->m_parentIndex;
    // The set-up refuses cycles; the walk is bounded all the same.
    for (int walk = 0; walk <= Object_Count(); ++walk)
    {
        if (parent == wanted)
        {
            Value_SetReal(result, 1);
            return;
        }
        const CObject* record = Object_Find(parent);
        if (record == nullptr) break;
        parent = record->m_parentIndex;
    }
    Value_SetReal(result, 0);
}

void F_ObjectSetSprite(ZK_ARGS)
{
    (void)result;
    if (CObject* object = ObjectArg(argc, args)) object->m_spriteIndex = Arg_Rounded(argc, args, 1);
}
void F_ObjectSetSolid(ZK_ARGS)
{
    (void)result;
    if (CObject* object = ObjectArg(argc, args)) object->SetSolid(Arg_Flag(argc, args, 1));
}
void F_ObjectSetVisible(ZK_ARGS)
{
    (void)result;
    if (CObject* object = ObjectArg(argc, args)) object->SetVisible(Arg_Flag(argc, args, 1));
}
void F_ObjectSetDepth(ZK_ARGS)
{
    (void)result;
    if (CObject* object = ObjectArg(argc, args)) object->m_depth = Arg_Truncated(argc, args, 1);
}
void F_ObjectSetPersistent(ZK_ARGS)
{
    (void)result;
    if (CObject* object = ObjectArg(argc, args)) object->SetPersistent(Arg_Flag(argc, args, 1));
}
void F_ObjectSetMask(ZK_ARGS)
{
    (void)result;
    if (CObject* object = ObjectArg(argc, args)) object->m_maskIndex = Arg_Rounded(argc, args, 1);
}

// (obj, par): a negative par clears the parent; otherwise par must be an
// object that is neither obj nor one of its descendants, so the parent
// relation never gets a cycle. The event lists follow the new parent at once.
void F_ObjectSetParent(ZK_ARGS)
{
    (void)result;
    const int index = Arg_Truncated(argc, args, 0), parent = Arg_Truncated(argc, args, 1);
    CObject* object = Object_Find(index);
    if (object == nullptr) return;
    if (parent < 0)
    {
        object->SetParentIndex(-1);
        object->SetParentObject(nullptr);
    }
    else
    {
        CObject* record = Object_Find(parent);
        if (record == nullptr)
        {
            Error_ShowRuntime("Setting a non-existing parent.", false);
            return;
        }
        if (parent == index || record->IsDescendantOf(index))
        {
            Error_ShowRuntime("Creating a cycle in the parent relation.", false);
            return;
        }
        object->SetParentIndex(parent);
        object->SetParentObject(record);
    }
    Object_BuildEventLists();
}

void F_ObjectAdd(ZK_ARGS)
{
    (void)argc, (void)args;
    Value_SetReal(result, Object_Add());
}
// Running instances of a deleted object keep their record until the game
// data is released (Object_Delete).
void F_ObjectDelete(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Object_Exists(index))
    {
        Error_ShowRuntime("Trying to delete non-existing object.", false);
        return;
    }
    Value_SetReal(result, Object_Delete(index) ? 1 : 0);
}
// (obj, type, number): the object's own event is cleared (it keeps its code)
// and the event lists are rebuilt.
void F_ObjectEventClear(ZK_ARGS)
{
    (void)result;
    CObject* object = ObjectArg(argc, args);
    const int type = Arg_Rounded(argc, args, 1);
    if (object == nullptr || type < 0 || type >= EVENT_TYPE_COUNT) return;
    CEvent* event = object->GetEvent(type, Arg_Rounded(argc, args, 2));
    if (event == nullptr) return;
    event->Clear();
    Object_BuildEventLists();
}
void F_ObjectEventAdd(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    DebugConsole->Output("object_event_add :: deprecated function\n");
}

// ---------------------------------------------------------------------------
// Rooms

void F_RoomExists(ZK_ARGS)
{
    Value_SetReal(result, Room_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
void F_RoomGetName(ZK_ARGS)
{
    Value_SetString(result, Room_GetName(Arg_Rounded(argc, args, 0)));
}
void F_RoomSetWidth(ZK_ARGS)
{
    (void)result;
    if (CRoom* room = RoomArg(argc, args)) room->m_width = Arg_Rounded(argc, args, 1);
}
void F_RoomSetHeight(ZK_ARGS)
{
    (void)result;
    if (CRoom* room = RoomArg(argc, args)) room->m_height = Arg_Rounded(argc, args, 1);
}
void F_RoomSetCaption(ZK_ARGS)
{
    (void)result;
    if (CRoom* room = RoomArg(argc, args)) room->SetCaption(Arg_TextOrEmpty(argc, args, 1));
}
void F_RoomSetPersistent(ZK_ARGS)
{
    (void)result;
    if (CRoom* room = RoomArg(argc, args)) room->m_persistent = Arg_Flag(argc, args, 1);
}
void F_RoomSetCode(ZK_ARGS)
{
    (void)result;
    CRoom* room = RoomArg(argc, args);
    if (room == nullptr) return;
    char* text = ZK_STRDUP(Arg_TextOrEmpty(argc, args, 1));
    ZK_FREE(room->m_pCreationCodeText);
    room->m_pCreationCodeText = text;
}
void F_RoomSetBackgroundColour(ZK_ARGS)
{
    (void)result;
    CRoom* room = RoomArg(argc, args);
    if (room == nullptr) return;
    room->m_colour = (uint32_t)Arg_Rounded(argc, args, 1);
    room->m_showColour = Arg_Flag(argc, args, 2);
}

// (room, layer, visible, foreground, background, x, y, htiled, vtiled,
// hspeed, vspeed, alpha): the layer's scale becomes 1, its blend is kept.
void F_RoomSetBackground(ZK_ARGS)
{
    (void)result;
    CRoom* room = RoomArg(argc, args);
    const int layer = Arg_Rounded(argc, args, 1);
    if (room == nullptr || layer < 0 || layer >= kRoomBackgrounds) return;
    RoomBackground& b = room->m_Backgrounds[layer];
    b.visible = Arg_Flag(argc, args, 2);
    b.foreground = Arg_Flag(argc, args, 3);
    b.index = Arg_Rounded(argc, args, 4);
    b.x = Arg_Float(argc, args, 5);
    b.y = Arg_Float(argc, args, 6);
    b.htiled = Arg_Flag(argc, args, 7);
    b.vtiled = Arg_Flag(argc, args, 8);
    b.hspeed = Arg_Float(argc, args, 9);
    b.vspeed = Arg_Float(argc, args, 10);
    b.alpha = Arg_Float(argc, args, 11);
    b.xscale = 1.0f;
    b.yscale = 1.0f;
}

// (room, view, visible, xview, yview, wview, hview, xport, yport, wport,
// hport, hborder, vborder, hspeed, vspeed, object): the angle is kept.
void F_RoomSetView(ZK_ARGS)
{
    (void)result;
    CRoom* room = RoomArg(argc, args);
    const int index = Arg_Rounded(argc, args, 1);
    if (room == nullptr || index < 0 || index >= kRoomViews) return;
    RoomView& v = room->m_Views[index];
    v.visible = Arg_Flag(argc, args, 2);
    v.viewX = (float)Arg_Rounded(argc, args, 3);
    v.viewY = (float)Arg_Rounded(argc, args, 4);
    v.viewWidth = (float)Arg_Rounded(argc, args, 5);
    v.viewHeight = (float)Arg_Rounded(argc, args, 6);
    v.portX = Arg_Rounded(argc, args, 7);
    v.portY = Arg_Rounded(argc, args, 8);
    v.portWidth = Arg_Rounded(argc, args, 9);
    v.portHeight = Arg_Rounded(argc, args, 10);
    v.hborder = Arg_Rounded(argc, args, 11);
    v.vborder = Arg_Rounded(argc, args, 12);
    v.hspeed = Arg_Rounded(argc, args, 13);
    v.vspeed = Arg_Rounded(argc, args, 14);
    v.followObject = Arg_Rounded(argc, args, 15);
}
void F_RoomSetViewEnabled(ZK_ARGS)
{
    (void)result;
    if (CRoom* room = RoomArg(argc, args)) room->m_enableViews = Arg_Flag(argc, args, 1);
}

void F_RoomAdd(ZK_ARGS)
{
    (void)argc, (void)args;
    Value_SetReal(result, Room_Add());
}
void F_RoomDuplicate(ZK_ARGS)
{
    const int index = Room_Duplicate(Arg_Rounded(argc, args, 0));
    if (index < 0)
    {
        Error_ShowRuntime("Trying to duplicate non-existing room.", false);
        return;
    }
    Value_SetReal(result, index);
}
void F_RoomAssign(ZK_ARGS)
{
    (void)result;
    if (!Room_Assign(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1)))
        Error_ShowRuntime("Error assigning a room.", false);
}

// (room, x, y, obj): a new instance record in the room's definition; it
// takes effect when the room is next built from it. The new id, -1 without
// the room.
void F_RoomInstanceAdd(ZK_ARGS)
{
    CRoom* room = Room_Get(Arg_Truncated(argc, args, 0));
    if (room == nullptr)
    {
        Value_SetReal(result, -1);
        return;
    }
    Value_SetReal(result, room->AddEntryInstance(Arg_Real(argc, args, 1), Arg_Real(argc, args, 2),
                                                 Arg_Truncated(argc, args, 3)));
}
// The room's definition keeps its instance records.
void F_RoomInstanceClear(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
}

// A background for a tile, after the message when it does not exist.
bool TileBackground(int background)
{
    if (Background_Exists(background)) return true;
    Error_ShowRuntime("Background does not exist.", false);
    return false;
}

// (room, background, left, top, width, height, x, y, depth): a tile record in
// the room's definition; its new tile id, -1 without the room or background.
void F_RoomTileAdd(ZK_ARGS)
{
    Value_SetReal(result, -1);
    CRoom* room = RoomArg(argc, args);
    const int background = Arg_Rounded(argc, args, 1);
    if (room == nullptr || !TileBackground(background)) return;
    Value_SetReal(result,
                  room->AddEntryTile(background, Arg_Rounded(argc, args, 2), Arg_Rounded(argc, args, 3),
                                     Arg_Rounded(argc, args, 4), Arg_Rounded(argc, args, 5),
                                     Arg_Rounded(argc, args, 6), Arg_Rounded(argc, args, 7),
                                     Arg_Rounded(argc, args, 8), 1.0, 1.0, 0xFFFFFFFFu));
}

// (room, background, left, top, width, height, x, y, depth, xscale, yscale,
// alpha): a tile in the room's run-time list; its index there, 0 without the
// room or background.
void F_RoomTileAddExt(ZK_ARGS)
{
    CRoom* room = RoomArg(argc, args);
    const int background = Arg_Rounded(argc, args, 1);
    if (room == nullptr || !TileBackground(background)) return;
    RoomTile tile{};
    tile.background = background;
    tile.left = Arg_Rounded(argc, args, 2);
    tile.top = Arg_Rounded(argc, args, 3);
    tile.width = Arg_Rounded(argc, args, 4);
    tile.height = Arg_Rounded(argc, args, 5);
    tile.x = Arg_Float(argc, args, 6);
    tile.y = Arg_Float(argc, args, 7);
    tile.depth = Arg_Float(argc, args, 8);
    tile.xscale = Arg_Float(argc, args, 9);
    tile.yscale = Arg_Float(argc, args, 10);
    tile.alpha = Arg_Float(argc, args, 11);
    tile.blend = 0xFFFFFFFFu;
    tile.visible = true;
    Value_SetReal(result, room->AddTile(tile));
}
void F_RoomTileClear(ZK_ARGS)
{
    (void)result;
    if (CRoom* room = RoomArg(argc, args)) room->ClearTiles();
}

// ---------------------------------------------------------------------------
// Assets

// The resource kinds in the order a name is looked up, with the type number
// asset_get_type gives for each.
struct AssetKind
{
    int (*find)(const char* name);
    int type;
};
int FindSprite(const char* name)
{
    return Sprite_Find(name);
}
const AssetKind kAssetKinds[] = {
    {Object_FindByName, 0}, {FindSprite, 1},      {Sound_Find, 2}, {Audio_FindByName, 2},
    {Background_Find, 4},   {Path_FindByName, 5}, {Font_Find, 7},  {TimeLine_FindByName, 8},
    {Script_Find, 6},       {Room_FindByName, 3},
};

// The name when the call has exactly one argument and it is a string.
const char* AssetName(int argc, const SValue* args)
{
    if (argc != 1 || !Arg_IsString(argc, args, 0) || Arg_Text(argc, args, 0) == nullptr) return nullptr;
    return Arg_Text(argc, args, 0);
}

// (name): the index of the first resource of that name, else the value of a
// constant of that name, else -1.
void F_AssetGetIndex(ZK_ARGS)
{
    Value_SetReal(result, -1);
    const char* name = AssetName(argc, args);
    if (name == nullptr) return;
    for (const AssetKind& kind : kAssetKinds)
    {
        const int index = kind.find(name);
        if (index >= 0)
        {
            Value_SetReal(result, index);
            return;
        }
    }
    SValue value;
    Value_SetReal(&value, 0);
    if (Constant_Resolve(name, &value))
        *result = value;
    else
        Value_Free(&value);
}
// (name): the type number of the first kind that has a resource of that
// name, -1 for none.
void F_AssetGetType(ZK_ARGS)
{
    Value_SetReal(result, -1);
    const char* name = AssetName(argc, args);
    if (name == nullptr) return;
    for (const AssetKind& kind : kAssetKinds)
        if (kind.find(name) >= 0)
        {
            Value_SetReal(result, kind.type);
            return;
        }
}
} // namespace

void InitObjectResourceFunctions()
{
    Function_Add("object_exists", F_ObjectExists, 1);
    Function_Add("object_get_name", F_ObjectGetName, 1);
    Function_Add("object_name", F_ObjectGetName, 1);
    Function_Add("object_get_sprite", F_ObjectGetSprite, 1);
    Function_Add("object_get_solid", F_ObjectGetSolid, 1);
    Function_Add("object_get_visible", F_ObjectGetVisible, 1);
    Function_Add("object_get_depth", F_ObjectGetDepth, 1);
    Function_Add("object_get_persistent", F_ObjectGetPersistent, 1);
    Function_Add("object_get_mask", F_ObjectGetMask, 1);
    Function_Add("object_get_parent", F_ObjectGetParent, 1);
    Function_Add("object_get_physics", F_ObjectGetPhysics, 1);
    Function_Add("object_is_ancestor", F_ObjectIsAncestor, 2);
    Function_Add("object_set_sprite", F_ObjectSetSprite, 2);
    Function_Add("object_set_solid", F_ObjectSetSolid, 2);
    Function_Add("object_set_visible", F_ObjectSetVisible, 2);
    Function_Add("object_set_depth", F_ObjectSetDepth, 2);
    Function_Add("object_set_persistent", F_ObjectSetPersistent, 2);
    Function_Add("object_set_mask", F_ObjectSetMask, 2);
    Function_Add("object_set_parent", F_ObjectSetParent, 2);
    Function_Add("object_add", F_ObjectAdd, 0);
    Function_Add("object_delete", F_ObjectDelete, 1);
    Function_Add("object_event_clear", F_ObjectEventClear, 3);
    Function_Add("object_event_add", F_ObjectEventAdd, 4);
}

void InitRoomResourceFunctions()
{
    Function_Add("room_exists", F_RoomExists, 1);
    Function_Add("room_get_name", F_RoomGetName, 1);
    Function_Add("room_name", F_RoomGetName, 1);
    Function_Add("room_set_width", F_RoomSetWidth, 2);
    Function_Add("room_set_height", F_RoomSetHeight, 2);
    Function_Add("room_set_caption", F_RoomSetCaption, 2);
    Function_Add("room_set_persistent", F_RoomSetPersistent, 2);
    Function_Add("room_set_code", F_RoomSetCode, 2);
    Function_Add("room_set_background_color", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_background_colour", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_background", F_RoomSetBackground, 12);
    Function_Add("room_set_view", F_RoomSetView, 16);
    Function_Add("room_set_view_enabled", F_RoomSetViewEnabled, 2);
    Function_Add("room_add", F_RoomAdd, 0);
    Function_Add("room_duplicate", F_RoomDuplicate, 1);
    Function_Add("room_assign", F_RoomAssign, 2);
    Function_Add("room_instance_add", F_RoomInstanceAdd, 4);
    Function_Add("room_instance_clear", F_RoomInstanceClear, 1);
    Function_Add("room_tile_add", F_RoomTileAdd, 9);
    Function_Add("room_tile_add_ext", F_RoomTileAddExt, 12);
    Function_Add("room_tile_clear", F_RoomTileClear, 1);
}

void InitAssetFunctions()
{
    Function_Add("asset_get_index", F_AssetGetIndex, 1);
    Function_Add("asset_get_type", F_AssetGetType, 1);
}
