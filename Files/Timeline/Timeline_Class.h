// Time lines: lists of moments, each a step number with something to run, and
// the table of time lines with their names. Instances that run a time line
// perform every moment whose step their position passes.
#pragma once
#include <cstdint>

#include "Platform/Platform_GameFile.h"

class CEvent;

class CTimeLine
{
  public:
    CTimeLine();
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int GetCount() const { return m_count; }
    // Entry of moment i: a CEvent (even, not 0), a script reference
    // (2 * script + 1) or 0 for nothing; 0 out of range.
    intptr_t GetEvent(int i) const;
    // Step of moment i; 0 out of range.
    int GetTime(int i) const;
    // Index of the moment with exactly that step; -1 when none.
    int FindMoment(int step) const;
    // First moment whose step is at least the position (the count when none).
    int FirstMomentFrom(double position) const;
    // Last moment whose step is at most the position (-1 when none).
    int LastMomentUpTo(double position) const;

    void InsertScriptMoment(int step, int script);
    void SetMomentScript(int step, int script);
    void AddMoment(int step);
    void DeleteMoment(int step);
    void Clear();

    // Fills the time line from a TMLN entry. False (the time line left empty)
    // when the entry, a moment or its event record lies outside the file or
    // the steps are not strictly ascending.
    bool LoadFromChunk(const GameFileView& file, uint64_t entry);
    // Compiles every moment's event; false at the first failure.
    bool Compile();

  private:
    // Index after which a moment with this step belongs (-1: at the front);
    // *exists is set when that moment has the step already.
    int InsertionPlace(int step, bool* exists) const;
    void InsertAt(int index, int step, intptr_t entry);
    void Reserve(int count);
    static void Release(intptr_t entry);

    int m_capacity = 0;
    int m_count = 0;
    intptr_t* m_entries = nullptr;
    int32_t* m_steps = nullptr; // ascending, unique
};

// Releases the old table and names and makes new empty ones (start of every
// load of the game data file).
void TimeLine_Init();
// Reads the TMLN chunk. Every count and offset is checked against the file;
// on malformed data the table is left empty and false is returned.
bool TimeLine_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
// Compiles every time line's moments; false at the first failure.
bool TimeLine_Prepare();

int TimeLine_Count();
bool TimeLine_Exists(int index);
CTimeLine* TimeLine_Get(int index);
// The name, or "<undefined>" when the slot holds no time line.
const char* TimeLine_GetName(int index);
int TimeLine_FindByName(const char* name);
// A new empty time line named "__newtimeline<index>"; returns its index.
int TimeLine_Add();
// Deletes the time line; later ones move down one index.
bool TimeLine_Delete(int index);
void TimeLine_Shutdown();
void TimeLine_FreeAll();
