#pragma once
#include <string>

class SkelCoreAnimation;
class SkelCoreMaterial;
class SkelCoreMesh;
class SkelCoreSkeleton;

// Stable text form of the core objects: one line per record, fields in a fixed order, names
// quoted, floats as %.9g. Names and file names of the objects themselves are left out, so
// loads through different entry points dump alike.
class SkelDump {
public:
    SkelDump() = delete;

    static std::string Skeleton(const SkelCoreSkeleton& skeleton);
    static std::string Animation(const SkelCoreAnimation& animation);
    static std::string Mesh(const SkelCoreMesh& mesh);
    static std::string Material(const SkelCoreMaterial& material);
    // %.9g in the "C" locale, whatever the process locale is.
    static std::string Float(float value);
    static std::string Quote(const std::string& text);
};
