// Vertex buffers handed to the batcher: only whole vertices are copied.
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Vertex.h"
#include "Graphics_Fixture.h"

#include <cstring>

TEST_F(RecordedDevice, ASubmittedBufferCopiesWholeVerticesOnly)
{
    InitVertexFormatFunctions(); // the batcher finds format strides through the table
    VertexFormat* f = new VertexFormat();
    VertexFormat_AddElement(f, 3, 1, 1); // 12-byte vertices
    VertexFormat_Register(f);
    int id = VertexBuffer_Create(256);
    Buffer_Vertex* b = VertexBuffer_Get(id);
    ASSERT_NE(b, nullptr);
    // One vertex and half of the next, as the release-mode writers can leave it.
    const float xyz[5] = {1, 2, 3, 4, 5};
    std::memcpy(b->data, xyz, sizeof xyz);
    b->writeOffset = sizeof xyz;
    b->vertexCount = 1;
    b->contents = f;
    // Without a device the batch hands out a block of exactly the reserved size:
    // copying the write offset instead of count x stride would run past it.
    Graphics::FreeBatchBuffers();
    VertexBuffer_Submit(b, 1, -1);
    // A buffer with nothing in it is neither drawn nor frozen.
    int empty = VertexBuffer_Create(256);
    VertexBuffer_Get(empty)->contents = f;
    VertexBuffer_Freeze(VertexBuffer_Get(empty));
    EXPECT_FALSE(VertexBuffer_Get(empty)->frozen);
    EXPECT_NE(VertexBuffer_Get(empty)->data, nullptr);
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
}
