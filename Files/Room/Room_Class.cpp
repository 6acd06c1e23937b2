// Construction, reset and release of the room record.
#include "Room/Room_Class.h"

#include <cstring>

#include "Object/Object_Physics.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Entry.h"

CRoom* Run_Room = nullptr;

CRoom::CRoom()
{
    m_pSelf = this;
    Reset();
}

CRoom::~CRoom()
{
    Free();
}

void CRoom::Reset()
{
    ZK_FREE(m_pCaption);
    m_pCaption = nullptr;
    m_speed = 30;
    m_width = 640;
    m_height = 480;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    m_enableViews = false;
    m_clearViewBackground = false;
    m_clearDisplayBuffer = false;
    ZK_FREE(m_pCreationCodeText);
    m_pCreationCodeText = nullptr;
    m_physicsWorld = false;
    m_pEntry = nullptr;
    for (RoomBackground& b : m_Backgrounds)
        b = RoomBackground{};
    for (RoomView& v : m_Views)
    {
        int32_t surface = v.surfaceId;
        v = RoomView{};
        v.surfaceId = surface;
    }
    FreeActiveInstances();
    FreeDeactivatedInstances();
    FreeCreatedIds();
    ClearTiles();
    m_LastTile = -1;
}

void CRoom::Free()
{
    if (freed_) return;
    delete m_pPhysicsWorld;
    m_pPhysicsWorld = nullptr;
    // Entries belong to the entry pool (several rooms may share one), so a
    // room that owns its entry only forgets it here.
    ZK_FREE(m_pCaption);
    m_pCaption = nullptr;
    ZK_FREE(m_pCreationCodeText);
    m_pCreationCodeText = nullptr;
    ZK_FREE(m_pName);
    m_pName = nullptr;
    Reset();
    m_pCreationCode = nullptr;
    m_ownsEntry = false;
    freed_ = true;
}

void CRoom::FreeCreatedIds()
{
    ZK_FREE(m_pCreatedIds);
    m_pCreatedIds = nullptr;
    m_createdIdCount = 0;
}

void CRoom::SetName(const char* text)
{
    ZK_FREE(m_pName);
    m_pName = text ? ZK_STRDUP(text) : nullptr;
}

void CRoom::SetCaption(const char* text)
{
    if (text == nullptr)
    {
        ZK_FREE(m_pCaption);
        m_pCaption = nullptr;
        return;
    }
    size_t need = strlen(text) + 1;
    // The old block is reused when it is large enough.
    if (m_pCaption == nullptr || MemoryManager::GetSize(m_pCaption) < need)
    {
        ZK_FREE(m_pCaption);
        m_pCaption = static_cast<char*>(ZK_ALLOC(need));
    }
    memcpy(m_pCaption, text, need);
}

void CRoom::CreateOwnEntry()
{
    RoomEntry* own = RoomEntry_New();
    // An entry made at run time has both lists, empty, so records can be added.
    own->hasInstances = true;
    own->hasTiles = true;
    m_pEntry = own;
}
