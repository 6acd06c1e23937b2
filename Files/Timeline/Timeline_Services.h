// What the step uses of the timeline table. Until timelines are loaded the
// table is empty: TimeLine_Get finds nothing.
#pragma once

class CTimeLine
{
  public:
    int GetCount() const { return m_count; }
    // Step of moment i; 0 out of range.
    int GetTime(int i) const;
    // First moment whose step is at least the position (the count when none).
    int FirstMomentFrom(double position) const;
    // Last moment whose step is at most the position (-1 when none).
    int LastMomentUpTo(double position) const;

    int m_count = 0;
    int* m_pSteps = nullptr; // ascending
};

CTimeLine* TimeLine_Get(int index);
