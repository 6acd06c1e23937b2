// The tile array of a room: adding, finding, deleting, layer operations and
// the per-frame depth sort. A layer is the set of m_pTiles of one exact depth.
#include <cfloat>
#include <cstring>

#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"

namespace
{
// Layer membership: the f32 depth widened and compared exactly (NaN never equal).
inline bool InLayer(const RoomTile& t, double depth)
{
    // A depth with no exact float form matches nothing: 0.5 finds tiles stored at 0.5, but the
    // double 0.1 differs from the widened float 0.1.
    return static_cast<double>(t.depth) == depth;
}

inline double RightEdge(const RoomTile& t)
{
    // Worked out in double. A tile at x 100 with width 16 and xscale 2 ends at 132.
    return t.x + t.width * static_cast<double>(t.xscale);
}
inline double BottomEdge(const RoomTile& t)
{
    return t.y + t.height * static_cast<double>(t.yscale);
}

// Half-open containment: left and top edges inside, right and bottom outside.
inline bool ContainsHalfOpen(const RoomTile& t, double x, double y)
{
    // Tiles that touch share no point: with one spanning 0 to 16 and the next 16 to 32, x 16
    // belongs to the second alone.
    return t.x <= x && x < RightEdge(t) && t.y <= y && y < BottomEdge(t);
}

// Carries the arguments of a layer deletion through the untyped context pointer of RemoveTilesIf,
// since its plain function pointer cannot hold captures.
struct LayerPoint
{
    double depth, x, y;
};
struct SidePoint
{
    double x, y;
    bool foreground;
};
} // namespace

int CRoom::AddTile(const RoomTile& tile)
{
    if (m_tileCount >= m_tileCapacity)
    {
        // A full array of 10 grows to 20. The block may move, so a pointer into m_pTiles does not
        // outlast an add.
        int capacity = m_tileCount + kTileGrowth;
        m_pTiles = static_cast<RoomTile*>(ZK_REALLOC(m_pTiles, sizeof(RoomTile) * capacity));
        m_tileCapacity = capacity;
    }
    int index = m_tileCount++;
    m_pTiles[index] = tile;
    // The new id replaces whatever id the caller's tile carried. The counter is shared by all
    // rooms, so ids do not restart for each room.
    int id = Room_GetLastTileId() + 1;
    Room_SetLastTileId(id);
    m_pTiles[index].id = id;
    m_LastTile = index;
    return index;
}

void CRoom::SetTile(int index, const RoomTile& tile)
{
    // The whole record is stored, id included, and the id counter is not touched. An index out of
    // range is ignored.
    if (index >= 0 && index < m_tileCount) m_pTiles[index] = tile;
}

int CRoom::FindTileById(int id)
{
    // m_LastTile is only a hint. Deleting and sorting move tiles without updating it, so both its
    // range and the id are checked before it is used.
    if (m_LastTile >= 0 && m_LastTile < m_tileCount && m_pTiles[m_LastTile].id == id) return m_LastTile;
    for (int i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].id == id)
        {
            m_LastTile = i;
            return i;
        }
    return -1;
}

int CRoom::FindTileAt(int x, int y, bool foreground)
{
    for (int i = 0; i < m_tileCount; ++i)
    {
        const RoomTile& t = m_pTiles[i];
        if (!ContainsHalfOpen(t, x, y)) continue;
        // Depth 0 counts as background here. Both tests are negated so that a NaN depth falls on
        // neither side.
        if (foreground ? !(t.depth < 0.0f) : !(t.depth >= 0.0f)) continue;
        m_LastTile = i;
        return i;
    }
    return -1;
}

int CRoom::FindTileInLayer(double depth, double x, double y)
{
    int found = -1;
    float best = FLT_MAX;
    for (int i = 0; i < m_tileCount; ++i)
    {
        const RoomTile& t = m_pTiles[i];
        if (!InLayer(t, depth) || !ContainsHalfOpen(t, x, y)) continue;
        // The distance is measured to the tile's scaled centre, in float. Squared distances rank
        // the same as real ones, so no root is taken.
        float cx = static_cast<float>(t.x + t.width * static_cast<double>(t.xscale) * 0.5);
        float cy = static_cast<float>(t.y + t.height * static_cast<double>(t.yscale) * 0.5);
        float dx = cx - static_cast<float>(x);
        float dy = cy - static_cast<float>(y);
        float d = dx * dx + dy * dy;
        // Only a strictly nearer tile wins, so the earliest of equals stays.
        if (found < 0 || d < best)
        {
            best = d;
            found = i;
        }
    }
    return found;
}

void CRoom::RemoveTilesIf(bool (*drop)(const RoomTile&, const void*), const void* context)
{
    // Compacts in place: kept never passes i, so no unread tile is overwritten and the survivors
    // keep their order. The capacity stays unless nothing is left.
    int kept = 0;
    for (int i = 0; i < m_tileCount; ++i)
        if (!drop(m_pTiles[i], context)) m_pTiles[kept++] = m_pTiles[i];
    m_tileCount = kept;
    if (m_tileCount == 0)
    {
        ZK_FREE(m_pTiles);
        m_pTiles = nullptr;
        m_tileCapacity = 0;
    }
}

void CRoom::DeleteTile(int index)
{
    if (index < 0 || index >= m_tileCount) return;
    // Closes the gap without changing the order. Deleting index 1 of 5 moves three records, and
    // deleting the last moves none.
    memmove(&m_pTiles[index], &m_pTiles[index + 1], sizeof(RoomTile) * (m_tileCount - index - 1));
    --m_tileCount;
    if (m_tileCount == 0)
    {
        ZK_FREE(m_pTiles);
        m_pTiles = nullptr;
        m_tileCapacity = 0;
    }
}

void CRoom::DeleteTilesAt(int x, int y, bool foreground)
{
    // The predicate reads this local through a pointer, which is valid because RemoveTilesIf
    // finishes before returning. A tile spanning 0 to 16 is deleted at x 16, although FindTileAt
    // does not find it there.
    SidePoint p{static_cast<double>(x), static_cast<double>(y), foreground};
    RemoveTilesIf(
        [](const RoomTile& t, const void* c)
        {
            const SidePoint& p = *static_cast<const SidePoint*>(c);
            // Inclusive on all four edges; depth 0 counts as either side.
            bool inside = t.x <= p.x && p.x <= RightEdge(t) && t.y <= p.y && p.y <= BottomEdge(t);
            bool side = p.foreground ? t.depth <= 0.0f : t.depth >= 0.0f;
            return inside && side;
        },
        &p);
}

void CRoom::DeleteTileLayer(double depth)
{
    RemoveTilesIf([](const RoomTile& t, const void* c) { return InLayer(t, *static_cast<const double*>(c)); },
                  &depth);
}

void CRoom::DeleteTilesInLayerAt(double depth, double x, double y)
{
    LayerPoint p{depth, x, y};
    RemoveTilesIf(
        [](const RoomTile& t, const void* c)
        {
            const LayerPoint& p = *static_cast<const LayerPoint*>(c);
            return InLayer(t, p.depth) && ContainsHalfOpen(t, p.x, p.y);
        },
        &p);
}

void CRoom::HideTileLayer(double depth)
{
    // Only the flag changes. Hidden tiles are still found, shifted and deleted like the others.
    for (int i = 0; i < m_tileCount; ++i)
        if (InLayer(m_pTiles[i], depth)) m_pTiles[i].visible = false;
}

void CRoom::ShowTileLayer(double depth)
{
    for (int i = 0; i < m_tileCount; ++i)
        if (InLayer(m_pTiles[i], depth)) m_pTiles[i].visible = true;
}

void CRoom::ShiftTileLayer(double depth, double dx, double dy)
{
    for (int i = 0; i < m_tileCount; ++i)
        if (InLayer(m_pTiles[i], depth))
        {
            m_pTiles[i].x = static_cast<float>(m_pTiles[i].x + dx);
            m_pTiles[i].y = static_cast<float>(m_pTiles[i].y + dy);
        }
}

void CRoom::SetTileLayerDepth(double depth, double newDepth)
{
    // Tiles already at the new depth become one layer with these, and a later call cannot tell
    // them apart. The array is not reordered here; SortTiles does that.
    for (int i = 0; i < m_tileCount; ++i)
        if (InLayer(m_pTiles[i], depth)) m_pTiles[i].depth = static_cast<float>(newDepth);
}

void CRoom::ClearTiles()
{
    ZK_FREE(m_pTiles);
    m_pTiles = nullptr;
    m_tileCount = 0;
    m_tileCapacity = 0;
    m_LastTile = -1;
}

void CRoom::SetTileArray(int count)
{
    ZK_FREE(m_pTiles);
    m_pTiles = nullptr;
    m_tileCount = 0;
    m_tileCapacity = 0;
    if (count > 0)
    {
        m_pTiles = static_cast<RoomTile*>(ZK_ALLOC(sizeof(RoomTile) * count));
        // The count is set at once so that SetTile accepts indices 0 to count - 1. With no spare
        // capacity, the next AddTile grows the array.
        m_tileCount = count;
        m_tileCapacity = count;
    }
}

void CRoom::SortTiles()
{
    // Runs every frame: most frames find the array already in order.
    bool sorted = true;
    for (int i = 1; i < m_tileCount && sorted; ++i)
        if (!(m_pTiles[i].depth <= m_pTiles[i - 1].depth)) sorted = false;
    if (sorted) return;
    // Insertion sort, descending depth; equal depths keep their order.
    for (int i = 1; i < m_tileCount; ++i)
    {
        // The tile is copied out because the shifts overwrite its slot. Depths 5, 10, 10 become
        // 10, 5, 10 and then 10, 10, 5, the second 10 stopping behind its equal.
        RoomTile t = m_pTiles[i];
        int j = i;
        while (j > 0 && t.depth > m_pTiles[j - 1].depth)
        {
            m_pTiles[j] = m_pTiles[j - 1];
            --j;
        }
        m_pTiles[j] = t;
    }
}
