// Tile functions: add, find, query, change and delete the tiles of the
// current room, one by one, by position or by layer (the tiles of one depth).
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Object/Object_Sprite.h"
#include "Room/Room_Class.h"

#include <vector>

namespace
{

// A missing room counts as zero tiles, so the loops and bounds tests built on this count never
// reach Run_Room when it is null.
int TileCount()
{
    return Run_Room != nullptr ? Run_Room->GetTileCount() : 0;
}

// The tile named by the first argument; null (with the message) when there is none.
RoomTile* TileArgument(int argc, const SValue* args, int* index = nullptr)
{
    // Argument 0 is a tile id, not an index, and is rounded before the search. With no room the
    // index is -1, which takes the same path as an id that is not found.
    const int i = Run_Room != nullptr ? Run_Room->FindTileById(Arg_Rounded(argc, args, 0)) : -1;
    if (i < 0 || i >= TileCount())
    {
        Error_ShowRuntime("Tile does not exist.", false);
        return nullptr;
    }
    if (index != nullptr) *index = i;
    // The pointer leads into the room's own array. Callers read a field or copy the tile at once
    // instead of keeping the pointer across calls that change the room.
    return &Run_Room->m_pTiles[i];
}

// A list of ids as an array of reals: one element, 0, when the list is empty.
void RealArray(SValue* r, const std::vector<int>& ids)
{
    // What r held is released first, because the lines after it overwrite the kind and the pointer
    // that say what there is to release.
    Value_Free(r);
    r->flags = 0;
    r->kind = VALUE_ARRAY;
    r->pArray = Array_Create(r);
    SValue v;
    Value_SetReal(&v, 0.0);
    // Element 0 is written before the loop, so an empty list still gives an array of length 1. For
    // the ids 7 and 9 the loop replaces that 0 with 7 and then adds 9 at index 1.
    Array_SetElement(r, &v, 0);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        Value_SetReal(&v, ids[i]);
        Array_SetElement(r, &v, static_cast<int32_t>(i));
    }
}

// ---- single tiles ----

void F_TileAdd(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The result is -1 until a tile has been added, so both early returns below report failure
    // without setting it again.
    Value_SetReal(r, -1.0);
    const int background = Arg_Rounded(argc, args, 0);
    if (!Background_Exists(background))
    {
        Error_ShowRuntime("Background does not exist.", false);
        return;
    }
    // Without a room the call fails silently with -1; only an unknown background shows a message.
    if (Run_Room == nullptr) return;
    // The braces leave no field with a random value. The id is not chosen here: it is read back
    // from the room's array after AddTile, at the index that AddTile returns.
    RoomTile t{};
    t.background = background;
    t.left = Arg_Rounded(argc, args, 1);
    t.top = Arg_Rounded(argc, args, 2);
    t.width = Arg_Rounded(argc, args, 3);
    t.height = Arg_Rounded(argc, args, 4);
    t.x = Arg_Float(argc, args, 5);
    t.y = Arg_Float(argc, args, 6);
    t.depth = Arg_Float(argc, args, 7);
    // The eight arguments do not cover these fields, so a new tile starts at its natural size,
    // with a white blend, opaque and visible. The setters below can change them later.
    t.xscale = t.yscale = 1.0f;
    t.blend = 0xFFFFFF;
    t.alpha = 1.0f;
    t.visible = true;
    const int index = Run_Room->AddTile(t);
    Value_SetReal(r, Run_Room->m_pTiles[index].id);
}

void F_TileExists(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The search is made directly and not through TileArgument, so that asking about a missing
    // tile gives 0 without the error message.
    const bool found = Run_Room != nullptr && Run_Room->FindTileById(Arg_Rounded(argc, args, 0)) >= 0;
    Value_SetReal(r, found ? 1.0 : 0.0);
}

void F_TileDelete(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int index;
    // DeleteTile works by index, so the pointer serves only as the test that the tile was found. A
    // non-null pointer also proves that Run_Room is not null.
    if (TileArgument(argc, args, &index) != nullptr) Run_Room->DeleteTile(index);
}

// Getters: the field as a real (0 when the tile does not exist).
template <typename T, T RoomTile::*Field>
void F_TileGet(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // The field is a template argument, so one body serves the whole family of getters. Numbers
    // and flags alike come out as reals; a visible tile gives 1.
    if (const RoomTile* t = TileArgument(argc, args)) Value_SetReal(r, static_cast<double>(t->*Field));
}

// Setters: the tile changed in place and passed back through the room.
template <typename Change> void SetTileWith(SValue* r, int argc, const SValue* args, Change change)
{
    // The setters give 0 whether or not the tile was found; the message from TileArgument is the
    // only sign of failure.
    Value_SetReal(r, 0.0);
    int index;
    RoomTile* t = TileArgument(argc, args, &index);
    if (t == nullptr) return;
    // The change is made on a full copy, so fields that the setter does not touch keep their
    // values, and the room receives the finished tile in a single SetTile call instead of having
    // its array written to directly.
    RoomTile copy = *t;
    change(copy);
    Run_Room->SetTile(index, copy);
}

void F_TileSetPosition(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The lambda runs only once the tile is found, so the remaining arguments are not read for a
    // missing tile. It captures by reference, which is fine because SetTileWith calls it before
    // returning.
    SetTileWith(r, argc, args,
                [&](RoomTile& t)
                {
                    t.x = Arg_Float(argc, args, 1);
                    t.y = Arg_Float(argc, args, 2);
                });
}
void F_TileSetVisible(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetTileWith(r, argc, args, [&](RoomTile& t) { t.visible = Arg_Flag(argc, args, 1); });
}
void F_TileSetBackground(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetTileWith(r, argc, args, [&](RoomTile& t) { t.background = Arg_Rounded(argc, args, 1); });
}
void F_TileSetRegion(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The region is in whole numbers and in the same order as arguments 1 to 4 of tile_add: left,
    // top, width, height.
    SetTileWith(r, argc, args,
                [&](RoomTile& t)
                {
                    t.left = Arg_Rounded(argc, args, 1);
                    t.top = Arg_Rounded(argc, args, 2);
                    t.width = Arg_Rounded(argc, args, 3);
                    t.height = Arg_Rounded(argc, args, 4);
                });
}
void F_TileSetDepth(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Layers are told apart by depth alone, so this also moves the tile from one layer to another.
    SetTileWith(r, argc, args, [&](RoomTile& t) { t.depth = Arg_Float(argc, args, 1); });
}
void F_TileSetScale(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetTileWith(r, argc, args,
                [&](RoomTile& t)
                {
                    t.xscale = Arg_Float(argc, args, 1);
                    t.yscale = Arg_Float(argc, args, 2);
                });
}
void F_TileSetBlend(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The number is rounded as a signed integer and then converted to unsigned, so -1 is stored as
    // 0xFFFFFFFF and tile_get_blend gives it back as 4294967295, not -1.
    SetTileWith(r, argc, args,
                [&](RoomTile& t) { t.blend = static_cast<uint32_t>(Arg_Rounded(argc, args, 1)); });
}
void F_TileSetAlpha(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetTileWith(r, argc, args, [&](RoomTile& t) { t.alpha = Arg_Float(argc, args, 1); });
}

// ---- counts, lists and places ----

void F_TileGetCount(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, TileCount());
}

void F_TileGetId(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // A wrong argument gives 0 with a message, while a number outside the list gives -1 silently,
    // so a script can tell the two apart.
    if (argc != 1 || !Arg_IsNumber(argc, args, 0))
    {
        Error_ShowRuntime("Incorrect argument type", false);
        return;
    }
    // The index is truncated, unlike the ids elsewhere, which are rounded: 1.9 picks the tile at
    // index 1.
    const int index = Arg_Truncated(argc, args, 0);
    // The bounds test comes first in the condition, and it fails for every index when there is no
    // room, so Run_Room is used only when it exists.
    Value_SetReal(r, index >= 0 && index < TileCount() ? Run_Room->m_pTiles[index].id : -1);
}

void F_TileGetIds(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    // This test comes before the argument check, so a room without tiles gives the plain real 0,
    // not an array, even when the call has surplus arguments.
    if (TileCount() == 0) return;
    if (argc != 0)
    {
        Error_ShowRuntime("Incorrect argument count", false);
        return;
    }
    std::vector<int> ids;
    for (int i = 0; i < TileCount(); ++i)
        ids.push_back(Run_Room->m_pTiles[i].id);
    RealArray(r, ids);
}

void F_TileGetIdsAtDepth(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // As in F_TileGetIds, no tiles at all means a plain 0, before the argument is looked at.
    if (TileCount() == 0) return;
    if (argc != 1 || !Arg_IsNumber(argc, args, 0))
    {
        Error_ShowRuntime("Incorrect arguments", false);
        return;
    }
    // The depth is narrowed to float because tiles store theirs as float and the comparison below
    // is exact. A tile given depth 0.1 is found by 0.1, which would fail if the argument stayed a
    // double.
    const float depth = Arg_Float(argc, args, 0);
    std::vector<int> ids;
    for (int i = 0; i < TileCount(); ++i)
        if (Run_Room->m_pTiles[i].depth == depth) ids.push_back(Run_Room->m_pTiles[i].id);
    // The list can be empty here although the room has tiles. The script then gets an array with
    // the single element 0, so a length of 1 does not prove a match.
    RealArray(r, ids);
}

void F_TileFind(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (Run_Room == nullptr) return;
    // The position is rounded to whole numbers, and the third argument goes to the room as a flag.
    // A negative index means nothing was found and leaves the -1 in place.
    const int index =
        Run_Room->FindTileAt(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1), Arg_Flag(argc, args, 2));
    if (index >= 0) Value_SetReal(r, Run_Room->m_pTiles[index].id);
}

void F_TileDeleteAt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The result stays 0 whether or not a tile was deleted.
    Value_SetReal(r, 0.0);
    if (Run_Room != nullptr)
        Run_Room->DeleteTilesAt(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                                Arg_Flag(argc, args, 2));
}

// ---- layers ----

template <void (CRoom::*Change)(double)>
void F_TileLayer(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // The room method is a template argument, so hiding, showing and deleting a layer share this
    // body. Without a room the call does nothing.
    if (Run_Room != nullptr) (Run_Room->*Change)(Arg_Float(argc, args, 0));
}
// The layer functions that take three numbers pass them on as floats, while F_TileFind and
// F_TileDeleteAt round their positions first.
void F_TileLayerShift(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (Run_Room != nullptr)
        Run_Room->ShiftTileLayer(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                 Arg_Float(argc, args, 2));
}
void F_TileLayerFind(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // A result of -1 covers both a missing room and a search without a match.
    Value_SetReal(r, -1.0);
    if (Run_Room == nullptr) return;
    const int index = Run_Room->FindTileInLayer(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                                Arg_Float(argc, args, 2));
    if (index >= 0) Value_SetReal(r, Run_Room->m_pTiles[index].id);
}
void F_TileLayerDeleteAt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (Run_Room != nullptr)
        Run_Room->DeleteTilesInLayerAt(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                       Arg_Float(argc, args, 2));
}
void F_TileLayerDepth(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (Run_Room != nullptr) Run_Room->SetTileLayerDepth(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}
} // namespace

// Ties each script name to its handler; the last number is the argument count. The handlers
// themselves are local to the file, so this is the way in from outside.
void InitTileFunctions()
{
    // The type in each getter must be exactly the declared type of the field, since a pointer to a
    // member of another type does not compile.
    Function_Add("tile_get_x", F_TileGet<float, &RoomTile::x>, 1);
    Function_Add("tile_get_y", F_TileGet<float, &RoomTile::y>, 1);
    Function_Add("tile_get_left", F_TileGet<int32_t, &RoomTile::left>, 1);
    Function_Add("tile_get_top", F_TileGet<int32_t, &RoomTile::top>, 1);
    Function_Add("tile_get_width", F_TileGet<int32_t, &RoomTile::width>, 1);
    Function_Add("tile_get_height", F_TileGet<int32_t, &RoomTile::height>, 1);
    Function_Add("tile_get_depth", F_TileGet<float, &RoomTile::depth>, 1);
    Function_Add("tile_get_visible", F_TileGet<bool, &RoomTile::visible>, 1);
    Function_Add("tile_get_xscale", F_TileGet<float, &RoomTile::xscale>, 1);
    Function_Add("tile_get_yscale", F_TileGet<float, &RoomTile::yscale>, 1);
    Function_Add("tile_get_blend", F_TileGet<uint32_t, &RoomTile::blend>, 1);
    Function_Add("tile_get_alpha", F_TileGet<float, &RoomTile::alpha>, 1);
    Function_Add("tile_get_background", F_TileGet<int32_t, &RoomTile::background>, 1);
    Function_Add("tile_set_position", F_TileSetPosition, 3);
    Function_Add("tile_set_visible", F_TileSetVisible, 2);
    Function_Add("tile_set_background", F_TileSetBackground, 2);
    Function_Add("tile_set_region", F_TileSetRegion, 5);
    Function_Add("tile_set_depth", F_TileSetDepth, 2);
    Function_Add("tile_set_scale", F_TileSetScale, 3);
    Function_Add("tile_set_blend", F_TileSetBlend, 2);
    Function_Add("tile_set_alpha", F_TileSetAlpha, 2);
    Function_Add("tile_get_count", F_TileGetCount, 0);
    Function_Add("tile_get_id", F_TileGetId, 1);
    Function_Add("tile_get_ids", F_TileGetIds, 0);
    Function_Add("tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1);
    Function_Add("tile_add", F_TileAdd, 8);
    Function_Add("tile_find", F_TileFind, 3);
    Function_Add("tile_exists", F_TileExists, 1);
    Function_Add("tile_delete", F_TileDelete, 1);
    Function_Add("tile_delete_at", F_TileDeleteAt, 3);
    // These three differ only in the room method given to the template.
    Function_Add("tile_layer_hide", F_TileLayer<&CRoom::HideTileLayer>, 1);
    Function_Add("tile_layer_show", F_TileLayer<&CRoom::ShowTileLayer>, 1);
    Function_Add("tile_layer_delete", F_TileLayer<&CRoom::DeleteTileLayer>, 1);
    Function_Add("tile_layer_shift", F_TileLayerShift, 3);
    Function_Add("tile_layer_find", F_TileLayerFind, 3);
    Function_Add("tile_layer_delete_at", F_TileLayerDeleteAt, 3);
    Function_Add("tile_layer_depth", F_TileLayerDepth, 2);
}
