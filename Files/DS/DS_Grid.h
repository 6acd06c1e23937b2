// CDS_Grid: the ds grid, a two-dimensional array of values addressed by
// column x and row y (rows contiguous), with its string form (magic 601).
//
// Contract
// - Cell (x, y) is at x + y * width. A grid whose width or height is 0 has no
//   cells: every cell access lies outside it.
// - Sizes are limited to DS_GRID_MAX_CELLS cells; a larger size makes no cells.
// - Storage never shrinks while the grid lives except by SetSize and Resize.
// - Regions are two corners in any order, both ends inclusive, clipped to the
//   grid. Disks are a centre and radius; a cell (x, y) of the disk's bounding
//   box belongs to it when (x - xm)^2 + (y - ym)^2 <= r^2. Both are visited
//   column by column (x outer, y inner); "first" means first in that order.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>

class CStream;

// The most cells one grid may hold.
inline constexpr int64_t DS_GRID_MAX_CELLS = int64_t{1} << 24;

class CDS_Grid
{
  public:
    // A grid of w x h cells of real 0; when either is 0 (or the size is too
    // large) there are no cells, but the width and height keep the sizes given
    // (negative sizes are taken as 0).
    CDS_Grid(int w, int h);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The cell, or null outside the grid.
    SValue* Cell(int64_t x, int64_t y) const
    {
        return m_cells != nullptr && x >= 0 && x < m_width && y >= 0 && y < m_height
                   ? &m_cells[x + y * m_width]
                   : nullptr;
    }
    // Releases every cell; w x h cells of real 0 when both are positive (and the
    // size is within the limit), else no cells and the size 0 x 0.
    void SetSize(int w, int h);
    void Copy(const CDS_Grid* source);
    // Keeps the cells both sizes share; new cells are real 0. False (unchanged)
    // when the new size is beyond the limit.
    bool Resize(int w, int h);
    // Every cell a copy of the value.
    void Clear(const SValue* value);
    // Releases every cell and the block.
    void Free();
    void Write(CStream* s) const;
    // Replaces size and cells from a string form; false (unchanged) for another
    // magic or a damaged text.
    bool Read(const char* hex, bool legacy);
    void Shuffle();
    // Orders the rows by the cells of a column; a column outside the grid does nothing.
    void Sort(int64_t column, bool ascending);
    // DsValue_Apply on one cell; false outside the grid.
    bool ApplyCell(int operation, int64_t x, int64_t y, const SValue* value);

    // DsValue_Apply with the value on every cell of the region or disk.
    void ApplyRegion(int operation, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value);
    void ApplyDisk(int operation, double xm, double ym, double r, const SValue* value);
    // DsValue_Apply on this grid's cells with the source region's cells as
    // operands, the region's top-left cell landing on (xpos, ypos). The source
    // may be this grid; overlapping regions are copied without smearing.
    void ApplyGridRegion(int operation, const CDS_Grid* source, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                         int64_t xpos, int64_t ypos);

    // Sum and mean of the plain real cells (other kinds are skipped; 0 for none).
    double GetSum(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
    double GetMean(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
    double GetDiskSum(double xm, double ym, double r) const;
    double GetDiskMean(double xm, double ym, double r) const;
    // The greatest (least) cell of the first cell's kind: reals exactly, strings
    // byte-wise; null for an empty selection.
    const SValue* GetMax(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
    const SValue* GetMin(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
    const SValue* GetDiskMax(double xm, double ym, double r) const;
    const SValue* GetDiskMin(double xm, double ym, double r) const;
    // Searches under DsValue_Compare: whether a cell equals the value, and the
    // column or row of the first one (-1 for none).
    bool ValueExists(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value) const;
    int ValueX(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value) const;
    int ValueY(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const SValue* value) const;
    bool ValueDiskExists(double xm, double ym, double r, const SValue* value) const;
    int ValueDiskX(double xm, double ym, double r, const SValue* value) const;
    int ValueDiskY(double xm, double ym, double r, const SValue* value) const;

  private:
    // Calls visit(x, y, SValue* cell) for each selected cell in order until it returns false.
    template <typename F> void VisitRegion(int64_t x1, int64_t y1, int64_t x2, int64_t y2, F&& visit) const;
    template <typename F> void VisitDisk(double xm, double ym, double r, F&& visit) const;
    SValue* m_cells = nullptr;
    int m_width = 0;
    int m_height = 0;
};

CDS_Grid* DsGrid_Get(int64_t index);
// Exchanges the handlers of ds_grid_get and ds_grid_set: true the bounds-guarded
// ones, false the unguarded ones.
void SetGridBoundsChecking(bool guarded);
// A new grid in the grid table; its index.
int DsGrid_Create(int w, int h);
// The guarded set, for callers outside scripts.
void DsGrid_SetCell(int index, int x, int y, const SValue* value);
// The cell; outside the grid the first cell (after a message), null for a
// missing grid (after the missing-structure report) or a grid with no cells.
SValue* DsGrid_GetCell(int index, int x, int y);
