// Texture atlases: pages (texture images) and the named regions on them, read
// from the atlas text that accompanies a skeleton file.
#pragma once

enum AtlasFormat
{
    ATLAS_ALPHA,
    ATLAS_INTENSITY,
    ATLAS_LUMINANCE_ALPHA,
    ATLAS_RGB565,
    ATLAS_RGBA4444,
    ATLAS_RGB888,
    ATLAS_RGBA8888
};

enum AtlasFilter
{
    ATLAS_NEAREST,
    ATLAS_LINEAR,
    ATLAS_MIPMAP,
    ATLAS_MIPMAP_NEAREST_NEAREST,
    ATLAS_MIPMAP_LINEAR_NEAREST,
    ATLAS_MIPMAP_NEAREST_LINEAR,
    ATLAS_MIPMAP_LINEAR_LINEAR
};

enum AtlasWrap
{
    ATLAS_WRAP_NONE = 0,
    ATLAS_REPEAT = 1,
    ATLAS_CLAMP_TO_EDGE = 2
};

struct Atlas;

struct AtlasPage
{
    Atlas* atlas;
    char* name;
    int format;
    int minFilter, magFilter;
    int uWrap, vWrap;
    void* rendererObject; // set by the host's texture hook
    int width, height;
    AtlasPage* next;
};

struct AtlasRegion
{
    char* name;
    int x, y, width, height;
    float u, v, u2, v2;
    int offsetX, offsetY;
    int originalWidth, originalHeight;
    int index;
    int rotate;
    int* splits; // four ints, or none
    int* pads;   // four ints, or none
    AtlasPage* page;
    AtlasRegion* next;
};

struct Atlas
{
    AtlasPage* pages;
    AtlasRegion* regions;
    void* rendererObject;
};

// Reads an atlas text of length bytes; none when it is malformed.
Atlas* Atlas_Create(const char* begin, int length, const char* dir, void* rendererObject);
Atlas* Atlas_CreateFromFile(const char* path, void* rendererObject);
AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name);
void Atlas_Dispose(Atlas* atlas);
