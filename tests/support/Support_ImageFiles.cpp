/*
 * Compresses raw samples to a JPEG in memory with libjpeg, feeding it one row at a time, and
 * returns the bytes as a vector.
 */
#include "support/Support_ImageFiles.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace zktest
{
std::vector<uint8_t> EncodeJpeg(int w, int h, int components, const std::vector<uint8_t>& samples,
                                int quality, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the colour space set above and overwrite the quality and scan
    // settings, so those follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + (size_t)c.next_scanline * w * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    // libjpeg allocated this buffer with malloc and leaves it to the caller, even after the
    // compressor is destroyed.
    std::free(mem);
    return out;
}
} // namespace zktest
