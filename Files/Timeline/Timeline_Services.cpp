/*
 * Answers step lookups over a moment list sorted by ascending step, while the table lookup finds
 * no time line for any index.
 */
#include "Timeline/Timeline_Services.h"

int CTimeLine::GetTime(int i) const
{
    return i >= 0 && i < m_count ? m_pSteps[i] : 0;
}

int CTimeLine::FirstMomentFrom(double position) const
{
    int i = 0;
    while (i < m_count && m_pSteps[i] < position)
        ++i;
    return i;
}

int CTimeLine::LastMomentUpTo(double position) const
{
    int i = m_count - 1;
    while (i >= 0 && m_pSteps[i] > position)
        --i;
    return i;
}

CTimeLine* TimeLine_Get(int)
{
    return nullptr;
}
