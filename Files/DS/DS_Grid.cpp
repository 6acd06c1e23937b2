#include "DS/DS_Grid.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
SValue* NewCells(int64_t count)
{
    // Alloc zero-fills: every cell is real 0.
    return static_cast<SValue*>(ZK_ALLOC(sizeof(SValue) * static_cast<size_t>(count)));
}

bool SizeFits(int w, int h)
{
    return w > 0 && h > 0 && static_cast<int64_t>(w) * h <= DS_GRID_MAX_CELLS;
}

// Orders two key cells for sorting, ascending: other kinds first, then strings
// (a null text first, then byte-wise), then reals by value (a NaN last). A total
// order, so the sort is well defined whatever the cells hold.
int SortClass(const SValue* v)
{
    if (v->kind == VALUE_REAL) return 2;
    return v->kind == VALUE_STRING ? 1 : 0;
}

bool KeyLess(const SValue* a, const SValue* b)
{
    int ca = SortClass(a), cb = SortClass(b);
    if (ca != cb) return ca < cb;
    if (ca == 2)
    {
        bool na = std::isnan(a->val), nb = std::isnan(b->val);
        if (na || nb) return !na && nb;
        return a->val < b->val;
    }
    if (ca == 1)
    {
        if (a->str == nullptr || b->str == nullptr) return a->str == nullptr && b->str != nullptr;
        return std::strcmp(a->str, b->str) < 0;
    }
    return false;
}
} // namespace

CDS_Grid::CDS_Grid(int w, int h)
{
    SetSize(w, h);
    if (m_cells == nullptr)
    {
        m_width = std::max(w, 0);
        m_height = std::max(h, 0);
    }
}

CDS_Grid::~CDS_Grid()
{
    Free();
}

void CDS_Grid::Free()
{
    if (m_cells != nullptr) DsValue_FreeRange(m_cells, m_width * m_height);
    ZK_FREE(m_cells);
    m_cells = nullptr;
}

void CDS_Grid::SetSize(int w, int h)
{
    Free();
    if (!SizeFits(w, h))
    {
        m_width = m_height = 0;
        return;
    }
    m_cells = NewCells(static_cast<int64_t>(w) * h);
    m_width = w;
    m_height = h;
}

void CDS_Grid::Copy(const CDS_Grid* source)
{
    if (source == this) return;
    Free();
    m_width = source->m_width;
    m_height = source->m_height;
    if (source->m_cells == nullptr) return;
    int64_t n = static_cast<int64_t>(m_width) * m_height;
    m_cells = NewCells(n);
    for (int64_t i = 0; i < n; ++i)
        Value_Copy(&m_cells[i], &source->m_cells[i]);
}

bool CDS_Grid::Resize(int w, int h)
{
    if (w > 0 && h > 0 && !SizeFits(w, h)) return false;
    SValue* old = m_cells;
    int oldW = m_cells != nullptr ? m_width : 0, oldH = m_cells != nullptr ? m_height : 0;
    m_cells = nullptr; // set aside: SetSize must not release the old cells
    SetSize(w, h);
    for (int y = 0; y < std::min(oldH, m_height); ++y)
        for (int x = 0; x < std::min(oldW, m_width); ++x)
            Value_Copy(&m_cells[x + y * m_width], &old[x + y * oldW]);
    if (old != nullptr) DsValue_FreeRange(old, oldW * oldH);
    ZK_FREE(old);
    return true;
}

void CDS_Grid::Clear(const SValue* value)
{
    if (m_cells == nullptr) return;
    // `value` may be one of the cells: copy it first.
    SValue copy;
    Value_SetReal(&copy, 0.0);
    Value_Copy(&copy, value);
    for (int64_t i = 0, n = static_cast<int64_t>(m_width) * m_height; i < n; ++i)
    {
        DsValue_FreeRange(&m_cells[i], 1);
        Value_Copy(&m_cells[i], &copy);
    }
    Value_Free(&copy);
}

void CDS_Grid::Write(CStream* s) const
{
    DsStream_WriteInt32(s, DS_MAGIC_GRID);
    // A grid that has no cells because its size was beyond the limit is written
    // as 0 x 0 (its cells were never there to write).
    bool sized = m_cells != nullptr || static_cast<int64_t>(m_width) * m_height == 0;
    DsStream_WriteInt32(s, sized ? m_width : 0);
    DsStream_WriteInt32(s, sized ? m_height : 0);
    if (m_cells == nullptr) return;
    SValue zero;
    Value_SetReal(&zero, 0.0);
    for (int x = 0; x < m_width; ++x)
        for (int y = 0; y < m_height; ++y)
        {
            const SValue* cell = Cell(x, y);
            DsStream_WriteValue(s, cell != nullptr ? cell : &zero);
        }
}

bool CDS_Grid::Read(const char* hex, bool legacy)
{
    DsReader reader(hex);
    if (reader.ReadInt32() != DS_MAGIC_GRID) return false;
    int32_t w = reader.ReadInt32();
    int32_t h = reader.ReadInt32();
    if (w < 0 || h < 0) return false;
    SValue* cells = nullptr;
    if (w > 0 && h > 0)
    {
        // Every cell needs at least a kind word (16 bytes in the legacy form).
        int64_t n = static_cast<int64_t>(w) * h;
        if (n > DS_GRID_MAX_CELLS || static_cast<size_t>(n) > reader.Remaining() / (legacy ? 16 : 4))
            return false;
        cells = NewCells(n);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y)
                if (!reader.ReadValue(&cells[x + static_cast<int64_t>(y) * w], legacy))
                {
                    DsValue_FreeRange(cells, static_cast<int>(n));
                    ZK_FREE(cells);
                    return false;
                }
    }
    Free();
    m_cells = cells;
    m_width = cells != nullptr ? w : 0;
    m_height = cells != nullptr ? h : 0;
    return true;
}

void CDS_Grid::Shuffle()
{
    if (m_cells == nullptr) return;
    int64_t steps = static_cast<int64_t>(m_width) * m_height * 8;
    for (int64_t k = 0; k < steps; ++k)
    {
        int x1 = static_cast<int>(Random_Int(m_width));
        int x2 = static_cast<int>(Random_Int(m_width));
        int y1 = static_cast<int>(Random_Int(m_height));
        int y2 = static_cast<int>(Random_Int(m_height));
        if (x1 == x2 || y1 == y2) continue;
        SValue* a = Cell(x1, y1);
        SValue* b = Cell(x2, y2);
        if (a == nullptr || b == nullptr) continue;
        SValue t = *a;
        *a = *b;
        *b = t;
    }
}

void CDS_Grid::Sort(int64_t column, bool ascending)
{
    if (m_cells == nullptr || column < 0 || column >= m_width) return;
    std::vector<int> rows(static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        rows[static_cast<size_t>(y)] = y;
    const int col = static_cast<int>(column);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b)
                     {
                         const SValue* ka = Cell(col, a);
                         const SValue* kb = Cell(col, b);
                         return ascending ? KeyLess(ka, kb) : KeyLess(kb, ka);
                     });
    // Whole rows are moved (raw bytes) into their new order.
    SValue* sorted = NewCells(static_cast<int64_t>(m_width) * m_height);
    for (int y = 0; y < m_height; ++y)
        std::memcpy(&sorted[static_cast<int64_t>(y) * m_width],
                    &m_cells[static_cast<int64_t>(rows[y]) * m_width],
                    sizeof(SValue) * static_cast<size_t>(m_width));
    ZK_FREE(m_cells);
    m_cells = sorted;
}

bool CDS_Grid::ApplyCell(int operation, int64_t x, int64_t y, const SValue* value)
{
    SValue* cell = Cell(x, y);
    if (cell == nullptr) return false;
    DsValue_Apply(operation, cell, value);
    return true;
}

CDS_Grid* DsGrid_Get(int64_t index)
{
    return g_DsGrids.Get(index);
}

int DsGrid_Create(int w, int h)
{
    return g_DsGrids.Insert(new CDS_Grid(w, h));
}

void DsGrid_SetCell(int index, int x, int y, const SValue* value)
{
    CDS_Grid* grid = DsGrid_Get(index);
    if (grid == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    if (!grid->ApplyCell(DS_APPLY_SET, x, y, value))
        ReleaseConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x,
                               y, grid->Width(), grid->Height());
}

SValue* DsGrid_GetCell(int index, int x, int y)
{
    CDS_Grid* grid = DsGrid_Get(index);
    if (grid == nullptr)
    {
        Ds_ReportMissing();
        return nullptr;
    }
    SValue* cell = grid->Cell(x, y);
    if (cell != nullptr) return cell;
    ReleaseConsole->Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", index, x, y,
                           grid->Width(), grid->Height());
    return grid->Cell(0, 0);
}
