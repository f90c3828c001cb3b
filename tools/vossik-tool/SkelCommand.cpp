// vossik-tool skel: the skeletal library's files on the command line.
#include "ToolCommand.h"

#include "animation/skel/SkelCoreAnimation.h"
#include "animation/skel/SkelCoreMaterial.h"
#include "animation/skel/SkelCoreMesh.h"
#include "animation/skel/SkelCoreSkeleton.h"
#include "animation/skel/SkelDump.h"
#include "animation/skel/SkelError.h"
#include "animation/skel/SkelLoader.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

namespace {
enum class Kind { Skeleton, Animation, Mesh, Material, Unknown };

// The kind comes from the name's last three letters, in any case.
Kind KindOf(const std::string& filename)
{
    struct {
        const char* packed;
        const char* xml;
        Kind kind;
    } static const kinds[] = {
        {"ksf", "xsf", Kind::Skeleton},
        {"kaf", "xaf", Kind::Animation},
        {"kmf", "xmf", Kind::Mesh},
        {"krf", "xrf", Kind::Material},
    };
    for (const auto& k : kinds) {
        if (SkelLoader::HasXmlSuffix(filename, k.packed) || SkelLoader::HasXmlSuffix(filename, k.xml))
            return k.kind;
    }
    return Kind::Unknown;
}

int Fail(const std::string& file, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
    return 1;
}

int FailFromLibrary(const std::string& file)
{
    const SkelError::Record r = SkelError::GetLastError();
    return Fail(file, SkelError::GetErrorDescription(r.code) + " (code " + std::to_string(r.code) + ")");
}

struct Options {
    int mode = 0;
    std::string skeleton;
    std::string file;
};

bool ParseInt(const std::string& text, int& value)
{
    const bool hex = text.rfind("0x", 0) == 0;
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, value, hex ? 16 : 10);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

bool ParseOptions(const std::vector<std::string>& args, size_t first, Options& options, std::string& error)
{
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--mode" || a == "--skeleton") {
            if (i + 1 >= args.size()) {
                error = "missing value after " + a;
                return false;
            }
            const std::string& value = args[++i];
            if (a == "--skeleton") {
                options.skeleton = value;
            } else if (!ParseInt(value, options.mode)) {
                error = "bad loading mode '" + value + "'";
                return false;
            }
        } else if (options.file.empty() && (a.empty() || a[0] != '-')) {
            options.file = a;
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    if (options.file.empty()) {
        error = "no file given";
        return false;
    }
    return true;
}

int Dump(const Options& options)
{
    SkelLoader::SetLoadingMode(options.mode);
    std::string text;
    switch (KindOf(options.file)) {
    case Kind::Skeleton: {
        SkelCoreSkeleton* skeleton = SkelLoader::LoadCoreSkeleton(options.file);
        if (!skeleton)
            return FailFromLibrary(options.file);
        text = SkelDump::Skeleton(*skeleton);
        delete skeleton;
        break;
    }
    case Kind::Animation: {
        SkelCoreSkeleton* skeleton = nullptr;
        if (!options.skeleton.empty()) {
            skeleton = SkelLoader::LoadCoreSkeleton(options.skeleton);
            if (!skeleton)
                return FailFromLibrary(options.skeleton);
        }
        SkelCoreAnimation* animation = SkelLoader::LoadCoreAnimation(options.file, skeleton);
        delete skeleton;
        if (!animation)
            return FailFromLibrary(options.file);
        text = SkelDump::Animation(*animation);
        delete animation;
        break;
    }
    case Kind::Mesh: {
        SkelCoreMesh* mesh = SkelLoader::LoadCoreMesh(options.file);
        if (!mesh)
            return FailFromLibrary(options.file);
        text = SkelDump::Mesh(*mesh);
        delete mesh;
        break;
    }
    case Kind::Material: {
        SkelCoreMaterial* material = SkelLoader::LoadCoreMaterial(options.file);
        if (!material)
            return FailFromLibrary(options.file);
        text = SkelDump::Material(*material);
        delete material;
        break;
    }
    case Kind::Unknown:
        return Fail(options.file, "unknown skeletal file kind (expected ksf, kaf, kmf or krf)");
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "vossik-tool skel: missing subcommand (dump)\n");
        return 1;
    }
    Options options;
    std::string error;
    if (args[0] == "dump") {
        if (!ParseOptions(args, 1, options, error)) {
            std::fprintf(stderr, "vossik-tool skel dump: %s\n", error.c_str());
            return 1;
        }
        return Dump(options);
    }
    std::fprintf(stderr, "vossik-tool skel: unknown subcommand '%s'\n", args[0].c_str());
    return 1;
}

TOOLCOMMAND g_skelCommand("skel", "dump [--mode N] [--skeleton FILE] FILE", Run);
} // namespace
