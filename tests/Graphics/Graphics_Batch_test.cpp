// The vertex batcher and vertex declarations, on the recording backend.
#include "Graphics_Fixture.h"

#include <cstring>

// Checks how vertex requests become device draws, by comparing the text lines a recording device
// logs with the calls expected. AllocVerts and AllocQuads hand out a write pointer and gather
// requests in g_Batch, and GraphicsFlush sends what is still gathered, so a test flushes before it
// counts draws. EndBatchFrame moves on the frame number that decides which vertex buffer may be
// used again. The last two tests leave the batcher aside and cover caller-owned buffers and vertex
// declarations.
TEST_F(RecordedDevice, EqualRequestsShareOneDraw)
{
    Open();
    PlatformTexture* t = Graphics::CreateTexture(4, 4, 1, 0, 6);
    uint8_t* a = static_cast<uint8_t*>(Graphics::AllocVerts(4, t, 24, 6));
    uint8_t* b = static_cast<uint8_t*>(Graphics::AllocVerts(4, t, 24, 6));
    // The second request continues right behind the first in the same memory: 6 vertices of 24
    // bytes put it 144 bytes on.
    EXPECT_EQ(b, a + 6 * 24);
    GraphicsFlush();
    // 12 vertices at three per triangle make the 4 primitives of the one draw.
    EXPECT_EQ(Lines("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 4 0 4"});
    EXPECT_EQ(Lines("SetFVF"), std::vector<std::string>{"SetFVF 0x142"});
    EXPECT_EQ(g_Batch.drawCalls, 1);
}

TEST_F(RecordedDevice, WhatSplitsABatch)
{
    // Each row makes two requests of 6 vertices that differ in at most one respect, so a wrong
    // draw count points at one merging rule. The FVF row repeats the same code and still splits,
    // while the last row shows that a stride other than 24 merges too.
    struct Case
    {
        const char* what;
        int type1, type2;
        uint32_t format;
        bool stateChange;
        int draws;
    } cases[] = {
        {"strips are never merged", 5, 5, 24, false, 2},
        {"another primitive type", 4, 2, 24, false, 2},
        {"an FVF code", 4, 4, 0x142, false, 2},
        {"a pending render state", 4, 4, 24, true, 2},
        {"equal keys", 4, 4, 36, false, 1},
    };
    for (const Case& c : cases)
    {
        Open();
        Graphics::AllocVerts(c.type1, nullptr, c.format, 6);
        // Set between the two requests, so the vertices already gathered must still be drawn under
        // the old state. Engine state 12 shows up in the log as device state 27.
        if (c.stateChange) g_RenderStateManager.SetRenderState(12, 0);
        Graphics::AllocVerts(c.type2, nullptr, c.format, 6);
        GraphicsFlush();
        EXPECT_EQ(Count("DrawPrimitive"), c.draws) << c.what;
        if (c.stateChange)
        {
            // The state goes to the device between the two draws.
            std::vector<std::string> order;
            for (const std::string& l : Calls())
                if (l.rfind("DrawPrimitive", 0) == 0 || l == "SetRenderState 27 0") order.push_back(l);
            EXPECT_EQ(order, (std::vector<std::string>{"DrawPrimitive 4 0 2", "SetRenderState 27 0",
                                                       "DrawPrimitive 4 0 2"}));
        }
        // Gives each case an empty log and a fresh device. Ending on SetUp keeps the calls paired,
        // since the framework runs TearDown once more after the body.
        TearDown();
        SetUp();
    }
}

// Quads of one diagonal and texture share one indexed draw of four vertices
// a quad; the other diagonal starts a draw of its own.
TEST_F(RecordedDevice, QuadsShareOneIndexedDrawPerDiagonal)
{
    Open();
    PlatformTexture* t = Graphics::CreateTexture(4, 4, 1, 0, 6);
    uint8_t* a = static_cast<uint8_t*>(Graphics::AllocQuads(host::QUAD_DIAGONAL_02, t, 24, 1));
    uint8_t* b = static_cast<uint8_t*>(Graphics::AllocQuads(host::QUAD_DIAGONAL_02, t, 24, 2));
    // A quad takes four vertices here, not the six of two separate triangles, so the second
    // request starts 96 bytes on.
    EXPECT_EQ(b, a + 4 * 24);
    Graphics::AllocQuads(host::QUAD_DIAGONAL_13, t, 24, 1);
    GraphicsFlush();
    // The first number is the diagonal and the last the quad count: 1 + 2 quads merge into 3, and
    // the other diagonal draws its single quad.
    EXPECT_EQ(Lines("DrawQuads"), (std::vector<std::string>{"DrawQuads 0 0 3", "DrawQuads 1 0 1"}));
    EXPECT_EQ(Count("DrawPrimitive"), 0);
    Graphics::FreeTexture(t);
}

TEST_F(RecordedDevice, PrimitiveCountsFollowTheType)
{
    Open();
    // Five vertices of type 2 make two pairs; the odd one is left out of the count.
    Graphics::AllocVerts(2, nullptr, 16, 5);
    GraphicsFlush();
    // Two vertices are too few for a triangle, so this flush must add no line to the log.
    Graphics::AllocVerts(4, nullptr, 16, 2);
    GraphicsFlush();
    // A fan shares its first vertex, so 5 vertices give 5 - 2 = 3 triangles.
    Graphics::AllocVerts(6, nullptr, 16, 5);
    GraphicsFlush();
    EXPECT_EQ(Lines("DrawPrimitive"),
              (std::vector<std::string>{"DrawPrimitive 2 0 2", "DrawPrimitive 6 0 3"}));
}

TEST_F(RecordedDevice, BatchesWriteTheirVerticesInPlace)
{
    Open();
    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, nullptr, 24, 3));
    for (int i = 0; i < 3; ++i)
        v[i] = {(float)i, 2.0f, 0.5f, 0xFF102030u, 0.25f, 0.75f};
    GraphicsFlush();
    const std::vector<uint8_t>& drawn = host::Recording_LastDrawBytes();
    ASSERT_GE(drawn.size(), 3u * 24);
    BatchVertex got[3];
    // Copied out as raw bytes, so the checks read what the draw received and not the memory
    // written through v. They take a different field from each vertex, which also exposes a wrong
    // stride.
    std::memcpy(got, drawn.data(), sizeof got);
    EXPECT_EQ(got[2].x, 2.0f);
    EXPECT_EQ(got[1].colour, 0xFF102030u);
    EXPECT_EQ(got[0].v, 0.75f);
}

TEST_F(RecordedDevice, ABufferRestsFourFramesAfterItsLastUse)
{
    Open();
    // A fixed starting frame lets the loop below name frames by number; each EndBatchFrame keeps
    // g_Batch.frame in step with it.
    g_Batch.frame = 100;
    Graphics::AllocVerts(4, nullptr, 24, 3);
    BatchVertexBuffer* first = g_Batch.buffer;
    GraphicsFlush();
    Graphics::EndBatchFrame();
    EXPECT_EQ(first->lastUseFrame, 100u);
    for (uint64_t frame = 101; frame <= 105; ++frame)
    {
        Graphics::AllocVerts(4, nullptr, 24, 3);
        BatchVertexBuffer* used = g_Batch.buffer;
        GraphicsFlush();
        // Last used in frame 100, the buffer is passed over in frames 101 to 104 and comes back in
        // 105.
        if (frame < 105)
            EXPECT_NE(used, first) << frame;
        else
            EXPECT_EQ(used, first) << frame;
        Graphics::EndBatchFrame();
    }
    // A buffer's first lock in a frame discards, the later ones do not overwrite.
    Calls().clear();
    Graphics::AllocVerts(4, nullptr, 24, 3);
    GraphicsFlush();
    Graphics::AllocVerts(4, nullptr, 24, 3);
    GraphicsFlush();
    std::vector<std::string> locks = Lines("VertexBuffer::Lock");
    // Stops the test here on a wrong count, as the lines below index both entries.
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_NE(locks[0].find("0x2000"), std::string::npos) << locks[0];
    EXPECT_NE(locks[1].find(" 72 "), std::string::npos) << locks[1];
    EXPECT_NE(locks[1].find("0x1000"), std::string::npos) << locks[1];
}

TEST_F(RecordedDevice, ALargeRequestGetsABufferOfExactlyItsSize)
{
    Open();
    // Capacity counts vertices, not bytes: 20000 exceeds the usual 16384, so the buffer is made to
    // fit and this one request fills it.
    Graphics::AllocVerts(1, nullptr, 16, 20000);
    EXPECT_EQ(g_Batch.buffer->capacity, 20000);
    GraphicsFlush();
    Graphics::AllocVerts(1, nullptr, 16, 10);
    EXPECT_EQ(g_Batch.buffer->capacity, 16384); // the full one is passed over
}

TEST_F(RecordedDevice, SmallBatchesStartInFreshRoom)
{
    Open();
    DeviceState.smallBatch = true;
    Graphics::AllocVerts(4, nullptr, 24, 3);
    BatchVertexBuffer* first = g_Batch.buffer;
    GraphicsFlush();
    // Only 3 vertices were asked for, yet the flush marks the whole buffer as used, so no later
    // batch is appended to it.
    EXPECT_EQ(first->used, first->capacity);
    Graphics::EndBatchFrame();
    EXPECT_EQ(g_Batch.minimumSize, 4096);
    Graphics::AllocVerts(4, nullptr, 24, 3);
    EXPECT_NE(g_Batch.buffer, first);
    EXPECT_EQ(g_Batch.buffer->capacity, 4096);
}

TEST_F(RecordedDevice, AnUnwritableBufferDropsTheBatch)
{
    Open();
    // Has to be armed before the request, so that no lock has succeeded yet.
    host::Recording_Log().FailCall("VertexBuffer::Lock");
    void* p = Graphics::AllocVerts(4, nullptr, 24, 3);
    ASSERT_NE(p, nullptr);
    // Callers write without checking for failure, so even a dropped batch must offer room for all
    // 3 × 24 = 72 bytes.
    std::memset(p, 0, 72);
    GraphicsFlush();
    EXPECT_EQ(Count("DrawPrimitive"), 0);
}

TEST_F(RecordedDevice, UserBuffersAreWrittenAndDrawn)
{
    Open();
    BatchVertexBuffer b{};
    // Three vertices of this format take 48 bytes, 16 each, which is the limit Write keeps to
    // below.
    ASSERT_TRUE(b.Create(0x42, 3, 0));
    std::vector<uint8_t> bytes(100, 7);
    b.Write(bytes.data(), 100); // capped at 48 bytes
    EXPECT_EQ(Lines("VertexBuffer::Lock"), std::vector<std::string>{"VertexBuffer::Lock 0 48 0x0"});
    Graphics::DrawVertexBuffer(4, 3, nullptr, &b);
    // No vertices means no primitives, so only the first call reaches the log.
    Graphics::DrawVertexBuffer(4, 0, nullptr, &b);
    EXPECT_EQ(Lines("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 4 0 1"});
    b.ReleaseBuffer();
}

// Engine usages that share one device usage (5 and 6 blend weights, 7 and 8
// tangents) count their index together, so no two elements collide.
TEST_F(RecordedDevice, DeclarationsNumberEachDeviceUsage)
{
    Open();
    // Each element is type, usage and byte offset. The log prints offset:type:usage:index, so {4,
    // 6, 32} becomes 32:3:1:1: device type 3, device usage 1, and index 1 because usage 5 already
    // took index 0.
    VertexFormatElement e[] = {{3, 1, 0},  {5, 2, 12}, {4, 5, 16}, {4, 6, 32},
                               {3, 7, 48}, {3, 8, 60}, {2, 4, 72}};
    host::VertexDeclaration* d = VertexFormat_CreateDeclaration(e, 7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Lines("CreateVertexDeclaration"),
              std::vector<std::string>{"CreateVertexDeclaration 0:2:0:0 12:4:10:0 16:3:1:0 32:3:1:1 48:2:6:0 "
                                       "60:2:6:1 72:1:5:0"});
    // The caller holds the reference that creation returned and must give it back.
    d->Release();
}
