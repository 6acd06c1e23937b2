// Reads a skeleton JSON document into skeleton data, making attachments
// through an attachment loader.
#pragma once

struct Atlas;
struct AttachmentLoader;
struct SkeletonData;

struct SkeletonJson
{
    float scale; // multiplies every length and position read
    AttachmentLoader* attachmentLoader;
    int ownsLoader;
    char* error; // why the last read failed (or dropped an animation), or none
};

// A reader over a new atlas attachment loader of its own.
SkeletonJson* SkeletonJson_Create(Atlas* atlas);
// A reader over a loader it does not own.
SkeletonJson* SkeletonJson_CreateWithLoader(AttachmentLoader* loader);
void SkeletonJson_Dispose(SkeletonJson* self);

// The skeleton data of a NUL-terminated text, or none with self->error set.
SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* json);
SkeletonData* SkeletonJson_ReadSkeletonDataFile(SkeletonJson* self, const char* path);

// Channel index (0 red to 3 alpha) of an RRGGBBAA text as 0..1; -1 when the
// text is not eight characters or the pair is not two hexadecimal digits.
float SkeletonJson_ToColor(const char* value, int index);
