#include "samples.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#include "base/error.h"

namespace player {

using moriva::Error;
using moriva::format;

namespace {

// Stereo frames at the file's rate in, stereo frames at the mixer's rate out: each output
// frame lies between two input frames and takes from both by its distance to them. The
// positions are kept as whole numbers (output frame k lies at input frame k·from/to), so
// that a long sound does not drift.
class Resampler {
public:
    Resampler(long from, long to, uint64_t expectedFrames)
        : from_(static_cast<uint64_t>(from)), to_(static_cast<uint64_t>(to)),
          limit_(longestDecodedSeconds * to_ + 1) {
        out_.reserve(2 * std::min<uint64_t>(limit_, expectedFrames * to_ / from_ + 1));
    }
    // False once the sound runs longer than a decoded sound may.
    bool push(int32_t left, int32_t right) {
        if (in_ > 0) {
            // The output frames that lie before this input frame, after the previous one.
            while (produced_ * from_ < in_ * to_) {
                const auto fraction = static_cast<int64_t>(produced_ * from_ - (in_ - 1) * to_);
                const auto t = static_cast<int64_t>(to_);
                out_.push_back(static_cast<int16_t>((left_ * (t - fraction) + left * fraction) / t));
                out_.push_back(static_cast<int16_t>((right_ * (t - fraction) + right * fraction) / t));
                if (++produced_ > limit_) return false;
            }
        }
        left_ = left;
        right_ = right;
        ++in_;
        return true;
    }
    uint64_t framesIn() const { return in_; }
    // The last input frame carries the output to the end of the input.
    std::vector<int16_t> finish() {
        while (in_ > 0 && produced_ * from_ < in_ * to_) {
            out_.push_back(static_cast<int16_t>(left_));
            out_.push_back(static_cast<int16_t>(right_));
            ++produced_;
        }
        return std::move(out_);
    }

private:
    uint64_t from_, to_, limit_;
    uint64_t in_ = 0, produced_ = 0;
    int64_t left_ = 0, right_ = 0;
    std::vector<int16_t> out_;
};

Error tooLong() {
    return Error(format("longer than %llu minutes", static_cast<unsigned long long>(longestDecodedSeconds / 60)));
}

// A sample of `bits` bits as a 16-bit one: wider samples lose their lowest bits.
int32_t to16(int32_t sample, unsigned bits) {
    const int32_t v = bits > 16 ? sample >> (bits - 16) : static_cast<int32_t>(static_cast<uint32_t>(sample) << (16 - bits));
    return std::clamp(v, -32768, 32767);
}

std::vector<int16_t> decodeWav(const AudioFile& file, Resampler& out) {
    const AudioInfo& info = file.info;
    const size_t sampleBytes = static_cast<size_t>(info.bits / 8);
    const uint8_t* p = file.bytes->data() + info.dataAt;
    auto sample = [&](const uint8_t* s) -> int32_t {
        switch (sampleBytes) {
        case 1: return (s[0] - 128) * 256;  // 8-bit samples are unsigned
        case 2: return static_cast<int16_t>(s[0] | s[1] << 8);
        default: return static_cast<int16_t>(s[1] | s[2] << 8);  // the upper 16 of 24 bits
        }
    };
    const size_t frameBytes = sampleBytes * static_cast<size_t>(info.channels);
    for (uint64_t i = 0; i < info.frames; ++i, p += frameBytes) {
        const int32_t left = sample(p);
        if (!out.push(left, info.channels == 2 ? sample(p + sampleBytes) : left)) throw tooLong();
    }
    return out.finish();
}

// libFLAC reads the bytes in memory through these callbacks; they must not throw, so a
// fault is recorded and the decoder told to stop.
struct FlacInput {
    const std::vector<uint8_t>& bytes;
    Resampler& out;
    size_t at = 0;
    std::string fault;
};

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto& in = *static_cast<FlacInput*>(data);
    *bytes = std::min(*bytes, in.bytes.size() - in.at);
    std::memcpy(buffer, in.bytes.data() + in.at, *bytes);
    in.at += *bytes;
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* data) {
    auto& in = *static_cast<FlacInput*>(data);
    const unsigned channels = frame->header.channels, bits = frame->header.bits_per_sample;
    // A frame may say other things than the stream information did.
    if (channels < 1 || channels > 2 || bits < 4 || bits > 32) {
        in.fault = format("a frame of %u channels and %u bits", channels, bits);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        const int32_t left = to16(buffer[0][i], bits);
        if (!in.out.push(left, channels == 2 ? to16(buffer[1][i], bits) : left)) {
            in.fault = tooLong().what();
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto& in = *static_cast<FlacInput*>(data);
    if (!in.fault.empty()) return;
    switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: in.fault = "the frames lose their sync code"; break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: in.fault = "a damaged frame header"; break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: in.fault = "a frame fails its checksum"; break;
    default: in.fault = FLAC__StreamDecoderErrorStatusString[status];
    }
}

std::vector<int16_t> decodeFlac(const AudioFile& file, Resampler& out) {
    FlacInput in{*file.bytes, out, 0, {}};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) throw Error("no memory for the FLAC decoder");
    const bool started = FLAC__stream_decoder_init_stream(decoder, flacRead, nullptr, nullptr, nullptr, nullptr,
                                                          flacWrite, nullptr, flacError,
                                                          &in) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    const bool decoded = started && FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0;
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
    FLAC__stream_decoder_delete(decoder);
    if (!in.fault.empty()) throw Error(format("the FLAC audio cannot be decoded: %s", in.fault.c_str()));
    if (!decoded || state != FLAC__STREAM_DECODER_END_OF_STREAM)
        throw Error(format("the FLAC audio cannot be decoded (%s)", FLAC__StreamDecoderStateString[state]));
    if (out.framesIn() == 0) throw Error("the FLAC stream holds no samples");
    return out.finish();
}

std::vector<int16_t> decodeVorbis(const AudioFile& file, Resampler& out) {
    VorbisStream stream(file.bytes);
    std::vector<int16_t> buffer(2 * 4096);
    while (const size_t n = stream.read(buffer.data(), 4096, stream.length()))
        for (size_t i = 0; i < n; ++i)
            if (!out.push(buffer[2 * i], buffer[2 * i + 1])) throw tooLong();
    if (out.framesIn() == 0) throw Error("the Vorbis stream gives no samples");
    return out.finish();
}

}  // namespace

std::vector<int16_t> decodeSound(const AudioFile& file, long rate) {
    Resampler out(file.info.rate, rate, file.info.frames);
    switch (file.info.kind) {
    case AudioKind::wav: return decodeWav(file, out);
    case AudioKind::flac: return decodeFlac(file, out);
    case AudioKind::vorbis: break;
    }
    return decodeVorbis(file, out);
}

size_t SampleStream::read(int16_t* out, size_t frames, uint64_t end) {
    const uint64_t stop = std::min(end, length());
    const size_t n = position_ >= stop ? 0 : static_cast<size_t>(std::min<uint64_t>(frames, stop - position_));
    std::copy_n(samples_->data() + 2 * position_, 2 * n, out);
    position_ += n;
    return n;
}

bool SampleStream::seek(uint64_t frame) {
    if (frame > length()) return false;
    position_ = frame;
    return true;
}

}  // namespace player
