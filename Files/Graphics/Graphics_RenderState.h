// The render-state manager: drawing code asks for render and sampler states
// here; the states that really changed reach the device only when the vertex
// batch is flushed, in id order.
#pragma once
#include <cstdint>

class IBuffer;

class CRenderStateManager
{
  public:
    CRenderStateManager();
    void SetRenderState(int id, uint32_t value);
    void SetSamplerState(int stage, int kind, uint32_t value);
    uint32_t GetRenderState(int id) const;
    uint32_t GetSamplerState(int stage, int kind) const;
    void SaveStates();
    void RestoreStates();
    void Flush();
    void FlushAll();
    int WriteToBuffer(IBuffer* buffer) const;
    bool HasDirtyStates() const { return m_renderDirty != 0 || m_samplerDirty != 0; }

  private:
    void Request(uint64_t& mask, uint32_t* applied, uint32_t* requested, int i, uint32_t v);
    uint64_t m_renderDirty = 0;
    uint32_t m_renderApplied[33];
    uint32_t m_renderRequested[33];
    uint64_t m_samplerDirty = 0;
    uint32_t m_samplerApplied[32];
    uint32_t m_samplerRequested[32];
    uint32_t m_renderSaved[33];
    uint32_t m_samplerSaved[32];
};
extern CRenderStateManager g_RenderStateManager;
