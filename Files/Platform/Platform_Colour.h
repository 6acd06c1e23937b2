// Colour helpers: the colour value (red in bits 0-7, green 8-15, blue 16-23),
// three-byte RGB triples (byte 0 blue, byte 1 green, byte 2 red) and HSV
// triples (byte 0 hue, 1 saturation, 2 value; each 0..255, hue 255 is 360
// degrees). Scripts compare the resulting whole numbers, so the rounding
// steps are exact.
#pragma once
#include <cstdint>

struct ColourTriple
{
    uint8_t b[3];
};

void Colour_MakeRGBTriple(ColourTriple* out, uint8_t red, uint8_t green, uint8_t blue);
void Colour_MakeHSV(ColourTriple* out, uint8_t hue, uint8_t saturation, uint8_t value);
uint32_t Colour_TripleToValue(const ColourTriple* triple);
void Colour_SwapTriple(ColourTriple* out, const ColourTriple* in);

void Colour_RGBToHSV(ColourTriple* outHsv, const ColourTriple* rgb);
void Colour_HSVToRGB(ColourTriple* outRgb, const ColourTriple* hsv);
void Colour_ToHSV(ColourTriple* outHsv, uint32_t colour);
uint32_t Colour_FromHSV(const ColourTriple* hsv);

// Blends a towards b by t per channel; only the low 8 bits of each rounded
// channel remain (t outside 0..1 wraps).
uint32_t Colour_Merge(uint32_t a, uint32_t b, double t);
// The same blend with red in byte 0, green in byte 1, blue in byte 2.
void Colour_MergeToTriple(ColourTriple* out, uint32_t a, uint32_t b, double t);

// Exchanges the first and third byte of each of count 4-byte pixels.
void Pixels_SwapRedBlue(unsigned char* pixels, int count);
