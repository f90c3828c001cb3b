// Stable text form of the core objects: one line per record, fields in a fixed order, names quoted,
// floats as %.9g.
#include "animation/skel/io/SkelDump.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"

#include <charconv>
#include <cstdio>

namespace {
// Compact field forms: (x y z), (x y z w), (r g b a) and plain integers.
std::string V(const SkelVector& v)
{
    return "(" + SkelDump::Float(v.x) + " " + SkelDump::Float(v.y) + " " + SkelDump::Float(v.z) + ")";
}

// The real part w comes last, the same x, y, z, w order in which the loader reads a quaternion.
std::string Q(const SkelQuaternion& q)
{
    return "(" + SkelDump::Float(q.x) + " " + SkelDump::Float(q.y) + " " + SkelDump::Float(q.z) + " "
           + SkelDump::Float(q.w) + ")";
}

std::string C(const SkelCoreMaterial::Color& c)
{
    // std::to_string takes each channel as a number, so a full byte channel prints as 255 and not
    // as a character.
    return "(" + std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + " "
           + std::to_string(c.alpha) + ")";
}

// The wide signed parameter takes both container sizes and int ids, so a root's parent prints as
// -1.
std::string I(long long v) { return std::to_string(v); }
} // namespace

// Nine significant digits: enough for a float to read back to the same bits.
std::string SkelDump::Float(float value)
{
    // The longest results, such as -1.17549435e-38, take far less than 64 characters, which is why
    // the error code of to_chars is not looked at.
    char buffer[64];
    // to_chars ignores the locale, so the decimal point is a dot everywhere. As with %.9g,
    // trailing zeros go: 0.5f gives 0.5, while 0.1f gives 0.100000001.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    // to_chars writes no terminating zero; the end of the text is result.ptr.
    return std::string(buffer, result.ptr);
}

// Quotes and backslashes are escaped; bytes outside printable ASCII are written as \xHH, so the
// dump is plain text whatever the names hold.
std::string SkelDump::Quote(const std::string& text)
{
    std::string out = "\"";
    // The loop variable must be unsigned: as a negative char, a byte such as 0xE9 would pass the c
    // < 0x20 test for the wrong reason and be sign-extended by %02X to FFFFFFE9.
    for (unsigned char c : text) {
        // Escaping the backslash keeps the output unambiguous: a newline becomes \x0A, while a
        // name that holds those four characters literally becomes \\x0A.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // An escape is four characters and the terminator, so eight bytes are enough.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// One line for the skeleton (bone count and roots), then one per bone in id order.
std::string SkelDump::Skeleton(const SkelCoreSkeleton& skeleton)
{
    const auto& bones = skeleton.GetVectorCoreBone();
    std::string out = "skeleton bones " + I(bones.size()) + " roots";
    for (int id : skeleton.GetListRootCoreBoneId())
        out += " " + I(id);
    out += "\n";
    for (size_t i = 0; i < bones.size(); ++i) {
        const SkelCoreBone& b = *bones[i];
        // The absolute pose is printed as stored, not worked out here. The loader runs
        // CalculateState before it returns a skeleton; after a later change to a bone's relative
        // pose, the caller has to bring the absolute one up to date before dumping.
        out += "bone " + I(i) + " name " + Quote(b.GetName()) + " parent " + I(b.GetParentId()) + " translation "
               + V(b.GetTranslation()) + " rotation " + Q(b.GetRotation()) + " bonespace " + V(b.GetTranslationBoneSpace())
               + " " + Q(b.GetRotationBoneSpace()) + " absolute " + V(b.GetTranslationAbsolute()) + " "
               + Q(b.GetRotationAbsolute()) + " children " + I(b.GetListChildId().size());
        // The count printed before the ids tells where the list ends; a leaf bone's line stops at
        // "children 0".
        for (int child : b.GetListChildId())
            out += " " + I(child);
        out += "\n";
    }
    return out;
}

// The animation's header line, its root-motion keys, then each track and its keyframes.
std::string SkelDump::Animation(const SkelCoreAnimation& animation)
{
    const auto& tracks = animation.GetListCoreTrack();
    std::string out = "animation duration " + Float(animation.GetDuration()) + " tracks " + I(tracks.size())
                      + " rootmotion " + I(animation.GetRootMotionKeyCount()) + "\n";
    for (int i = 0; i < animation.GetRootMotionKeyCount(); ++i) {
        const auto key = animation.GetRootMotionKey(i);
        out += "rootmotion " + I(i) + " time " + Float(key.time) + " offset " + V({key.x, key.y, key.z}) + "\n";
    }
    // The tracks are walked without an index, so t numbers them by position. That number is
    // separate from the bone id printed after it.
    int t = 0;
    for (const SkelCoreTrack* track : tracks) {
        out += "track " + I(t++) + " bone " + I(track->GetCoreBoneId()) + " keyframes "
               + I(track->GetCoreKeyframeCount()) + "\n";
        // This count includes the key added by AddClosingKeyframe: a track loaded with 10 keys
        // dumps 11 once its loop is closed. Numbering restarts at 0 in each track, so a keyframe
        // line belongs to the nearest track line above it.
        for (int k = 0; k < track->GetCoreKeyframeCount(); ++k) {
            const SkelCoreKeyframe* key = track->GetCoreKeyframe(k);
            out += "keyframe " + I(k) + " time " + Float(key->GetTime()) + " translation " + V(key->GetTranslation())
                   + " rotation " + Q(key->GetRotation()) + "\n";
        }
    }
    return out;
}

// Per submesh a header line, then its vertices, springs and faces.
std::string SkelDump::Mesh(const SkelCoreMesh& mesh)
{
    const auto& submeshes = mesh.GetVectorCoreSubmesh();
    std::string out = "mesh submeshes " + I(submeshes.size()) + "\n";
    for (size_t s = 0; s < submeshes.size(); ++s) {
        const SkelCoreSubmesh& sm = *submeshes[s];
        // Both containers are indexed by set first and vertex second, so the vertex loop below
        // picks element v out of each set in turn.
        const auto& sets = sm.GetVectorVectorTextureCoordinate();
        const auto& tangentSets = sm.GetVectorVectorTangentSpace();
        out += "submesh " + I(s) + " material " + I(sm.GetCoreMaterialThreadId()) + " vertices " + I(sm.GetVertexCount())
               + " faces " + I(sm.GetFaceCount()) + " lod " + I(sm.GetLodCount()) + " springs " + I(sm.GetSpringCount())
               + " texcoordsets " + I(sets.size()) + " tangents";
        // One flag per entry, in set order. After a packed load they are all 0, except that a file
        // with tangents turns on set 0.
        for (bool enabled : sm.GetVectorTangentsEnabled())
            out += enabled ? " 1" : " 0";
        out += " morphtargets " + I(sm.GetCoreSubMorphTargetCount()) + "\n";
        const auto& vertices = sm.GetVectorVertex();
        for (size_t v = 0; v < vertices.size(); ++v) {
            const auto& vx = vertices[v];
            out += "vertex " + I(v) + " position " + V(vx.position) + " normal " + V(vx.normal) + " collapse "
                   + I(vx.collapseId) + " " + I(vx.faceCollapseCount) + " texcoords";
            for (const auto& set : sets) {
                // A set with no entry for this vertex is passed over, which keeps the index in
                // range and adds nothing to the line.
                if (v < set.size())
                    out += " (" + Float(set[v].u) + " " + Float(set[v].v) + ")";
            }
            out += " tangents";
            for (const auto& set : tangentSets) {
                // Tangent sets may be empty where tangents are off; such a set prints nothing, not
                // even a placeholder.
                if (v < set.size())
                    out += " " + V(set[v].tangent) + " " + Float(set[v].crossFactor);
            }
            out += " influences " + I(vx.vectorInfluence.size());
            // Each influence is a bone id and weight joined by a colon, such as 2:0.75, in stored
            // order.
            for (const auto& inf : vx.vectorInfluence)
                out += " " + I(inf.boneId) + ":" + Float(inf.weight);
            // The packed loader sets these properties only for submeshes with springs. The size
            // test guards the index and drops the whole field, label included, when the vertex has
            // none.
            if (v < sm.GetVectorPhysicalProperty().size())
                out += " weight " + Float(sm.GetVectorPhysicalProperty()[v].weight);
            out += "\n";
        }
        const auto& springs = sm.GetVectorSpring();
        for (size_t i = 0; i < springs.size(); ++i) {
            out += "spring " + I(i) + " vertices " + I(springs[i].vertexId[0]) + " " + I(springs[i].vertexId[1])
                   + " coefficient " + Float(springs[i].springCoefficient) + " idle " + Float(springs[i].idleLength) + "\n";
        }
        const auto& faces = sm.GetVectorFace();
        for (size_t i = 0; i < faces.size(); ++i) {
            // Corners appear in their stored order, after the loader's winding swaps, so one file
            // loaded with and without the flip-winding mode gives different face lines.
            out += "face " + I(i) + " " + I(faces[i].vertexId[0]) + " " + I(faces[i].vertexId[1]) + " "
                   + I(faces[i].vertexId[2]) + "\n";
        }
    }
    return out;
}

// The material's colours and shininess, then one line per map.
std::string SkelDump::Material(const SkelCoreMaterial& material)
{
    std::string out = "material ambient " + C(material.GetAmbientColor()) + " diffuse " + C(material.GetDiffuseColor())
                      + " specular " + C(material.GetSpecularColor()) + " shininess " + Float(material.GetShininess())
                      + " maps " + I(material.GetMapCount()) + "\n";
    for (int i = 0; i < material.GetMapCount(); ++i) {
        const auto& map = material.GetVectorMap()[i];
        // The map's file name is part of the material's content and is therefore dumped, unlike
        // the file the material itself came from. It goes through Quote, so spaces or quotes in it
        // cannot blur the field's end.
        out += "map " + I(i) + " file " + Quote(map.strFilename) + " userdata " + I((long long)map.userData) + "\n";
    }
    return out;
}
