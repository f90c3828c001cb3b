/*
 * Turns a small description of a sine signal into a complete Ogg Vorbis stream in memory, and
 * decodes such bytes through vorbisfile to give tests something to compare with. Encoding sends
 * three header packets and then blocks of samples through analysis, bitrate control and paging.
 * Decoding goes through read, seek and tell callbacks over a byte vector, which has to stay alive
 * and unchanged for the length of the call.
 */
#pragma once
// Ogg Vorbis fixtures encoded in the test through libvorbisenc, and the library's own
// 16-bit little-endian decode of the same bytes as the reference.
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oggtest {

struct Encode {
    int channels = 2;
    long rate = 44100;
    int frames = 20000;
    // Streams that are joined into a chain need different serials, as the serial is what tells one
    // logical stream from another.
    int serial = 1;
    std::vector<std::string> comments;
    double tone = 440.0; // Hz of channel 0; each further channel a fifth above the one before
};

inline void appendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Returns an empty vector if the encoder refuses the channel count and rate, so callers can test
// for that.
inline std::vector<uint8_t> encode(const Encode& e)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, e.channels, e.rate, 0.2f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : e.comments)
        vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, e.serial);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // Flushing, rather than waiting for full pages, ends the headers on a page boundary; Vorbis
    // requires audio to begin on a fresh page.
    while (ogg_stream_flush(&os, &page))
        appendPage(out, page);

    int done = 0;
    bool eos = false;
    while (!eos) {
        // With the default 20000 frames this gives 1024 nineteen times, then 544, then 0.
        int n = done < e.frames ? std::min(1024, e.frames - done) : 0;
        if (n) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int c = 0; c < e.channels; ++c) {
                double f = e.tone * std::pow(1.5, c);
                // The phase comes from the absolute frame, done + i, so the sine runs on without a
                // jump between blocks.
                for (int i = 0; i < n; ++i)
                    buffer[c][i] = float(0.5 * std::sin(2 * M_PI * f * (done + i) / double(e.rate)));
            }
            done += n;
        }
        // A count of 0 tells the encoder that the input has ended, which lets it mark the last
        // packet as end of stream.
        vorbis_analysis_wrote(&vd, n);
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    appendPage(out, page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        if (!n && !eos) { // everything written: flush what is left
            while (ogg_stream_flush(&os, &page)) {
                appendPage(out, page);
                if (ogg_page_eos(&page))
                    eos = true;
            }
            // Ends the loop even if no page carried the end mark.
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    // The info goes last because the encoder state set up from it refers to it.
    vorbis_info_clear(&vi);
    return out;
}

struct MemorySource {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

inline size_t memRead(void* p, size_t size, size_t count, void* src)
{
    MemorySource* m = static_cast<MemorySource*>(src);
    // A read near the end is cut to what is left, and at the end it gives 0, which vorbisfile
    // takes as end of file.
    size_t n = std::min(size * count, m->bytes->size() - m->at);
    std::memcpy(p, m->bytes->data() + m->at, n);
    m->at += n;
    return n / size;
}
inline int memSeek(void* src, ogg_int64_t off, int whence)
{
    MemorySource* m = static_cast<MemorySource*>(src);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->at) : ogg_int64_t(m->bytes->size());
    // A position equal to the size is valid: vorbisfile seeks to the end to learn the length.
    if (base + off < 0 || base + off > ogg_int64_t(m->bytes->size()))
        return -1;
    m->at = size_t(base + off);
    return 0;
}
inline long memTell(void* src) { return long(static_cast<MemorySource*>(src)->at); }

// What the library itself decodes from the bytes, from sample `from` on (16-bit LE signed).
inline std::vector<uint8_t> reference(const std::vector<uint8_t>& bytes, long long from = 0)
{
    std::vector<uint8_t> out;
    MemorySource m{&bytes, 0};
    OggVorbis_File vf;
    // There is no close callback, since the source is a local that owns nothing.
    if (ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{memRead, memSeek, nullptr, memTell}) != 0)
        return out;
    if (from == 0 || ov_pcm_seek(&vf, from) == 0) {
        char buf[4096];
        int link = 0;
        long n;
        while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link)) != 0)
            if (n > 0)
                out.insert(out.end(), buf, buf + n);
    }
    ov_clear(&vf);
    return out;
}

} // namespace oggtest
