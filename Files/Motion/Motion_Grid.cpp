/*
 * Holds rectangular room areas as blocks of cells, marks cells blocked or free, and searches for
 * routes across the free ones. The MPGrid functions look a grid up by id in one table and hand the
 * work to it. Between calls a cell holds 0 or -1; during a search the same block also carries
 * positive distances, which are wiped before the search returns. All searches share one queue, so
 * two cannot run at the same time.
 */
#include "Motion/Motion_Grid.h"
#include "Object/Object_Services.h"
#include "Object/Object_Instance.h"
#include "Path/Path_Class.h"
#include "Platform/Platform_Memory.h"
#include "Code/Code_Error.h"
#include "DS/DS_Grid.h"

#include <algorithm>
#include <cstring>

namespace
{
// Grids larger than this many cells are refused: the cell block would not be
// worth holding and the products below stay far from overflow.
constexpr int64_t kMaxCells = int64_t(1) << 26;

// The grid table: slot index is the grid id; destroyed grids leave null slots.
CGrid** g_grids = nullptr;
int g_gridCount = 0;

// The search queue shared by all searches: a ring of cell indices whose
// capacity is a power of two; it keeps its storage between searches.
struct SearchQueue
{
    int32_t* items = nullptr;
    int capacity = 0;
    // The oldest entry; tail is the slot the next push writes. Both wrap by masking with capacity
    // - 1, which works only while the capacity is a power of two.
    int head = 0;
    int tail = 0;
    int count = 0;

    // Must run before the first push, because it allocates the ring. Entries left by a search that
    // stopped early are dropped here.
    void Reset()
    {
        if (items == nullptr)
        {
            capacity = 4096;
            items = static_cast<int32_t*>(ZK_ALLOC_NOCLEAR(sizeof(int32_t) * capacity));
        }
        head = tail = count = 0;
    }
    void Push(int32_t value)
    {
        // One slot stays unused, so a ring of 4096 grows to 8192 when a push finds 4095 entries in
        // it.
        if (((tail + 1) & (capacity - 1)) == head)
        {
            // Full but for one slot: double and move the entries to the start in order.
            int newCapacity = capacity * 2;
            auto* grown = static_cast<int32_t*>(ZK_ALLOC_NOCLEAR(sizeof(int32_t) * newCapacity));
            // Copied oldest first, which undoes the wrap: with head 4000 and capacity 4096, entry
            // 100 comes from slot 4100 & 4095 = 4.
            for (int k = 0; k < count; ++k)
                grown[k] = items[(head + k) & (capacity - 1)];
            ZK_FREE(items);
            items = grown;
            capacity = newCapacity;
            head = 0;
            tail = count;
        }
        items[tail] = value;
        tail = (tail + 1) & (capacity - 1);
        ++count;
    }
    int32_t Pop()
    {
        int32_t v = items[head];
        head = (head + 1) & (capacity - 1);
        --count;
        return v;
    }
    void Free()
    {
        ZK_FREE(items);
        items = nullptr;
        capacity = head = tail = count = 0;
    }
};
SearchQueue g_queue;

// Truncating division of a room offset by a cell size, clamped to the int range.
int CellOf(int64_t offset, int size)
{
    // Rounds towards zero: an offset of -5 with size 16 gives cell 0, not -1. That is why Path
    // compares room coordinates before it divides.
    int64_t c = offset / size;
    return (int)std::clamp<int64_t>(c, INT32_MIN, INT32_MAX);
}
} // namespace

// The block must come back zeroed from ZK_ALLOC, since nothing else here marks the cells free. A
// grid with no cells keeps a null block, so cell access needs a bounds test first.
CGrid::CGrid(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight)
    : m_left(left), m_top(top), m_cellWidth(std::max(cellWidth, 1)), m_cellHeight(std::max(cellHeight, 1)),
      m_hcells(std::max(hcells, 0)), m_vcells(std::max(vcells, 0)), m_pCells(nullptr), m_cellCount(0)
{
    m_cellCount = m_hcells * m_vcells; // the table refuses sizes beyond kMaxCells
    if (m_cellCount > 0) m_pCells = static_cast<int32_t*>(ZK_ALLOC(sizeof(int32_t) * m_cellCount));
}

CGrid::~CGrid()
{
    ZK_FREE(m_pCells);
}

void CGrid::ClearAll()
{
    if (m_pCells != nullptr) std::memset(m_pCells, 0, sizeof(int32_t) * m_cellCount);
}

void CGrid::ClearCell(int h, int v)
{
    if (Inside(h, v)) m_pCells[Index(h, v)] = 0;
}

void CGrid::AddCell(int h, int v)
{
    if (Inside(h, v)) m_pCells[Index(h, v)] = -1;
}

int CGrid::GetCell(int h, int v) const
{
    return Inside(h, v) ? m_pCells[Index(h, v)] : -1;
}

// Sorts the corners, divides, then clips each end. With left 0, cell width 32 and 10 columns, x
// from 40 to 100 gives columns 1 to 3, both included.
bool CGrid::CellRange(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int* h1, int* v1, int* h2,
                      int* v2) const
{
    *h1 = std::max(CellOf(std::min(x1, x2) - m_left, m_cellWidth), 0);
    *h2 = std::min(CellOf(std::max(x1, x2) - m_left, m_cellWidth), m_hcells - 1);
    *v1 = std::max(CellOf(std::min(y1, y2) - m_top, m_cellHeight), 0);
    *v2 = std::min(CellOf(std::max(y1, y2) - m_top, m_cellHeight), m_vcells - 1);
    // A rectangle to the right of the grid clips to something like columns 12 to 9 and counts as
    // empty. A grid without cells also ends here, which keeps callers off its null block.
    return *h1 <= *h2 && *v1 <= *v2;
}

void CGrid::SetRectangle(int x1, int y1, int x2, int y2, int value)
{
    int h1, v1, h2, v2;
    if (!CellRange(x1, y1, x2, y2, &h1, &v1, &h2, &v2)) return;
    for (int h = h1; h <= h2; ++h)
        for (int v = v1; v <= v2; ++v)
            m_pCells[Index(h, v)] = value;
}

void CGrid::ClearRectangle(int x1, int y1, int x2, int y2)
{
    SetRectangle(x1, y1, x2, y2, 0);
}

void CGrid::AddRectangle(int x1, int y1, int x2, int y2)
{
    SetRectangle(x1, y1, x2, y2, -1);
}

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (instance == nullptr) return;
    if (instance->i_bboxdirty) instance->Compute_BoundingBox();
    const int32_t* box = instance->i_bbox;
    int h1, v1, h2, v2;
    if (!CellRange(box[CInstance::BBOX_LEFT], box[CInstance::BBOX_TOP], box[CInstance::BBOX_RIGHT],
                   box[CInstance::BBOX_BOTTOM], &h1, &v1, &h2, &v2))
        return;
    for (int h = h1; h <= h2; ++h)
        for (int v = v1; v <= v2; ++v)
        {
            int32_t& cell = m_pCells[Index(h, v)];
            if (!precise)
            {
                cell = -1;
                continue;
            }
            if (cell < 0) continue;
            double left = (double)m_left + (double)h * m_cellWidth;
            double top = (double)m_top + (double)v * m_cellHeight;
            // Cell edges are inclusive, hence the - 1: a cell 32 wide starting at 64 is tested
            // from 64 to 95 and does not claim the first line of its neighbour.
            if (instance->CollisionRectangle(left, top, left + m_cellWidth - 1, top + m_cellHeight - 1, true))
                cell = -1;
        }
}

// Floods outward from the start, numbering each reached cell one higher than the cell it was
// reached from, then follows the numbers down from the goal. The early returns come before any
// numbering and need no clean-up.
bool CGrid::Path(CPath* path, int x1, int y1, int x2, int y2, bool allowDiagonals)
{
    if (path == nullptr) return false;
    g_queue.Reset();
    const int64_t right = (int64_t)m_left + (int64_t)m_cellWidth * m_hcells;
    const int64_t bottom = (int64_t)m_top + (int64_t)m_cellHeight * m_vcells;
    auto inside = [&](int x, int y) { return x >= m_left && x < right && y >= m_top && y < bottom; };
    if (!inside(x1, y1) || !inside(x2, y2)) return false;
    const int sh = CellOf((int64_t)x1 - m_left, m_cellWidth), sv = CellOf((int64_t)y1 - m_top, m_cellHeight);
    const int gh = CellOf((int64_t)x2 - m_left, m_cellWidth), gv = CellOf((int64_t)y2 - m_top, m_cellHeight);
    if (m_pCells[Index(sh, sv)] < 0 || m_pCells[Index(gh, gv)] < 0) return false;

    auto isFree = [&](int h, int v) { return Inside(h, v) && m_pCells[Index(h, v)] == 0; };
    const int goal = Index(gh, gv);
    // The start counts as 1, not 0, because 0 means free and unreached; otherwise the search could
    // enter it again.
    m_pCells[Index(sh, sv)] = 1;
    g_queue.Push(Index(sh, sv));
    bool found = false;
    while (g_queue.count > 0)
    {
        const int cell = g_queue.Pop();
        if (cell == goal)
        {
            found = true;
            break;
        }
        // Undoes Index: with 10 rows, cell 37 is column 3, row 7.
        const int h = cell / m_vcells, v = cell % m_vcells;
        const int d = m_pCells[cell] + 1;
        // All eight neighbours are read before any is visited. visit overwrites the 0 that means
        // free, so testing down or left again for a diagonal would then fail.
        const bool left = isFree(h - 1, v), rightFree = isFree(h + 1, v), up = isFree(h, v - 1),
                   down = isFree(h, v + 1);
        const bool downLeft = isFree(h - 1, v + 1), upLeft = isFree(h - 1, v - 1),
                   downRight = isFree(h + 1, v + 1), upRight = isFree(h + 1, v - 1);
        auto visit = [&](int ch, int cv)
        {
            // Numbered when queued, not when popped, so no cell enters the queue twice.
            m_pCells[Index(ch, cv)] = d;
            g_queue.Push(Index(ch, cv));
        };
        if (left) visit(h - 1, v);
        if (rightFree) visit(h + 1, v);
        if (up) visit(h, v - 1);
        if (down) visit(h, v + 1);
        if (allowDiagonals)
        {
            if (downLeft && down && left) visit(h - 1, v + 1);
            if (upLeft && up && left) visit(h - 1, v - 1);
            if (downRight && down && rightFree) visit(h + 1, v + 1);
            if (upRight && up && rightFree) visit(h + 1, v - 1);
        }
    }

    if (found)
    {
        path->ClearPoints();
        path->SetKind(0);
        path->SetClosed(false);
        // Points are laid from goal to start and turned round at the end.
        path->AddPoint(x2, y2, 100);
        // Walk back down the distances. A diagonal step is taken only between
        // two cells that are not blocked, as the search itself requires.
        auto value = [&](int h, int v) { return Inside(h, v) ? m_pCells[Index(h, v)] : -1; };
        int h = gh, v = gv;
        while (!(h == sh && v == sv))
        {
            // The predecessor's number: a goal numbered 4 looks for 3, then 2, then 1, which is
            // the start.
            const int want = m_pCells[Index(h, v)] - 1;
            static const int orth[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            static const int diag[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
            int nh = h, nv = v;
            bool moved = false;
            for (const auto& o : orth)
                if (value(h + o[0], v + o[1]) == want)
                {
                    nh = h + o[0];
                    nv = v + o[1];
                    moved = true;
                    break;
                }
            // Tried only when no straight neighbour fits. The cells beside the diagonal are tested
            // for >= 0 rather than 0, because by now they may carry distances.
            if (!moved && allowDiagonals)
                for (const auto& o : diag)
                    if (value(h + o[0], v + o[1]) == want && value(h + o[0], v) >= 0 &&
                        value(h, v + o[1]) >= 0)
                    {
                        nh = h + o[0];
                        nv = v + o[1];
                        moved = true;
                        break;
                    }
            if (!moved) break; // cannot happen: every reached cell has a legal predecessor
            h = nh;
            v = nv;
            // The start cell's centre is left out because the exact start point follows. Other
            // cells give their centre: with left 0 and width 32, column 3 is 96 + 16 = 112.
            if (!(h == sh && v == sv))
                path->AddPoint((double)m_left + (double)h * m_cellWidth + m_cellWidth / 2,
                               (double)m_top + (double)v * m_cellHeight + m_cellHeight / 2, 100);
        }
        path->AddPoint(x1, y1, 100);
        path->Reverse();
    }

    // Runs after success and failure alike. A number left behind would not count as free, and the
    // next search would treat that cell as a wall.
    for (int i = 0; i < m_cellCount; ++i)
        if (m_pCells[i] > 0) m_pCells[i] = 0;
    return found;
}

void CGrid::Draw() const
{
    for (int h = 0; h < m_hcells; ++h)
        for (int v = 0; v < m_vcells; ++v)
        {
            const uint32_t colour = m_pCells[Index(h, v)] < 0 ? 255u : 0x8000u;
            const double x = (double)m_left + (double)h * m_cellWidth,
                         y = (double)m_top + (double)v * m_cellHeight;
            Draw_RectangleColour((float)x, (float)y, (float)(x + m_cellWidth), (float)(y + m_cellHeight),
                                 colour, colour, colour, colour, false);
        }
}

// ===========================================================================
// Grid table

int MPGrid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight)
{
    // Multiplied in 64 bits before construction, because the constructor computes the same product
    // in int. 8192 by 8192 is exactly the limit and accepted; 8193 by 8192 is not.
    if ((int64_t)std::max(hcells, 0) * std::max(vcells, 0) > kMaxCells) return -1;
    CGrid* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    // The first empty slot is reused, so the id of a destroyed grid can later name a new one.
    for (int i = 0; i < g_gridCount; ++i)
        if (g_grids[i] == nullptr)
        {
            g_grids[i] = grid;
            return i;
        }
    g_grids = static_cast<CGrid**>(ZK_REALLOC(g_grids, sizeof(CGrid*) * (g_gridCount + 1)));
    g_grids[g_gridCount] = grid;
    return g_gridCount++;
}

CGrid* MPGrid_Get(int id)
{
    return id >= 0 && id < g_gridCount ? g_grids[id] : nullptr;
}

void MPGrid_Destroy(int id)
{
    CGrid* grid = MPGrid_Get(id);
    if (grid == nullptr) return;
    delete grid;
    // Left as a hole instead of closing up the table, so the other ids stay valid.
    g_grids[id] = nullptr;
}

void MPGrid_ClearAll(int id)
{
    if (CGrid* g = MPGrid_Get(id)) g->ClearAll();
}

void MPGrid_ClearCell(int id, int h, int v)
{
    if (CGrid* g = MPGrid_Get(id)) g->ClearCell(h, v);
}

void MPGrid_ClearRectangle(int id, int x1, int y1, int x2, int y2)
{
    if (CGrid* g = MPGrid_Get(id)) g->ClearRectangle(x1, y1, x2, y2);
}

void MPGrid_AddCell(int id, int h, int v)
{
    if (CGrid* g = MPGrid_Get(id)) g->AddCell(h, v);
}

int MPGrid_GetCell(int id, int h, int v)
{
    CGrid* g = MPGrid_Get(id);
    return g != nullptr ? g->GetCell(h, v) : -1;
}

void MPGrid_AddRectangle(int id, int x1, int y1, int x2, int y2)
{
    if (CGrid* g = MPGrid_Get(id)) g->AddRectangle(x1, y1, x2, y2);
}

void MPGrid_AddInstance(int id, CInstance* instance, bool precise)
{
    if (CGrid* g = MPGrid_Get(id)) g->AddInstance(instance, precise);
}

bool MPGrid_PathByIndex(int id, CPath* path, int x1, int y1, int x2, int y2, bool allowDiagonals)
{
    CGrid* g = MPGrid_Get(id);
    return g != nullptr && g->Path(path, x1, y1, x2, y2, allowDiagonals);
}

void MPGrid_Draw(int id)
{
    if (CGrid* g = MPGrid_Get(id)) g->Draw();
}

void MPGrid_FreeAll()
{
    for (int i = 0; i < g_gridCount; ++i)
        delete g_grids[i];
    ZK_FREE(g_grids);
    // Back to the starting state: the next grid gets id 0, and the next search allocates the queue
    // afresh.
    g_grids = nullptr;
    g_gridCount = 0;
    g_queue.Free();
}

void MPGrid_ToDsGrid(int id, int64_t dsGrid)
{
    CGrid* g = MPGrid_Get(id);
    CDS_Grid* d = DsGrid_Get(dsGrid);
    if (g == nullptr || d == nullptr)
    {
        Error_ShowRuntime("Invalid source or destination grid", false);
        return;
    }
    // Both dimensions must match, so 10 by 5 does not fit 5 by 10 although the cell counts agree.
    if (d->Width() != g->m_hcells || d->Height() != g->m_vcells)
    {
        Error_ShowRuntime("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    for (int h = 0; h < g->m_hcells; ++h)
        for (int v = 0; v < g->m_vcells; ++v)
            if (SValue* cell = d->Cell(h, v))
            {
                Value_Free(cell);
                Value_SetReal(cell, g->m_pCells[g->Index(h, v)]);
            }
}
