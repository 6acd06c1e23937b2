// 3D models: recorded lists of 3D primitive calls (begin, end, the eight
// vertex forms and the six shapes), saved to and loaded from a small text
// file, and drawn by replaying the list once per texture into a geometry
// recorder whose result later draws reuse.
#pragma once
#include <cstddef>
#include <cstdint>

class GraphicsRecorder;

union ModelSlot
{
    float f;
    int32_t i;
};

struct ModelPrimitive
{
    int32_t kind;       // 0 begin, 1 end, 2..9 vertices, 10..15 shapes
    ModelSlot slot[10]; // the call's values; unused slots 0
};

enum ModelKind
{
    kModelBegin = 0,
    kModelEnd = 1,
    kModelVertex = 2,
    kModelVertexColour = 3,
    kModelVertexTexture = 4,
    kModelVertexTextureColour = 5,
    kModelVertexNormal = 6,
    kModelVertexNormalColour = 7,
    kModelVertexNormalTexture = 8,
    kModelVertexNormalTextureColour = 9,
    kModelBlock = 10,
    kModelCylinder = 11,
    kModelCone = 12,
    kModelEllipsoid = 13,
    kModelWall = 14,
    kModelFloor = 15,
};

// True for the slot (0-based) of a kind that holds an integer.
bool Model_IsIntegerSlot(int kind, int slot);

class CModel3D
{
  public:
    int count = 0;
    int capacity = 0;
    ModelPrimitive** primitives = nullptr;
    GraphicsRecorder* head = nullptr;
    GraphicsRecorder* tail = nullptr;
    int nodeCount = 0;

    CModel3D() = default;
    CModel3D(const CModel3D&) = delete;
    CModel3D& operator=(const CModel3D&) = delete;
    ~CModel3D();

    // Integer slots take the values' integer bits. False when out of memory.
    bool AddPrimitive(int kind, const ModelSlot values[10]);
    void Clear();
    // The text file; false when it cannot be written.
    bool Save(const char* path) const;
    // Writes the text into a string (CR LF line ends).
    void SaveToText(char** text, size_t* length) const;
    // The file through the save area or the game's folder; false (model
    // empty) when it is missing or not a model file.
    bool Load(const char* name);
    // The parser behind Load: false and an empty model for anything that is
    // not a whole model file.
    bool LoadFromText(const char* text, size_t length);
    void Draw(float x, float y, float z, int texture);
    // Releases the static vertex buffers of every compiled node.
    void ReleaseBuffers();
};

int Model_Create();
void Model_Destroy(int index);
CModel3D* Model_Get(int index);
void Model_Clear(int index);
bool Model_Save(int index, const char* path);
bool Model_Load(int index, const char* name);
void Model_Draw(int index, float x, float y, float z, int texture);
void Model_FreeAll();
void Model_ReleaseAllBuffers();

// The recording calls, one per kind (colours BGR, closed 0/1).
void Model_PrimitiveBegin(int index, int type);
void Model_PrimitiveEnd(int index);
void Model_Vertex(int index, float x, float y, float z);
void Model_VertexColour(int index, float x, float y, float z, int colour, float alpha);
void Model_VertexTexture(int index, float x, float y, float z, float u, float v);
void Model_VertexTextureColour(int index, float x, float y, float z, float u, float v, int colour, float alpha);
void Model_VertexNormal(int index, float x, float y, float z, float nx, float ny, float nz);
void Model_VertexNormalColour(int index, float x, float y, float z, float nx, float ny, float nz, int colour,
                              float alpha);
void Model_VertexNormalTexture(int index, float x, float y, float z, float nx, float ny, float nz, float u,
                               float v);
void Model_VertexNormalTextureColour(int index, float x, float y, float z, float nx, float ny, float nz,
                                     float u, float v, int colour, float alpha);
void Model_Block(int index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                 float vrepeat);
void Model_Cylinder(int index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                    float vrepeat, bool closed, int steps);
void Model_Cone(int index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                float vrepeat, bool closed, int steps);
void Model_Ellipsoid(int index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                     float vrepeat, int steps);
void Model_Wall(int index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                float vrepeat);
void Model_Floor(int index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                 float vrepeat);
