#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>

class SkelCoreAnimation;
class SkelCoreBone;
class SkelCoreKeyframe;
class SkelCoreMaterial;
class SkelCoreMesh;
class SkelCoreSkeleton;
class SkelCoreSubmesh;
class SkelCoreTrack;
class SkelDataSource;

enum {
    LOADING_MODE_ROTATE_ROOTS_X = 0x1,
    LOADING_MODE_INVERT_V = 0x2,
    LOADING_MODE_FLIP_WINDING = 0x4,
};

// Flags of the packed animation and mesh files.
enum {
    KAF_ROOT_MOTION = 0x2,
    KMF_COMPACT = 0x2,
    KMF_TANGENTS = 0x4,
    KMF_BIG_ENDIAN = 0x8,
    KMF_VARIANT_HEADER = 0x10,
};

inline bool SkelVersionHasFlags(int version) { return version > 1000; }
inline bool SkelTestFlag(int flags, int n) { return (flags & (1 << n)) != 0; }

// Reads skeletons, animations, meshes and materials from files (XML or packed by the name's
// last three letters), streams and memory blocks. Each load returns a new object owned by the
// caller, or null with the reason in SkelError.
class SkelLoader {
public:
    SkelLoader() = delete;

    static void SetLoadingMode(int mode);
    static int GetLoadingMode();

    static SkelCoreAnimation* LoadCoreAnimation(const std::string& filename, SkelCoreSkeleton* skeleton = nullptr);
    static SkelCoreMaterial* LoadCoreMaterial(const std::string& filename);
    static SkelCoreMesh* LoadCoreMesh(const std::string& filename);
    static SkelCoreSkeleton* LoadCoreSkeleton(const std::string& filename);

    static SkelCoreAnimation* LoadCoreAnimationFromStream(std::istream& in, SkelCoreSkeleton* skeleton = nullptr);
    static SkelCoreMaterial* LoadCoreMaterialFromStream(std::istream& in);
    static SkelCoreMesh* LoadCoreMeshFromStream(std::istream& in);
    static SkelCoreSkeleton* LoadCoreSkeletonFromStream(std::istream& in);

    static SkelCoreAnimation* LoadCoreAnimationFromBuffer(const void* block, size_t size, SkelCoreSkeleton* skeleton = nullptr);
    static SkelCoreMaterial* LoadCoreMaterialFromBuffer(const void* block, size_t size);
    static SkelCoreMesh* LoadCoreMeshFromBuffer(const void* block, size_t size);
    static SkelCoreSkeleton* LoadCoreSkeletonFromBuffer(const void* block, size_t size);

    static SkelCoreAnimation* LoadCoreAnimationFromSource(SkelDataSource& source, SkelCoreSkeleton* skeleton = nullptr);
    static SkelCoreMaterial* LoadCoreMaterialFromSource(SkelDataSource& source);
    static SkelCoreMesh* LoadCoreMeshFromSource(SkelDataSource& source);
    static SkelCoreSkeleton* LoadCoreSkeletonFromSource(SkelDataSource& source);

    static SkelCoreBone* LoadCoreBone(SkelDataSource& source);
    static SkelCoreTrack* LoadCoreTrack(SkelDataSource& source, SkelCoreSkeleton* skeleton);
    static SkelCoreKeyframe* LoadCoreKeyframe(SkelDataSource& source);
    static SkelCoreSubmesh* LoadCoreSubmesh(SkelDataSource& source, int flags);

    // The XML readers; the FromText forms parse a document held in memory (their reports name no
    // file).
    static SkelCoreSkeleton* LoadXmlCoreSkeleton(const std::string& filename);
    static SkelCoreAnimation* LoadXmlCoreAnimation(const std::string& filename, SkelCoreSkeleton* skeleton = nullptr);
    static SkelCoreMesh* LoadXmlCoreMesh(const std::string& filename);
    static SkelCoreMaterial* LoadXmlCoreMaterial(const std::string& filename);
    static SkelCoreSkeleton* LoadXmlCoreSkeletonFromText(const void* text, size_t size);
    static SkelCoreAnimation* LoadXmlCoreAnimationFromText(const void* text, size_t size, SkelCoreSkeleton* skeleton = nullptr);
    static SkelCoreMesh* LoadXmlCoreMeshFromText(const void* text, size_t size);
    static SkelCoreMaterial* LoadXmlCoreMaterialFromText(const void* text, size_t size);

    // True when the last three letters of the name equal `tag` ("XSF", "XAF", "XMF", "XRF" mark
    // XML), in any letter case.
    static bool HasXmlSuffix(const std::string& filename, const char* tag);
};
