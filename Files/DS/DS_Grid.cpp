/*
 * Stores a two-dimensional grid of tagged values in one flat array, row after row, so cell (x, y)
 * sits at x + y * m_width. The array, its width and its height must change together, because
 * releasing the cells relies on the stored size. Region and disk queries share two visitors that
 * clip the shape and hand cells to a callback; the helpers for sum, extreme and search take such a
 * walk as a parameter and so work for both shapes. The free functions at the end look grids up by
 * index in g_DsGrids and report bad indexes and positions.
 */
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
// The count must already be known to be positive and within the limit. The zero fill matters to
// callers: they copy values straight into the new cells, and Read can release a partly filled
// array.
SValue* NewCells(int64_t count)
{
    // Alloc zero-fills: every cell is real 0.
    return static_cast<SValue*>(ZK_ALLOC(sizeof(SValue) * static_cast<size_t>(count)));
}

bool SizeFits(int w, int h)
{
    // Widening before the multiplication keeps the product exact: 65536 x 65536 would overflow a
    // 32-bit int, but compares correctly in 64 bits.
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
        // A plain < is false both ways for a NaN, which would make it equivalent to every number
        // and break the ordering std::stable_sort requires. Here two NaNs are equal, and any
        // number comes before a NaN.
        bool na = std::isnan(a->val), nb = std::isnan(b->val);
        if (na || nb) return !na && nb;
        return a->val < b->val;
    }
    if (ca == 1)
    {
        // strcmp must not receive a null pointer, so null texts are settled first; two nulls
        // compare as equal.
        if (a->str == nullptr || b->str == nullptr) return a->str == nullptr && b->str != nullptr;
        return std::strcmp(a->str, b->str) < 0;
    }
    return false;
}
} // namespace

CDS_Grid::CDS_Grid(int w, int h)
{
    SetSize(w, h);
    // SetSize leaves 0 x 0 when it refuses a size, but a new grid still reports the size asked
    // for, with negatives raised to 0. For example, (-3, 5) becomes 0 x 5 with no cells, so a
    // non-zero width or height does not prove that cells exist.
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
    // Cell contents go before the array that holds them. Width and height are left as they were,
    // so a caller must not overwrite them before this call and has to set them afterwards.
    if (m_cells != nullptr) DsValue_FreeRange(m_cells, m_width * m_height);
    ZK_FREE(m_cells);
    m_cells = nullptr;
}

// Discards the old contents even when the new size is refused; the grid then ends as 0 x 0. Use
// Resize to keep the cells.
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
    // Without this check, copying a grid onto itself would free the very cells it is about to
    // read.
    if (source == this) return;
    Free();
    m_width = source->m_width;
    m_height = source->m_height;
    // A source without cells still passes on its reported width and height.
    if (source->m_cells == nullptr) return;
    int64_t n = static_cast<int64_t>(m_width) * m_height;
    m_cells = NewCells(n);
    for (int64_t i = 0; i < n; ++i)
        Value_Copy(&m_cells[i], &source->m_cells[i]);
}

// Keeps the overlapping top-left part and leaves added cells at real 0. A positive size over the
// limit returns false with the grid untouched, while a zero or negative size empties the grid to 0
// x 0 and returns true.
bool CDS_Grid::Resize(int w, int h)
{
    if (w > 0 && h > 0 && !SizeFits(w, h)) return false;
    SValue* old = m_cells;
    int oldW = m_cells != nullptr ? m_width : 0, oldH = m_cells != nullptr ? m_height : 0;
    m_cells = nullptr; // set aside: SetSize must not release the old cells
    SetSize(w, h);
    // Old and new cells have different row lengths, so each side is indexed with its own width.
    // Going from 4 x 2 to 3 x 5 copies 3 columns of 2 rows, and old cell (1, 1) moves from index 5
    // to index 4.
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
    // The local starts with indeterminate contents, so it is made a valid real before Value_Copy
    // writes to it.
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
    // Cells are written column by column, unlike their row order in memory. Read walks the same
    // way, so the two loops must change together.
    for (int x = 0; x < m_width; ++x)
        for (int y = 0; y < m_height; ++y)
        {
            const SValue* cell = Cell(x, y);
            DsStream_WriteValue(s, cell != nullptr ? cell : &zero);
        }
}

// Builds the new cells in a local array and replaces the grid's own only at the end, so every
// false return leaves the grid as it was.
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
        // Cells past the end of a short text read as real 0, within the
        // reader's allowance; a size the text cannot hold is refused unsized.
        int64_t n = static_cast<int64_t>(w) * h;
        if (n > DS_GRID_MAX_CELLS || !reader.Affords(n)) return false;
        cells = NewCells(n);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y)
                if (!reader.ReadValue(&cells[x + static_cast<int64_t>(y) * w], legacy))
                {
                    // All n cells can be released even if reading stopped early, since those not
                    // reached are still zero-filled reals.
                    DsValue_FreeRange(cells, static_cast<int>(n));
                    ZK_FREE(cells);
                    return false;
                }
    }
    // Must come before the new width and height are stored, because Free uses the old ones to
    // count the cells. A text with either dimension 0 gives a 0 x 0 grid.
    Free();
    m_cells = cells;
    m_width = cells != nullptr ? w : 0;
    m_height = cells != nullptr ? h : 0;
    return true;
}

// Makes eight attempts per cell, so a 4 x 3 grid gets 96. An attempt that picks two cells in the
// same row or column is skipped, not retried, so a grid with a single row or column keeps its
// order.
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
        // The swap moves raw values, so whatever each cell owns changes place without being copied
        // or released.
        SValue t = *a;
        *a = *b;
        *b = t;
    }
}

void CDS_Grid::Sort(int64_t column, bool ascending)
{
    // The 64-bit column is checked against the width before it is narrowed to int.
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
                         // Descending order swaps the arguments rather than negating the result,
                         // which would call equal keys less than each other. Rows with equal keys
                         // therefore keep their relative order in both directions.
                         return ascending ? KeyLess(ka, kb) : KeyLess(kb, ka);
                     });
    // Whole rows are moved (raw bytes) into their new order.
    SValue* sorted = NewCells(static_cast<int64_t>(m_width) * m_height);
    // rows[y] is the old row that belongs at position y. With keys 5, 9, 1 ascending, rows is 2,
    // 0, 1, so old row 2 is copied to the top.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(&sorted[static_cast<int64_t>(y) * m_width],
                    &m_cells[static_cast<int64_t>(rows[y]) * m_width],
                    sizeof(SValue) * static_cast<size_t>(m_width));
    // Only the array is freed, not the cell contents: the byte copies in the new array now own
    // them.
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

namespace
{
// One axis of a region: the corners in any order, clipped to [0, size - 1].
// False when nothing of it lies inside.
bool ClipSpan(int64_t a, int64_t b, int size, int* lo, int* hi)
{
    // With size 5, corners 7 and -2 give 0 to 4, while 6 and 9 give 6 to 4, which is empty. A size
    // of 0 is always empty.
    int64_t l = std::max<int64_t>(std::min(a, b), 0);
    int64_t h = std::min<int64_t>(std::max(a, b), int64_t{size} - 1);
    if (l > h) return false;
    *lo = static_cast<int>(l);
    *hi = static_cast<int>(h);
    return true;
}

// One axis of a disk's bounding box: floor(m - r) to ceil(m + r), clipped.
// False when empty (a NaN anywhere makes it empty).
bool DiskSpan(double m, double r, int size, int* lo, int* hi)
{
    double l = std::floor(m - r), h = std::ceil(m + r);
    // The negated test also rejects a NaN, for which l <= h is false. Clamping happens before the
    // casts, so even an infinite radius gives bounds that fit an int.
    if (!(l <= h)) return false;
    l = std::max(l, 0.0);
    h = std::min(h, static_cast<double>(size) - 1);
    if (!(l <= h)) return false;
    *lo = static_cast<int>(l);
    *hi = static_cast<int>(h);
    return true;
}

// The order of max and min: same kind word only, reals exactly, strings as
// unsigned bytes (a null text as empty); -1, 0 or 1.
int ExtremeCompare(const SValue* a, const SValue* b)
{
    if (a->kind == VALUE_REAL) return a->val < b->val ? -1 : (a->val > b->val ? 1 : 0);
    if (a->kind == VALUE_STRING)
    {
        int c = std::strcmp(a->str != nullptr ? a->str : "", b->str != nullptr ? b->str : "");
        // The result is reduced to exactly -1, 0 or 1 because Extreme compares it with its sign
        // for equality, and strcmp promises only the sign of its result.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

// Max (sign 1) or min (sign -1) over the cells a visitor walks.
template <typename Walk> const SValue* Extreme(Walk&& walk, int sign)
{
    // The first cell visited fixes the kind that competes, and a tie keeps the earlier cell. For
    // 3, "a", 7 the maximum is 7, as the string is passed over. The result points into the grid,
    // or is null if the walk met no cell.
    const SValue* best = nullptr;
    walk([&](int, int, const SValue* cell) {
        if (best == nullptr)
            best = cell;
        else if (cell->kind == best->kind && ExtremeCompare(cell, best) == sign)
            best = cell;
        return true;
    });
    return best;
}

template <typename Walk> double Sum(Walk&& walk, bool mean)
{
    double sum = 0;
    int64_t count = 0;
    walk([&](int, int, const SValue* cell) {
        // Cells of other kinds count neither in the sum nor in the divisor: 2, "a", 4 has mean 3.
        // With no reals at all the mean is 0, not a division by zero.
        if (cell->kind == VALUE_REAL)
        {
            sum += cell->val;
            ++count;
        }
        return true;
    });
    if (!mean) return sum;
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// The first cell equal to the value: its column and row, or false.
template <typename Walk> bool Find(Walk&& walk, const SValue* value, int* fx, int* fy)
{
    bool found = false;
    walk([&](int x, int y, const SValue* cell) {
        // Returning true continues the walk and false ends it. The outputs are set only on a
        // match, so callers must check the result before using them.
        if (DsValue_Compare(cell, value) != 0) return true;
        found = true;
        *fx = x;
        *fy = y;
        return false;
    });
    return found;
}
} // namespace

// Goes down each column before moving right, which decides the first match of a search and the
// winner of a tie: (0, 3) is visited before (1, 0). A false from the visitor stops both loops.
template <typename F> void CDS_Grid::VisitRegion(int64_t x1, int64_t y1, int64_t x2, int64_t y2, F&& visit) const
{
    int xl, xh, yl, yh;
    if (m_cells == nullptr || !ClipSpan(x1, x2, m_width, &xl, &xh) || !ClipSpan(y1, y2, m_height, &yl, &yh)) return;
    for (int x = xl; x <= xh; ++x)
        for (int y = yl; y <= yh; ++y)
            if (!visit(x, y, &m_cells[x + static_cast<int64_t>(y) * m_width])) return;
}

template <typename F> void CDS_Grid::VisitDisk(double xm, double ym, double r, F&& visit) const
{
    int xl, xh, yl, yh;
    if (m_cells == nullptr || !DiskSpan(xm, r, m_width, &xl, &xh) || !DiskSpan(ym, r, m_height, &yl, &yh)) return;
    const double r2 = r * r;
    for (int x = xl; x <= xh; ++x)
        for (int y = yl; y <= yh; ++y)
        {
            const double dx = x - xm, dy = y - ym;
            // The bounding box is only a first cut; this test keeps cells whose position is within
            // r of the centre, edge included. Centre (2, 2) with radius 1 selects five cells: the
            // centre and its four direct neighbours.
            if (dx * dx + dy * dy <= r2 && !visit(x, y, &m_cells[x + static_cast<int64_t>(y) * m_width])) return;
        }
}

void CDS_Grid::ApplyRegion(int operation, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value)
{
    VisitRegion(x1, y1, x2, y2, [&](int, int, SValue* cell) {
        DsValue_Apply(operation, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyDisk(int operation, double xm, double ym, double r, const SValue* value)
{
    VisitDisk(xm, ym, r, [&](int, int, SValue* cell) {
        DsValue_Apply(operation, cell, value);
        return true;
    });
}

// Applies a clipped block of source cells to this grid, with the block's lowest corner landing at
// (xpos, ypos). The source may be this same grid.
void CDS_Grid::ApplyGridRegion(int operation, const CDS_Grid* source, int64_t x1, int64_t y1, int64_t x2,
                               int64_t y2, int64_t xpos, int64_t ypos)
{
    int sxl, sxh, syl, syh;
    if (m_cells == nullptr || source->m_cells == nullptr || !ClipSpan(x1, x2, source->m_width, &sxl, &sxh) ||
        !ClipSpan(y1, y2, source->m_height, &syl, &syh))
        return;
    // Work in 64 bits: positions far outside the grid must not overflow.
    int64_t fx = sxl, lx = sxh, fy = syl, ly = syh;
    // The part that would land left of column 0 is cut from the source side. Columns 0 to 4 placed
    // at -2 become columns 2 to 4 placed at 0.
    if (xpos < 0)
    {
        fx -= xpos;
        xpos = 0;
    }
    if (ypos < 0)
    {
        fy -= ypos;
        ypos = 0;
    }
    // Limits the block to the columns left from xpos on. A position past the right edge makes the
    // added term negative, so lx drops below fx and the next check returns.
    lx = std::min(lx, fx + (m_width - 1 - xpos));
    ly = std::min(ly, fy + (m_height - 1 - ypos));
    if (fx > lx || fy > ly) return;
    // Walk away from the destination so cells of an overlapping region are read
    // before they are written.
    const bool xDown = xpos > fx, yDown = ypos > fy;
    for (int64_t i = 0; i <= lx - fx; ++i)
    {
        int64_t sx = xDown ? lx - i : fx + i;
        for (int64_t j = 0; j <= ly - fy; ++j)
        {
            int64_t sy = yDown ? ly - j : fy + j;
            const SValue* from = source->Cell(sx, sy);
            // Subtracting fx and fy turns a source position into an offset within the block, so
            // either walking direction reaches the same target cell.
            SValue* to = Cell(xpos + sx - fx, ypos + sy - fy);
            if (from != nullptr && to != nullptr) DsValue_Apply(operation, to, from);
        }
    }
}

double CDS_Grid::GetSum(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const
{
    return Sum([&](auto&& f) { VisitRegion(x1, y1, x2, y2, f); }, false);
}

double CDS_Grid::GetMean(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const
{
    return Sum([&](auto&& f) { VisitRegion(x1, y1, x2, y2, f); }, true);
}

double CDS_Grid::GetDiskSum(double xm, double ym, double r) const
{
    return Sum([&](auto&& f) { VisitDisk(xm, ym, r, f); }, false);
}

double CDS_Grid::GetDiskMean(double xm, double ym, double r) const
{
    return Sum([&](auto&& f) { VisitDisk(xm, ym, r, f); }, true);
}

const SValue* CDS_Grid::GetMax(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const
{
    return Extreme([&](auto&& f) { VisitRegion(x1, y1, x2, y2, f); }, 1);
}

const SValue* CDS_Grid::GetMin(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const
{
    return Extreme([&](auto&& f) { VisitRegion(x1, y1, x2, y2, f); }, -1);
}

const SValue* CDS_Grid::GetDiskMax(double xm, double ym, double r) const
{
    return Extreme([&](auto&& f) { VisitDisk(xm, ym, r, f); }, 1);
}

const SValue* CDS_Grid::GetDiskMin(double xm, double ym, double r) const
{
    return Extreme([&](auto&& f) { VisitDisk(xm, ym, r, f); }, -1);
}

bool CDS_Grid::ValueExists(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value) const
{
    int x, y;
    return Find([&](auto&& f) { VisitRegion(x1, y1, x2, y2, f); }, value, &x, &y);
}

int CDS_Grid::ValueX(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value) const
{
    int x, y;
    // The coordinate is read only when Find succeeds. Since columns start at 0, -1 can stand for
    // no match.
    return Find([&](auto&& f) { VisitRegion(x1, y1, x2, y2, f); }, value, &x, &y) ? x : -1;
}

int CDS_Grid::ValueY(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value) const
{
    int x, y;
    return Find([&](auto&& f) { VisitRegion(x1, y1, x2, y2, f); }, value, &x, &y) ? y : -1;
}

bool CDS_Grid::ValueDiskExists(double xm, double ym, double r, const SValue* value) const
{
    int x, y;
    return Find([&](auto&& f) { VisitDisk(xm, ym, r, f); }, value, &x, &y);
}

int CDS_Grid::ValueDiskX(double xm, double ym, double r, const SValue* value) const
{
    int x, y;
    return Find([&](auto&& f) { VisitDisk(xm, ym, r, f); }, value, &x, &y) ? x : -1;
}

int CDS_Grid::ValueDiskY(double xm, double ym, double r, const SValue* value) const
{
    int x, y;
    return Find([&](auto&& f) { VisitDisk(xm, ym, r, f); }, value, &x, &y) ? y : -1;
}

CDS_Grid* DsGrid_Get(int64_t index)
{
    return g_DsGrids.Get(index);
}

// Returns the index that the other functions here take. A grid is created for any size, even one
// that gets no cells.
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
    // A position outside the grid changes nothing and only prints a message.
    if (!grid->ApplyCell(DS_APPLY_SET, x, y, value))
        ReleaseConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x,
                               y, grid->Width(), grid->Height());
}

// Returns a pointer to the stored cell, not a copy, so writing through it changes the grid. A
// caller has to allow for null, which is what a missing grid gives.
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
    // A read out of bounds is reported, then answered with cell (0, 0) instead of failing.
    return grid->Cell(0, 0);
}
