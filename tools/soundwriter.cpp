/*
 * Turns interleaved float samples into complete Ogg Vorbis, WAV or FLAC files in memory, and saves
 * them to disk in a separate step. Each encoder returns a byte vector, and its writing counterpart
 * passes that to one shared file helper, so the encoding can be used without touching the disk.
 * The Ogg and FLAC encoders report failure as an empty vector, which their writers turn into false
 * before any file is opened. WAV and FLAC share one conversion from float to integer, while Vorbis
 * takes the clamped floats directly. The tone generators produce input for any of the three.
 */
#include "soundwriter.h"

#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace soundwriter {

namespace {

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that it also happens after a short write. Its
    // result counts because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && written;
}

void append(std::vector<uint8_t>& to, const unsigned char* p, long n) { to.insert(to.end(), p, p + n); }

// Low byte first whatever the machine's own order, as WAV requires: 0x01020304 is stored as 04 03
// 02 01.
void put32(std::vector<uint8_t>& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& to, uint16_t v) {
    to.push_back(static_cast<uint8_t>(v));
    to.push_back(static_cast<uint8_t>(v >> 8));
}

// A sample from -1 to 1 as a signed integer of `bits` bits.
int32_t quantize(float v, int bits) {
    // The scale is the same on both sides of zero: at 16 bits, 1 gives 32767 and -1 gives -32767,
    // so -32768 does not occur.
    const double largest = static_cast<double>((1 << (bits - 1)) - 1);
    return static_cast<int32_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * largest));
}

}  // namespace

std::vector<uint8_t> oggBytes(const Samples& samples, const std::vector<std::pair<std::string, std::string>>& comments,
                              float quality) {
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    // Only `info` has been set up at this point, so it is all that needs clearing on refusal.
    if (vorbis_encode_init_vbr(&info, samples.channels, samples.rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const auto& [name, value] : comments) vorbis_comment_add_tag(&comment, name.c_str(), value.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x4d6f7269);
    ogg_packet header, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // The headers end a page of their own, as players expect.
    while (ogg_stream_flush(&stream, &page) != 0) {
        append(out, page.header, page.header_len);
        append(out, page.body, page.body_len);
    }

    const size_t frames = samples.frames();
    const size_t chunk = 1024;
    // Moves every block the encoder has ready through to `out`. It runs after each hand-over of
    // samples, and one call may yield no block or several. Pages are taken here only once the
    // stream considers them full, so a partly filled one stays behind for the final flush.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    append(out, page.header, page.header_len);
                    append(out, page.body, page.body_len);
                }
            }
        }
    };
    for (size_t at = 0; at < frames; at += chunk) {
        // The last chunk may be shorter: 2500 frames go in as 1024, 1024 and 452.
        const size_t n = std::min(chunk, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        // Vorbis wants one array per channel, so the interleaved values are separated here: in
        // stereo, frame 10's right sample is data[21].
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < samples.channels; ++c)
                buffer[c][i] = std::clamp(samples.data[(at + i) * samples.channels + c], -1.0f, 1.0f);
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
    }
    // A count of zero tells the encoder that the input has ended. It then releases the blocks it
    // was holding back and marks the last packet, so another drain has to follow.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) {
        append(out, page.header, page.header_len);
        append(out, page.body, page.body_len);
    }
    // `info` is cleared last because the encoder state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

bool writeOgg(const std::string& path, const Samples& samples,
              const std::vector<std::pair<std::string, std::string>>& comments, float quality) {
    const std::vector<uint8_t> bytes = oggBytes(samples, comments, quality);
    return !bytes.empty() && writeBytes(path, bytes);
}

std::vector<uint8_t> wavBytes(const Samples& samples, int bits) {
    const auto channels = static_cast<uint16_t>(samples.channels);
    const auto sampleBytes = static_cast<uint32_t>(bits / 8);
    const auto dataBytes = static_cast<uint32_t>(samples.data.size() * sampleBytes);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // This size counts what follows the field itself: 4 bytes for WAVE, 24 for the format chunk, 8
    // for the data chunk's header, then the samples and any padding. Three mono 8-bit samples give
    // 36 + 3 + 1 = 40.
    put32(out, 36 + dataBytes + (dataBytes & 1));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    // Format 1 is plain integer PCM.
    put16(out, 1);
    put16(out, channels);
    put32(out, static_cast<uint32_t>(samples.rate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
    put32(out, static_cast<uint32_t>(samples.rate) * channels * sampleBytes);
    put16(out, static_cast<uint16_t>(channels * sampleBytes));
    put16(out, static_cast<uint16_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (float v : samples.data) {
        const int32_t q = quantize(v, bits);
        // 8-bit WAV samples are unsigned, the wider ones signed.
        if (bits == 8)
            out.push_back(static_cast<uint8_t>(q + 128));
        else
            for (uint32_t i = 0; i < sampleBytes; ++i) out.push_back(static_cast<uint8_t>(q >> (8 * i)));
    }
    // RIFF chunks start at even offsets. The padding byte is counted in the RIFF size but not in
    // the data chunk's own size.
    if (dataBytes & 1) out.push_back(0);
    return out;
}

bool writeWav(const std::string& path, const Samples& samples, int bits) {
    // Empty samples still give a valid 44-byte header, so there is no check for emptiness here.
    return writeBytes(path, wavBytes(samples, bits));
}

std::vector<uint8_t> flacBytes(const Samples& samples, int bits) {
    struct Output {
        std::vector<uint8_t> bytes;
        size_t at = 0;
    } output;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr) return {};
    FLAC__stream_encoder_set_channels(encoder, static_cast<unsigned>(samples.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<unsigned>(bits));
    FLAC__stream_encoder_set_sample_rate(encoder, static_cast<unsigned>(samples.rate));
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, samples.frames());
    // Writes at the position the encoder seeks to: at the end it goes back to complete the
    // stream information (the length and the checksum of the samples).
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                    void* data) {
        auto& o = *static_cast<Output*>(data);
        // Grows only when the write passes the end, so going back to rewrite the header leaves the
        // audio after it in place.
        if (o.bytes.size() < o.at + bytes) o.bytes.resize(o.at + bytes);
        std::memcpy(o.bytes.data() + o.at, buffer, bytes);
        o.at += bytes;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    auto seek = [](const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
        auto& o = *static_cast<Output*>(data);
        // An offset equal to the size is accepted, since that is simply the place to append.
        if (offset > o.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        o.at = static_cast<size_t>(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    };
    auto tell = [](const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
        *offset = static_cast<Output*>(data)->at;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    };
    // `output` reaches all three callbacks through the last argument, so it has to outlive the
    // call to finish.
    bool ok = FLAC__stream_encoder_init_stream(encoder, write, seek, tell, nullptr, &output) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    std::vector<FLAC__int32> block;
    const size_t chunk = 4096;
    for (size_t at = 0; ok && at < samples.frames(); at += chunk) {
        const size_t n = std::min(chunk, samples.frames() - at);
        block.resize(n * static_cast<size_t>(samples.channels));
        // `i` runs over values rather than frames, and the interleaved order is kept.
        for (size_t i = 0; i < block.size(); ++i) block[i] = quantize(samples.data[at * samples.channels + i], bits);
        // The count is in frames, not in single values: a full stereo block holds 8192 values but
        // passes 4096.
        ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), static_cast<uint32_t>(n)) != 0;
    }
    // Finish stands first so that it runs even after an earlier failure, which `ok` still
    // preserves. It encodes the last partial block and completes the header through the seek
    // callback, so the bytes are not complete before it.
    ok = FLAC__stream_encoder_finish(encoder) != 0 && ok;
    FLAC__stream_encoder_delete(encoder);
    return ok ? std::move(output.bytes) : std::vector<uint8_t>{};
}

bool writeFlac(const std::string& path, const Samples& samples, int bits) {
    const std::vector<uint8_t> bytes = flacBytes(samples, bits);
    return !bytes.empty() && writeBytes(path, bytes);
}

Samples toneFrames(double frequency, size_t frames, double level, int channels, long rate) {
    Samples s{channels, rate, {}};
    s.data.resize(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        // The phase is computed from the frame index instead of being summed up, so rounding
        // errors do not build up over a long tone. At 441 Hz and a rate of 44100 a period is 100
        // frames, and frame 25 reaches `level`.
        const auto v = static_cast<float>(level * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c) s.data[i * channels + c] = v;
    }
    return s;
}

Samples tone(double frequency, double seconds, double level, int channels, long rate) {
    // Rounds to the nearest frame instead of cutting off: 0.5 seconds at a rate of 11025 is
    // 5512.5, which becomes 5513 frames.
    return toneFrames(frequency, static_cast<size_t>(std::lround(seconds * rate)), level, channels, rate);
}

}  // namespace soundwriter
