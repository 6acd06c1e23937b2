/*
 * Keeps three copies of the render and sampler states: requested by drawing code, applied to the
 * device, and saved. Setters change only the requested copy and mark a bit where it differs from
 * the applied one; Flush sends the marked states and brings the applied copy level. Saving and
 * restoring work on the requested copy, so a restore too reaches the device only at the next
 * flush.
 */
#include "Graphics/Graphics_RenderState.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Render/Render_API.h"

#include <cstring>

CRenderStateManager g_RenderStateManager;

namespace
{
// Indexed by state id, with floats held as their bit patterns. As these values also fill the
// applied table, requesting one of them at the start marks nothing for sending.
constexpr uint32_t kInitial[33] = {
    0,          0, 3, 1, 1, 0,  5, 6, 0, 4, 1, 5, 1,          0,          0, 0, 1,
    0x00000000, // fog start 0.0
    0x3F800000, // fog end 1.0
    0,          0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFF, 0xFFFFFFFF,
};
} // namespace

CRenderStateManager::CRenderStateManager()
{
    std::memcpy(m_renderApplied, kInitial, sizeof kInitial);
    std::memcpy(m_renderRequested, kInitial, sizeof kInitial);
    std::memcpy(m_renderSaved, kInitial, sizeof kInitial);
    std::memset(m_samplerApplied, 0, sizeof m_samplerApplied);
    std::memset(m_samplerRequested, 0, sizeof m_samplerRequested);
    std::memset(m_samplerSaved, 0, sizeof m_samplerSaved);
}

void CRenderStateManager::Request(uint64_t& mask, uint32_t* applied, uint32_t* requested, int i, uint32_t v)
{
    if (v == requested[i]) return;
    if (v != applied[i])
        mask |= 1ull << i;
    else
        mask &= ~(1ull << i);
    requested[i] = v;
}

// id must be 0 to 32, as it indexes the tables directly.
void CRenderStateManager::SetRenderState(int id, uint32_t value)
{
    Request(m_renderDirty, m_renderApplied, m_renderRequested, id, value);
}

void CRenderStateManager::SetSamplerState(int stage, int kind, uint32_t value)
{
    // Four kinds per stage in one flat table: stage 7, kind 3 is entry 31. RestoreStates and Flush
    // undo this with / 4 and % 4.
    Request(m_samplerDirty, m_samplerApplied, m_samplerRequested, stage * 4 + kind, value);
}

uint32_t CRenderStateManager::GetRenderState(int id) const
{
    return id >= 0 && id <= 32 ? m_renderRequested[id] : 0;
}

uint32_t CRenderStateManager::GetSamplerState(int stage, int kind) const
{
    return stage >= 0 && stage <= 7 && kind >= 0 && kind <= 3 ? m_samplerRequested[stage * 4 + kind] : 0;
}

// There is one saved set, so a second save replaces the first; saves do not nest.
void CRenderStateManager::SaveStates()
{
    std::memcpy(m_renderSaved, m_renderRequested, sizeof m_renderSaved);
    std::memcpy(m_samplerSaved, m_samplerRequested, sizeof m_samplerSaved);
}

void CRenderStateManager::RestoreStates()
{
    for (int i = 0; i <= 32; ++i)
        if (m_renderSaved[i] != m_renderRequested[i]) SetRenderState(i, m_renderSaved[i]);
    for (int i = 0; i < 32; ++i)
        if (m_samplerSaved[i] != m_samplerRequested[i]) SetSamplerState(i / 4, i % 4, m_samplerSaved[i]);
}

void CRenderStateManager::Flush()
{
    if (m_renderDirty)
    {
        for (int i = 0; i <= 32; ++i)
            if (m_renderDirty & (1ull << i))
            {
                Graphics::SetRenderState(i, m_renderRequested[i]);
                m_renderApplied[i] = m_renderRequested[i];
            }
        m_renderDirty = 0;
    }
    if (m_samplerDirty)
    {
        for (int i = 0; i < 32; ++i)
            if (m_samplerDirty & (1ull << i))
            {
                Graphics::SetSamplerState(i / 4, i % 4, m_samplerRequested[i] != 0);
                m_samplerApplied[i] = m_samplerRequested[i];
            }
        m_samplerDirty = 0;
    }
}

void CRenderStateManager::FlushAll()
{
    static const int kIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 20, 21, 23, 24, 32};
    m_renderDirty = 0;
    // Marks these states whether or not they differ from the applied copy, so that Flush sends
    // them again.
    for (int id : kIds)
        m_renderDirty |= 1ull << id;
    // Every stage: a reset device has lost the filters and addressing of all eight.
    m_samplerDirty |= 0xFFFFFFFFull;
    Flush();
}

int CRenderStateManager::WriteToBuffer(IBuffer* buffer) const
{
    // State 0 is left out: ids 1 to 32 are written as 32 values of 4 bytes. The count is returned
    // even without a buffer.
    if (buffer) buffer->WriteBytes(&m_renderRequested[1], 4, 32);
    return 32;
}
