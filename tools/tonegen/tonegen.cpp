// tonegen: writes a synthesized sine tone as a sound file, for the demo game
// and the tests (which need WAV, Ogg Vorbis and mp3 data of known lengths).
//
//   tonegen wav|ogg|mp3 OUT [seconds=1] [frequency=440] [channels=1] [rate=22050]
//
// The sample count is seconds x rate, rounded to the nearest whole sample; 0
// seconds gives a file without samples.
#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Returns interleaved samples with the same value in every channel of a frame. Half amplitude puts
// the peaks near 16384, well inside 16 bits. Zero frames give an empty vector.
std::vector<int16_t> Tone(long frames, double frequency, int channels, int rate)
{
    std::vector<int16_t> pcm((size_t)frames * channels);
    for (long i = 0; i < frames; ++i)
    {
        // The phase is computed from the frame number rather than summed up, so rounding errors
        // don't build up over a long tone.
        double s = 0.5 * std::sin(2.0 * M_PI * frequency * (double)i / rate);
        for (int c = 0; c < channels; ++c)
            pcm[(size_t)i * channels + c] = (int16_t)std::lround(s * 32767.0);
    }
    return pcm;
}

// Little-endian whatever the host's order: 0x01020304 is written as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

// Builds a 44-byte header followed by the samples. With no samples the header remains, so the
// result is never empty and main still writes it.
std::vector<uint8_t> Wav(const std::vector<int16_t>& pcm, int channels, int rate)
{
    std::vector<uint8_t> out;
    // Two bytes per sample; pcm.size() already counts every channel.
    uint32_t data = (uint32_t)(pcm.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. One mono second at 22050 gives 44100 + 36 = 44136.
    Put32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Length of the fmt body, followed by format 1, plain PCM.
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, (uint16_t)channels);
    Put32(out, (uint32_t)rate);
    // Bytes per second, then bytes per frame, then bits per sample: 88200, 4 and 16 for stereo at
    // 22050.
    Put32(out, (uint32_t)(rate * channels * 2));
    Put16(out, (uint16_t)(channels * 2));
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, data);
    for (int16_t s : pcm)
        Put16(out, (uint16_t)s);
    return out;
}

// Returns an empty vector if the encoder refuses the channel count and rate, which main reports as
// a failure. frames is passed separately because pcm.size() counts samples of all channels.
std::vector<uint8_t> Ogg(const std::vector<int16_t>& pcm, long frames, int channels, int rate)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) return out;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    // A decoder needs the three header packets first and in this order: identification, comment,
    // setup.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto emit = [&]
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    // Flushing closes the header page even if it isn't full, since Vorbis audio must begin on a
    // fresh page.
    while (ogg_stream_flush(&os, &page))
        emit();
    long at = 0;
    bool ended = false;
    while (!ended)
    {
        // 22050 frames go in as five chunks of 4096 and one of 1570; the next round has n = 0 and
        // writes a length of 0, which tells the encoder that the stream ends.
        long n = frames - at < 4096 ? frames - at : 4096;
        if (n > 0)
        {
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            // The encoder wants one float array per channel, so the interleaved samples are split
            // and scaled to -1..1.
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buf[c][i] = pcm[(size_t)(at + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, (int)n);
            at += n;
        }
        else
            vorbis_analysis_wrote(&vd, 0);
        // A chunk may yield no block or several, as the encoder holds samples back until a block
        // is full.
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page))
                {
                    emit();
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // Reached after the end mark if no page carried the end flag: writes out what is left and
        // leaves the loop, so the end is marked only once.
        if (n <= 0 && !ended)
        {
            while (ogg_stream_flush(&os, &page))
                emit();
            ended = true;
        }
    }
    // Block and encoder state go before the info they were set up from.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Takes pcm by value because LAME's interleaved call wants a non-const pointer.
std::vector<uint8_t> Mp3(std::vector<int16_t> pcm, long frames, int channels, int rate)
{
    std::vector<uint8_t> out;
    lame_global_flags* gf = lame_init();
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, rate);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(gf, 7);
    if (lame_init_params(gf) < 0) return out;
    // LAME's worst case is 1.25 bytes per frame plus 7200; the rest is spare room. 22050 frames
    // give 51146 bytes.
    std::vector<unsigned char> buf((size_t)(1.25 * frames + 7200 + 16384));
    int n = channels == 1
                ? lame_encode_buffer(gf, pcm.data(), pcm.data(), (int)frames, buf.data(), (int)buf.size())
                : lame_encode_buffer_interleaved(gf, pcm.data(), (int)frames, buf.data(), (int)buf.size());
    if (n > 0) out.insert(out.end(), buf.data(), buf.data() + n);
    // Fetches the frames LAME still holds back. It may reuse buf from the start because the first
    // part is already copied to out.
    n = lame_encode_flush(gf, buf.data(), (int)buf.size());
    if (n > 0) out.insert(out.end(), buf.data(), buf.data() + n);
    lame_close(gf);
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: tonegen wav|ogg|mp3 OUT [seconds] [frequency] [channels] [rate]\n");
        return 2;
    }
    std::string format = argv[1];
    double seconds = argc > 3 ? std::atof(argv[3]) : 1.0;
    double frequency = argc > 4 ? std::atof(argv[4]) : 440.0;
    int channels = argc > 5 ? std::atoi(argv[5]) : 1;
    int rate = argc > 6 ? std::atoi(argv[6]) : 22050;
    // Text that is no number reads as 0, so it is refused as a rate or channel count but accepted
    // as a length of 0 seconds.
    if (channels < 1 || channels > 2 || rate <= 0 || seconds < 0)
    {
        std::fprintf(stderr, "tonegen: bad parameters\n");
        return 2;
    }
    long frames = std::lround(seconds * rate);
    std::vector<int16_t> pcm = Tone(frames, frequency, channels, rate);
    std::vector<uint8_t> bytes = format == "wav"   ? Wav(pcm, channels, rate)
                                 : format == "ogg" ? Ogg(pcm, frames, channels, rate)
                                 : format == "mp3" ? Mp3(pcm, frames, channels, rate)
                                                   : std::vector<uint8_t>{};
    // Covers an unknown format as well as an encoder that refused. It comes before the file is
    // opened, so an existing file is left untouched.
    if (bytes.empty())
    {
        std::fprintf(stderr, "tonegen: cannot write %s\n", format.c_str());
        return 1;
    }
    FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    {
        std::fprintf(stderr, "tonegen: cannot write %s\n", argv[2]);
        if (f) std::fclose(f);
        return 1;
    }
    std::fclose(f);
    return 0;
}
