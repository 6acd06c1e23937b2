/*
 * Converts between packed colour values, byte triples and HSV, and blends or reorders channels.
 * Packed colours reach HSV by way of an RGB triple, and HSV returns to a packed value by the same
 * route. The conversions work on fractions 0..1 and share one rounding helper, while both blends
 * share MergeChannels and differ just in how they store its three channels. No state is kept
 * between calls.
 */
#include "Platform/Platform_Colour.h"

#include <cmath>

namespace
{
// A fraction 0..1 to a byte: f x 255 + 0.5 truncated, clamped to 0..255.
uint8_t FractionToByte(double f)
{
    const double n = std::trunc(f * 255.0 + 0.5);
    // The test is negated because a comparison with NaN is false, which sends NaN to 0 before the
    // cast.
    if (!(n >= 0.0)) return 0; // negative or NaN
    if (n >= 255.0) return 255;
    return static_cast<uint8_t>(n);
}

// The low 8 bits of round-half-even(v); exact for every finite value.
int LowByteOfRounded(double v)
{
    if (!std::isfinite(v)) return 0;
    // fmod keeps the sign of its first operand, so a negative remainder is lifted by 256: -3
    // becomes 253, and 300 becomes 44.
    double r = std::fmod(std::nearbyint(v), 256.0);
    if (r < 0) r += 256.0;
    return static_cast<int>(r) & 0xFF;
}

void MergeChannels(uint32_t a, uint32_t b, double t, int out[3])
{
    // The weight of a is narrowed to float while t stays a double; computing both in double could
    // change results that lie near a half. With a = 100, b = 200 and t = 2 the sum is -100 + 400 =
    // 300, stored as 44.
    const float u = static_cast<float>(1.0 - t);
    for (int i = 0; i < 3; ++i)
    {
        const double ca = (a >> (8 * i)) & 0xFF;
        const double cb = (b >> (8 * i)) & 0xFF;
        out[i] = LowByteOfRounded(ca * u + cb * t);
    }
}
} // namespace

void Colour_MakeRGBTriple(ColourTriple* out, uint8_t red, uint8_t green, uint8_t blue)
{
    out->b[0] = blue;
    out->b[1] = green;
    out->b[2] = red;
}

void Colour_MakeHSV(ColourTriple* out, uint8_t hue, uint8_t saturation, uint8_t value)
{
    out->b[0] = hue;
    out->b[1] = saturation;
    out->b[2] = value;
}

uint32_t Colour_TripleToValue(const ColourTriple* triple)
{
    return uint32_t(triple->b[0]) << 16 | uint32_t(triple->b[1]) << 8 | uint32_t(triple->b[2]);
}

void Colour_SwapTriple(ColourTriple* out, const ColourTriple* in)
{
    // The copy lets out and in be the same triple.
    const ColourTriple copy = *in;
    out->b[0] = copy.b[2];
    out->b[1] = copy.b[1];
    out->b[2] = copy.b[0];
}

void Colour_RGBToHSV(ColourTriple* outHsv, const ColourTriple* rgb)
{
    // Stored steps are narrowed to float although the arithmetic runs in double. Keeping more
    // precision could push a byte over a rounding edge.
    const float r = static_cast<float>(rgb->b[2] / 255.0);
    const float g = static_cast<float>(rgb->b[1] / 255.0);
    const float b = static_cast<float>(rgb->b[0] / 255.0);
    const float mx = std::fmax(r, std::fmax(g, b));
    const float mn = std::fmin(r, std::fmin(g, b));
    const float delta = mx - mn;

    float s = 0.0f, h = 0.0f;
    if (mx != 0.0f)
    {
        s = static_cast<float>(double(delta) / mx);
        // A non-zero saturation means delta is non-zero, so the divisions below are defined. Greys
        // and black keep hue 0.
        if (s != 0.0f)
        {
            double hd;
            if (r == mx)
                hd = (double(g) - b) * 60.0 / delta;
            else if (g == mx)
                hd = (double(b) - r) * 60.0 / delta + 120.0;
            else
                hd = (double(r) - g) * 60.0 / delta + 240.0;
            h = static_cast<float>(hd);
            // The hue is negative when red is the maximum and blue exceeds green. Red 255, green
            // 0, blue 255 gives -60, then 300, which is stored as hue byte 213.
            if (h < 0.0f) h += 360.0f;
        }
    }
    // Hue: h x 255 / 360 + 0.5, truncated and clamped.
    const double hn = std::trunc(double(h) * 255.0 / 360.0 + 0.5);
    outHsv->b[0] = hn >= 255.0 ? 255 : hn < 0.0 ? 0 : static_cast<uint8_t>(hn);
    outHsv->b[1] = FractionToByte(s);
    outHsv->b[2] = FractionToByte(mx);
}

void Colour_HSVToRGB(ColourTriple* outRgb, const ColourTriple* hsv)
{
    float H = static_cast<float>(hsv->b[0] * 360.0 / 255.0);
    // Hue 255 is the same red as hue 0. Left at 360 it would give i = 6 and f = 0, and the default
    // case would turn full red into magenta.
    if (H == 360.0f) H = 0.0f;
    const float S = static_cast<float>(hsv->b[1] / 255.0);
    const float V = static_cast<float>(hsv->b[2] / 255.0);

    float red, green, blue;
    if (S == 0.0f)
    {
        red = green = blue = V;
    }
    else
    {
        const float hs = static_cast<float>(double(H) / 60.0);
        // i is the 60-degree sector, 0 to 5, and f the position inside it. Hue byte 85 is 120
        // degrees, so i = 2 and f = 0; then t equals p and the result is pure green at full
        // saturation.
        const int i = static_cast<int>(hs);
        const float f = static_cast<float>(double(hs) - i);
        const float p = static_cast<float>((1.0 - S) * V);
        const float q = static_cast<float>((1.0 - double(f) * S) * V);
        const float t = static_cast<float>((1.0 - (1.0 - f) * double(S)) * V);
        switch (i)
        {
            case 0:
                red = V, green = t, blue = p;
                break;
            case 1:
                red = q, green = V, blue = p;
                break;
            case 2:
                red = p, green = V, blue = t;
                break;
            case 3:
                red = p, green = q, blue = V;
                break;
            case 4:
                red = t, green = p, blue = V;
                break;
            default:
                red = V, green = p, blue = q;
                break;
        }
    }
    outRgb->b[0] = FractionToByte(blue);
    outRgb->b[1] = FractionToByte(green);
    outRgb->b[2] = FractionToByte(red);
}

void Colour_ToHSV(ColourTriple* outHsv, uint32_t colour)
{
    ColourTriple rgb;
    Colour_MakeRGBTriple(&rgb, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    Colour_RGBToHSV(outHsv, &rgb);
}

uint32_t Colour_FromHSV(const ColourTriple* hsv)
{
    ColourTriple rgb;
    Colour_HSVToRGB(&rgb, hsv);
    return Colour_TripleToValue(&rgb);
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, double t)
{
    int c[3];
    MergeChannels(a, b, t, c);
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

void Colour_MergeToTriple(ColourTriple* out, uint32_t a, uint32_t b, double t)
{
    int c[3];
    MergeChannels(a, b, t, c);
    out->b[0] = uint8_t(c[0]);
    out->b[1] = uint8_t(c[1]);
    out->b[2] = uint8_t(c[2]);
}

void Pixels_SwapRedBlue(unsigned char* pixels, int count)
{
    if (pixels == nullptr) return;
    for (int i = 0; i < count; ++i)
    {
        // Bytes 1 and 3 of a pixel stay as they are, and a count of zero or less changes nothing.
        unsigned char t = pixels[i * 4];
        pixels[i * 4] = pixels[i * 4 + 2];
        pixels[i * 4 + 2] = t;
    }
}
