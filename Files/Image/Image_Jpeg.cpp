// JPEG decoding through libjpeg from a memory source of our own. Library
// errors come back through an error manager that jumps to the failure path;
// data that ends early (also inside a scan) is refused instead of being
// padded, and so is a size its data could not describe.
#include "Image/Image_Decode.h"
#include "Host/Device/DeviceImage.h"
#include "Platform/Platform_Memory.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace
{
struct JpegSource
{
    jpeg_source_mgr base;
    const uint8_t* data;
    size_t size;
    bool ranOut;
};

struct JpegFailure
{
    jpeg_error_mgr base;
    jmp_buf jump;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void SourceNothing(j_decompress_ptr) {}

// Called only when the data are used up: the image is truncated. An end
// marker is handed over so the library stops cleanly; the flag refuses it.
boolean SourceFill(j_decompress_ptr c)
{
    JpegSource* s = reinterpret_cast<JpegSource*>(c->src);
    s->ranOut = true;
    s->base.next_input_byte = kEndOfImage;
    s->base.bytes_in_buffer = 2;
    return TRUE;
}

void SourceSkip(j_decompress_ptr c, long count)
{
    JpegSource* s = reinterpret_cast<JpegSource*>(c->src);
    if (count <= 0) return;
    if ((size_t)count > s->base.bytes_in_buffer)
    {
        count = (long)s->base.bytes_in_buffer;
        s->ranOut = true;
    }
    s->base.next_input_byte += count;
    s->base.bytes_in_buffer -= (size_t)count;
}

[[noreturn]] void FailureExit(j_common_ptr c)
{
    longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1);
}

} // namespace

uint32_t* Image_DecodeJPEG(const void* data, int size, int* width, int* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    jpeg_decompress_struct c;
    JpegFailure failure;
    JpegSource source{};
    c.err = jpeg_std_error(&failure.base);
    failure.base.error_exit = FailureExit;
    failure.base.emit_message = host::Jpeg_RefuseEarlyEnd;
    // Kept in volatile slots: they change between setjmp and a longjmp.
    uint8_t* volatile row = nullptr;
    uint32_t* volatile result = nullptr;
    if (setjmp(failure.jump))
    {
        jpeg_destroy_decompress(&c);
        ZK_FREE(row);
        ZK_FREE(result);
        return nullptr;
    }
    jpeg_create_decompress(&c);
    source.base.init_source = SourceNothing;
    source.base.fill_input_buffer = SourceFill;
    source.base.skip_input_data = SourceSkip;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = SourceNothing;
    source.base.next_input_byte = static_cast<const JOCTET*>(data);
    source.base.bytes_in_buffer = (size_t)size;
    source.data = static_cast<const uint8_t*>(data);
    source.size = (size_t)size;
    c.src = &source.base;
    int status;
    do
        status = jpeg_read_header(&c, FALSE);
    while (status == JPEG_HEADER_TABLES_ONLY && !source.ranOut);
    if (status != JPEG_HEADER_OK || source.ranOut) FailureExit(reinterpret_cast<j_common_ptr>(&c));
    // A greyscale image is widened to red, green and blue by the library.
    if (c.jpeg_color_space == JCS_GRAYSCALE) c.out_color_space = JCS_RGB;
    if (c.image_width == 0 || c.image_height == 0 || c.image_width > (JDIMENSION)kImageMaxSide ||
        c.image_height > (JDIMENSION)kImageMaxSide || !host::Jpeg_SizeFitsData(&c, (size_t)size))
        FailureExit(reinterpret_cast<j_common_ptr>(&c));
    jpeg_start_decompress(&c);
    const int w = (int)c.output_width, h = (int)c.output_height, components = c.output_components;
    row = static_cast<uint8_t*>(ZK_ALLOC((size_t)w * components));
    result = static_cast<uint32_t*>(ZK_ALLOC((size_t)w * h * 4));
    while (c.output_scanline < c.output_height)
    {
        const int y = (int)c.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&c, rows, 1) != 1 || source.ranOut)
            FailureExit(reinterpret_cast<j_common_ptr>(&c));
        uint32_t* out = result + (size_t)y * w;
        const uint8_t* in = row;
        if (components == 3)
            for (int x = 0; x < w; ++x, in += 3)
                out[x] = 0xFF000000u | (uint32_t)in[0] << 16 | (uint32_t)in[1] << 8 | in[2];
        else if (components == 4)
            for (int x = 0; x < w; ++x, in += 4)
                out[x] = (uint32_t)in[3] << 24 | (uint32_t)in[0] << 16 | (uint32_t)in[1] << 8 | in[2];
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    ZK_FREE(row);
    *width = w;
    *height = h;
    return result;
}
