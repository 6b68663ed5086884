// Mikoto motion text documents (version 2).
//
// `Mkm` parses a whole document in its constructor; the records below are plain data.
// The motion evaluation takes every track's key frames from the first Quaternion track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moriva {

struct MkmVectorKey {
    int32_t frame = 0;
    float x = 0, y = 0, z = 0;
};

struct MkmQuaternionKey {
    int32_t frame = 0;
    float x = 0, y = 0, z = 0, w = 0;  // w is the scalar part
};

struct MkmVectorTrack {
    int32_t index = 0;  // position among all tracks of the motion, from 0
    std::string name, klass, member, curve;
    std::vector<MkmVectorKey> keys;
};

struct MkmQuaternionTrack {
    int32_t index = 0;
    std::string name, klass, member, curve;
    std::vector<MkmQuaternionKey> keys;
};

struct MkmMotion {
    std::string name;
    int32_t endframe = 0;  // frames 0 .. endframe - 1
    int32_t loop = 0;
    MkmVectorTrack vectorTrack;
    std::vector<MkmQuaternionTrack> quaternionTracks;
};

class _Mkm {
public:
    virtual ~_Mkm() = default;
    virtual const std::vector<MkmMotion>& motions() const = 0;
};

}  // namespace moriva
