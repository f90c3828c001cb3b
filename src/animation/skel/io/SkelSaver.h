/*
 * Groups stateless static writers for core objects. The XML writers build the whole TinyXML tree
 * in memory and open the file last, so a null object or null submesh leaves an existing file
 * untouched. Once opened, the file is truncated, even if writing then fails.
 */
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "animation/skel/core/SkelCoreSubmesh.h"

// Pointers need only these declarations; the submesh header is included because the nested
// TextureCoordinate cannot be forward declared.
class SkelCoreAnimation;
class SkelCoreBone;
class SkelCoreKeyframe;
class SkelCoreMaterial;
class SkelCoreMesh;
class SkelCoreSkeleton;
class SkelCoreTrack;

// Writes skeletons, animations, meshes and materials to files, XML or packed by the name's
// last three letters. Each save returns true, or false with the reason in SkelError.
class SkelSaver {
public:
    SkelSaver() = delete;

    static bool SaveCoreAnimation(const std::string& filename, SkelCoreAnimation* animation, int flags = 0,
                                  SkelCoreSkeleton* skeleton = nullptr);
    static bool SaveCoreMaterial(const std::string& filename, SkelCoreMaterial* material);
    static bool SaveCoreMesh(const std::string& filename, SkelCoreMesh* mesh, int flags = 0);
    static bool SaveCoreSkeleton(const std::string& filename, SkelCoreSkeleton* skeleton);

    // Reals keep six significant digits, so a key time of 1234.5678 is written as 1234.57.
    static bool SaveXmlCoreAnimation(const std::string& filename, SkelCoreAnimation* animation);
    static bool SaveXmlCoreMaterial(const std::string& filename, SkelCoreMaterial* material);
    // Texture sets shorter than the vertex list are padded with default coordinates.
    static bool SaveXmlCoreMesh(const std::string& filename, SkelCoreMesh* mesh);
    // Bone IDs are vector positions counted from 0, so parent and child ids must follow that
    // order.
    static bool SaveXmlCoreSkeleton(const std::string& filename, SkelCoreSkeleton* skeleton);

    static bool SaveCoreBone(std::ostream& out, const std::string& filename, const SkelCoreBone* bone);
    static bool SaveCoreTrack(std::ostream& out, const std::string& filename, const SkelCoreTrack* track);
    static bool SaveCoreKeyframe(std::ostream& out, const std::string& filename, const SkelCoreKeyframe* keyframe);
    static bool SaveCoreSubmesh(std::ostream& out, const std::string& filename, const SkelCoreSubmesh* submesh, int flags);
    static bool SaveCoreMeshBigEndian(std::ostream& out, const std::string& filename,
                                      const std::vector<SkelCoreSubmesh*>& submeshes, int flags);
    static int FindTextureCoordinate(const std::vector<SkelCoreSubmesh::TextureCoordinate>& list, float u, float v);
};
