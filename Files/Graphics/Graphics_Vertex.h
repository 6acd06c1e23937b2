// Script-defined vertex formats and the vertex buffers written in them.
//
// A format is a list of elements (type and usage) with byte offsets; a
// finished format gets an id (table index with bit 24 set) and lives for the
// rest of the run. A vertex buffer is a block of vertices written element by
// element between vertex_begin and vertex_end, drawn with vertex_submit, or
// moved into a static device buffer with vertex_freeze. Script handles are
// table indices, validated on every use. The script functions over this are
// in Graphics_Functions.cpp.
#pragma once
#include "Render/Render_API.h"

#include <cstdint>

struct VertexFormatElementRecord
{
    int32_t offset, type, usage, bit;
};

struct VertexFormat
{
    int32_t id = 0;
    int32_t elementCount = 0;
    VertexFormatElementRecord* elements = nullptr;
    host::VertexDeclaration* declaration = nullptr;
    int32_t mask = 0;
    int32_t stride = 0;
};

// Bytes of an element type (1-4 floats, 5 colour, 6 four bytes); 0 for others.
int VertexFormat_TypeSize(int type);
int VertexFormat_AddElement(VertexFormat* format, int type, int usage, int bit);
VertexFormat* VertexFormat_Register(VertexFormat* format);
VertexFormat* VertexFormat_Get(int id);
void VertexFormat_FreeAll();
// Gives the device layer the declaration and stride of a format id.
void VertexFormat_InstallHooks();

// The one format being built between vertex_format_begin and
// vertex_format_end: null when none. Elements get the next free bit; a full
// format has used all 32.
VertexFormat* VertexFormat_Building();
void VertexFormat_BeginBuilding();
bool VertexFormat_BuildingFull();
void VertexFormat_AddBuildingElement(int type, int usage);
// Registers the format being built, with its device declaration.
VertexFormat* VertexFormat_EndBuilding();

struct Buffer_Vertex
{
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t writeOffset = 0;
    uint32_t elementsWritten = 0;
    uint32_t elementCount = 0;
    uint32_t writtenMask = 0;
    uint32_t vertexCount = 0;
    bool frozen = false;
    VertexFormat* building = nullptr;
    VertexFormat* contents = nullptr;
    BatchVertexBuffer* deviceBuffer = nullptr;

    // Makes room for one more vertex of the building format.
    bool ReserveVertex();
    // The first matching element of the current vertex not yet written (null
    // when none; *seen tells whether a written one matched).
    uint8_t* GetElement(int usage, int type, bool* seen);
    uint8_t* GetElementOfType(int type, bool* seen);
    bool Grow(uint32_t needed);
};

int VertexBuffer_Create(int size);
bool VertexBuffer_Delete(int index);
Buffer_Vertex* VertexBuffer_Get(int index);
// Nothing for a buffer without vertices.
void VertexBuffer_Freeze(Buffer_Vertex* buffer);
// texture: a texture id, -1 or a texture-page handle (already validated).
void VertexBuffer_Submit(Buffer_Vertex* buffer, int primitiveType, int texture);
// Resolves a texture handle for drawing; false for a value that is none of
// a texture id, -1 or a texture-page handle.
bool VertexBuffer_TextureOfHandle(int handle, PlatformTexture** out);
void VertexBuffer_FreeDeviceBuffers();
void VertexBuffer_FreeAll();
