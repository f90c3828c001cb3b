/*
 * Builds skeleton, animation and mesh files in memory so that tests need no files on disk and can
 * put odd values in chosen fields. FileBuilder appends packed fields in call order and returns
 * itself for chaining; Ksf, Kaf and KmfOneSubmesh use it to turn plain spec structs into whole
 * files. Nothing is validated on the way, so the fields must be written in exactly the order the
 * loader reads them.
 */
#pragma once
// Small writers for packed skeletal files with chosen (often broken) fields.
#include "platform/ByteOrder.h"

#include <cstdint>
#include <string>
#include <vector>

struct FileBuilder {
    vossik::BYTEWRITER w;
    FileBuilder& Raw(const char* bytes, size_t n) { w.WriteBytes(bytes, n); return *this; }
    FileBuilder& I(int v) { w.WriteI32(v); return *this; }
    FileBuilder& F(float v) { w.WriteFloat(v); return *this; }
    FileBuilder& Fs(std::initializer_list<float> vs) { for (float v : vs) w.WriteFloat(v); return *this; }
    FileBuilder& U8(uint8_t v) { w.WriteU8(v); return *this; }
    FileBuilder& U16(uint16_t v) { w.WriteU16(v); return *this; }
    // The length counts the closing zero, which is written too: "root" becomes the number 5
    // followed by five bytes.
    FileBuilder& S(const std::string& text)
    {
        w.WriteI32(int(text.size() + 1));
        w.WriteBytes(text.c_str(), text.size() + 1);
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return w.Bytes(); }
};

struct BoneSpec {
    std::string name;
    float t[3];
    float r[4];
    int parent;
    std::vector<int> children;
};

// A countOverride other than -1000 goes into the header in place of the real bone count, while all
// the given bones are still written. That makes files whose header and content disagree.
inline std::vector<uint8_t> Ksf(int version, const std::vector<BoneSpec>& bones, int countOverride = -1000)
{
    FileBuilder b;
    // Four bytes are taken from a three-letter literal, so its closing zero is part of the file's
    // mark.
    b.Raw("KSF", 4).I(version).I(countOverride == -1000 ? int(bones.size()) : countOverride);
    for (const BoneSpec& bone : bones) {
        b.S(bone.name).Fs({bone.t[0], bone.t[1], bone.t[2], bone.r[0], bone.r[1], bone.r[2], bone.r[3]});
        // The bone-space transform is written as no translation and the identity rotation,
        // whatever the bind pose; a test that needs real values sets them after loading.
        b.Fs({0, 0, 0, 0, 0, 0, 1}).I(bone.parent).I(int(bone.children.size()));
        for (int c : bone.children)
            b.I(c);
    }
    return b.Bytes();
}

struct KeySpec {
    float time;
    float t[3];
    float r[4];
};
struct TrackSpec {
    int bone;
    std::vector<KeySpec> keys;
};

inline std::vector<uint8_t> Kaf(int version, int flags, const std::vector<std::vector<float>>& rootKeys, float duration,
                                const std::vector<TrackSpec>& tracks)
{
    FileBuilder b;
    b.Raw("KAF", 4).I(version);
    // Version 1000 files have neither flags nor root keys, so both arguments are silently ignored
    // for them. In later versions root keys are written only when flag 0x2 is set.
    if (version > 1000)
        b.I(flags);
    if (version > 1000 && (flags & 0x2)) {
        b.I(int(rootKeys.size()));
        // Each root key must hold at least four floats, as they are read without a check.
        for (const auto& k : rootKeys)
            b.Fs({k[0], k[1], k[2], k[3]});
    }
    b.F(duration).I(int(tracks.size()));
    for (const TrackSpec& t : tracks) {
        b.I(t.bone).I(int(t.keys.size()));
        for (const KeySpec& k : t.keys)
            b.Fs({k.time, k.t[0], k.t[1], k.t[2], k.r[0], k.r[1], k.r[2], k.r[3]});
    }
    return b.Bytes();
}

// One plain submesh: positions and normals given, one texture coordinate set, no springs,
// no influences.
struct SimpleVertex {
    float p[3];
    float n[3];
    float uv[2];
};
inline std::vector<uint8_t> KmfOneSubmesh(const std::vector<SimpleVertex>& vertices, const std::vector<std::vector<int>>& faces)
{
    FileBuilder b;
    b.Raw("KMF", 4).I(1010).I(0).I(1);
    b.I(0).I(int(vertices.size())).I(int(faces.size())).I(0).I(0).I(1);
    for (const SimpleVertex& v : vertices) {
        b.Fs({v.p[0], v.p[1], v.p[2], v.n[0], v.n[1], v.n[2]}).I(-1).I(0).Fs({v.uv[0], v.uv[1]}).I(0);
    }
    for (const auto& f : faces)
        b.I(f[0]).I(f[1]).I(f[2]);
    return b.Bytes();
}
