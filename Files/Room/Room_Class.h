// The room record. One type serves the room resources of the room table, the
// running room (Run_Room) and the rooms kept aside because they are
// persistent or were read from a saved game.
//
// A room resource keeps the instance and tile records of its ROOM entry in a
// RoomEntry side record (Room_Entry.h); the loaded game file is never written.
#pragma once
#include <cstdint>

#include "Room/Room_Tile.h"

class CCode;
class CPhysicsWorld;
class IBuffer;
class CStream;
struct RoomEntry;

struct RoomBackground
{
    bool visible = false;
    bool foreground = false;
    int32_t index = -1; // background resource, -1 none
    float x = 0.0f;
    float y = 0.0f;
    bool htiled = true;
    bool vtiled = true;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView
{
    bool visible = false;
    float viewX = 0.0f;
    float viewY = 0.0f;
    float viewWidth = 640.0f;
    float viewHeight = 480.0f;
    int32_t portX = 0;
    int32_t portY = 0;
    int32_t portWidth = 640;
    int32_t portHeight = 480;
    float angle = 0.0f;
    int32_t hborder = 32;
    int32_t vborder = 32;
    int32_t hspeed = -1;
    int32_t vspeed = -1;
    int32_t followObject = -1;
    int32_t surfaceId = -1; // kept by Reset
};

inline constexpr int kRoomBackgrounds = 8;
inline constexpr int kRoomViews = 8;

#include "Object/Object_Instance.h"

class CRoom
{
  public:
    CRoom();
    ~CRoom(); // Free, so deleting a room releases everything it owns
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    int32_t m_LastTile = -1; // tile last found or added
    CRoom* m_pSelf = nullptr;
    char* m_pCaption = nullptr;
    int m_speed = 30;
    int m_width = 640;
    int m_height = 480;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    RoomBackground m_Backgrounds[kRoomBackgrounds];
    bool m_enableViews = false;
    bool m_clearViewBackground = false;
    bool m_clearDisplayBuffer = false;
    RoomView m_Views[kRoomViews];
    char* m_pCreationCodeText = nullptr;
    CCode* m_pCreationCode = nullptr; // shared by copies; kept by the room table's code pool
    bool m_physicsWorld = false;      // the entry asks for a physics world
    int32_t m_physicsGravityX = 0;
    int32_t m_physicsGravityY = 0;
    float m_physicsPixToMeters = 0.0f;
    InstanceList m_Active;            // ascending depth from the first
    InstanceList m_Deactive;          // in deactivation order
    int32_t* m_pCreatedIds = nullptr; // ids built from the entry, in entry order
    int32_t m_createdIdCount = 0;
    RoomEntry* m_pEntry = nullptr;            // instance and tile records the room is built from
    CPhysicsWorld* m_pPhysicsWorld = nullptr; // owned
    RoomTile* m_pTiles = nullptr;
    int32_t m_tileCount = 0;
    int32_t m_tileCapacity = 0;
    char* m_pName = nullptr;
    bool m_ownsEntry = false;

    // Record management.
    void Reset();
    void Free();
    void SetName(const char* text);
    void SetCaption(const char* text);
    void CreateOwnEntry();
    void FreeCreatedIds();

    // Tiles (Room_Tile.cpp).
    int AddTile(const RoomTile& tile);
    int FindTileById(int id);
    // Copies the record into place index (0 <= index < count); nothing otherwise.
    void SetTile(int index, const RoomTile& tile);
    int FindTileAt(int x, int y, bool foreground);
    int FindTileInLayer(double depth, double x, double y);
    void DeleteTile(int index);
    void DeleteTilesAt(int x, int y, bool foreground);
    void DeleteTileLayer(double depth);
    void DeleteTilesInLayerAt(double depth, double x, double y);
    void HideTileLayer(double depth);
    void ShowTileLayer(double depth);
    void ShiftTileLayer(double depth, double dx, double dy);
    void SetTileLayerDepth(double depth, double newDepth);
    void ClearTiles();
    void SortTiles();
    int GetTileCount() const { return m_tileCount; }
    // Sizes the array to exactly count records (capacity = count), contents zeroed.
    void SetTileArray(int count);

    // Running rooms (Room_Running.cpp).
    int AddEntryInstance(double x, double y, int objectIndex);
    int AddEntryTile(int background, int left, int top, int width, int height, int x, int y, int depth,
                     double xscale, double yscale, uint32_t colour);
    CInstance* AddInstance(double x, double y, int objectIndex);
    void AddExistingInstance(CInstance* instance);
    void RemoveMarkedInstances();
    void ApplyActivationChanges();
    void DeleteInstance(CInstance* instance);
    void FreeActiveInstances();
    void FreeDeactivatedInstances();
    void DumpActiveList();
    void ScrollBackgrounds();

    // Saved-game record. Load returns false when the buffer ends early or holds
    // a value that cannot be right (a negative count, one beyond the bytes left).
    void Save(IBuffer* buffer);
    bool Load(IBuffer* buffer, bool registerInstances);

    // The older stream form of a room (version 541). False for another
    // version or a stream that ends early or claims more records than it
    // holds; the room is then in its reset state.
    bool LoadFromStream(CStream* stream);

  private:
    void RemoveTilesIf(bool (*drop)(const RoomTile&, const void*), const void* context);
    bool freed_ = false;
};

// The running room: the room the game is in, or null.
extern CRoom* Run_Room;

// Makes the destination a copy of the source; with fromEntry the instances and
// tiles are built from the source's entry records.
void Room_CopyFrom(CRoom* destination, CRoom* source, bool fromEntry);
