// Motion-planning grids: a room area divided into cells that the game marks
// as blocked, and a breadth-first search over the free cells that writes the
// route into a path. Grids are kept in a table whose slot index is the id
// the script functions use; they survive room changes.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

class CGrid
{
  public:
    // Every cell free. Cell sizes below 1 are taken as 1 and negative counts
    // as 0, so no cell computation divides by zero.
    CGrid(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    int32_t m_left;
    int32_t m_top;
    int32_t m_cellWidth;
    int32_t m_cellHeight;
    int32_t m_hcells;
    int32_t m_vcells;
    int32_t* m_pCells; // column-major: cell (h, v) is element h * vcells + v; 0 free, -1 blocked
    int32_t m_cellCount;

    void ClearAll();
    void ClearCell(int h, int v);
    void AddCell(int h, int v);
    // The cell's value; -1 outside the grid.
    int GetCell(int h, int v) const;
    // Corners in any order; the cell ranges are clipped to the grid.
    void ClearRectangle(int x1, int y1, int x2, int y2);
    void AddRectangle(int x1, int y1, int x2, int y2);
    // Blocks the cells the instance's bounding box covers; with precise only
    // free cells whose rectangle the instance really meets.
    void AddInstance(CInstance* instance, bool precise);
    // Breadth-first route from (x1, y1) to (x2, y2) into the path; false
    // (path untouched) when either end is outside or blocked, or unreachable.
    bool Path(CPath* path, int x1, int y1, int x2, int y2, bool allowDiagonals);
    void Draw() const;

    bool Inside(int h, int v) const { return h >= 0 && h < m_hcells && v >= 0 && v < m_vcells; }
    int Index(int h, int v) const { return h * m_vcells + v; }

  private:
    void SetRectangle(int x1, int y1, int x2, int y2, int value);
    // The column and row ranges of a room rectangle, clipped; false when empty.
    bool CellRange(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int* h1, int* v1, int* h2, int* v2) const;
};

// Grid table. Create returns the id (-1 when the grid would be too large to
// hold); the others ignore an id that names no grid.
int MPGrid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
void MPGrid_Destroy(int id);
CGrid* MPGrid_Get(int id);
void MPGrid_ClearAll(int id);
void MPGrid_ClearCell(int id, int h, int v);
void MPGrid_ClearRectangle(int id, int x1, int y1, int x2, int y2);
void MPGrid_AddCell(int id, int h, int v);
int MPGrid_GetCell(int id, int h, int v);
void MPGrid_AddRectangle(int id, int x1, int y1, int x2, int y2);
void MPGrid_AddInstance(int id, CInstance* instance, bool precise);
bool MPGrid_PathByIndex(int id, CPath* path, int x1, int y1, int x2, int y2, bool allowDiagonals);
void MPGrid_Draw(int id);
// Copies every cell value as a real into the ds grid of the same size; a
// bad grid or ds grid, or another size, is a run-time error (not fatal).
void MPGrid_ToDsGrid(int id, int64_t dsGrid);
// Deletes every grid, the table and the search queue (shutdown).
void MPGrid_FreeAll();
