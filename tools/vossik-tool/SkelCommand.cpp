// vossik-tool skel: the skeletal library's files on the command line.
#include "ToolCommand.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/io/SkelDump.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/io/SkelSaver.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

namespace {
// Prints a skeletal file as text or saves it again under another name, which also converts between
// the packed and XML forms. Run picks the subcommand, ParseOptions fills an Options, and Dump or
// Convert chooses the loader by the kind KindOf reads from the file name. A skeleton given with
// --skeleton is passed along when an animation is loaded or saved. Library failures are reported
// from SkelError's last record, others through a message of the tool's own.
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
    // HasXmlSuffix is used as a plain suffix test for both columns. Which of the two matched is
    // not kept: "a.ksf" and "a.xsf" are both Kind::Skeleton, and this is what lets Convert go from
    // one form to the other.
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

// Reads the library's last error record, so call it right after the load or save that failed,
// before another one can replace the record.
int FailFromLibrary(const std::string& file)
{
    const SkelError::Record r = SkelError::GetLastError();
    return Fail(file, SkelError::GetErrorDescription(r.code) + " (code " + std::to_string(r.code) + ")");
}

// The parsed command line of either subcommand. The defaults hold for options that are not given.
struct Options {
    int mode = 0;
    int flags = 0;
    std::string skeleton;
    std::string file;
    std::string out;
    // Set by the caller before ParseOptions runs: it makes a second file name required and allows
    // --flags.
    bool wantsOut = false;
};

// Reads a decimal number, or a hex one after "0x": "0x1F" skips two characters and gives 31. A
// bare "0x", trailing text as in "12a", and values beyond int such as "0xFFFFFFFF" are refused.
// value may already be changed when trailing text causes the refusal, so use it only on success.
bool ParseInt(const std::string& text, int& value)
{
    const bool hex = text.rfind("0x", 0) == 0;
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, value, hex ? 16 : 10);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

// Options and file names may be mixed in any order; first skips the subcommand. On false, error
// holds the message and options may be partly filled.
bool ParseOptions(const std::vector<std::string>& args, size_t first, Options& options, std::string& error)
{
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Without wantsOut, --flags does not match here and ends as an unexpected argument below,
        // because it starts with a dash.
        if (a == "--mode" || a == "--skeleton" || (a == "--flags" && options.wantsOut)) {
            if (i + 1 >= args.size()) {
                error = "missing value after " + a;
                return false;
            }
            // Taken whatever it looks like, so a skeleton name may begin with a dash. When an
            // option is repeated, the last value wins.
            const std::string& value = args[++i];
            if (a == "--skeleton") {
                options.skeleton = value;
            } else if (!ParseInt(value, a == "--mode" ? options.mode : options.flags)) {
                error = "bad " + std::string(a == "--mode" ? "loading mode" : "flags") + " '" + value + "'";
                return false;
            }
        } else if (options.file.empty() && (a.empty() || a[0] != '-')) {
            options.file = a;
        } else if (options.wantsOut && options.out.empty() && (a.empty() || a[0] != '-')) {
            options.out = a;
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    // Also catches names given as empty strings, which pass the tests above but leave the field
    // empty.
    if (options.file.empty() || (options.wantsOut && options.out.empty())) {
        error = options.wantsOut ? "needs IN and OUT" : "no file given";
        return false;
    }
    return true;
}

// Loads the skeleton named by --skeleton, if any; false (after the message) when it fails.
bool LoadSkeletonOption(const Options& options, SkelCoreSkeleton*& skeleton)
{
    skeleton = nullptr;
    if (options.skeleton.empty())
        return true;
    // The caller owns the result and must delete it.
    skeleton = SkelLoader::LoadCoreSkeleton(options.skeleton);
    if (!skeleton) {
        FailFromLibrary(options.skeleton);
        return false;
    }
    return true;
}

int Convert(const Options& options)
{
    // Set before anything is loaded, so that it covers the skeleton as well as the input.
    SkelLoader::SetLoadingMode(options.mode);
    const Kind in = KindOf(options.file), out = KindOf(options.out);
    if (in == Kind::Unknown)
        return Fail(options.file, "unknown skeletal file kind");
    // Only the form may change, not the kind: "a.kmf" to "a.xmf" passes, "a.kmf" to "a.xsf" does
    // not. Both checks come before any file is opened.
    if (out != in)
        return Fail(options.out, "output must be of the same kind as the input");
    SkelCoreSkeleton* skeleton = nullptr;
    if (!LoadSkeletonOption(options, skeleton))
        return 1;
    // Owned outside the switch because an animation needs the skeleton twice, for loading and
    // again for saving. It is loaded for the other kinds too, so a bad --skeleton file fails those
    // conversions as well.
    std::unique_ptr<SkelCoreSkeleton> skeletonOwner(skeleton);
    bool saved = false;
    switch (in) {
    case Kind::Skeleton: {
        std::unique_ptr<SkelCoreSkeleton> object(SkelLoader::LoadCoreSkeleton(options.file));
        if (!object)
            return FailFromLibrary(options.file);
        saved = SkelSaver::SaveCoreSkeleton(options.out, object.get());
        break;
    }
    case Kind::Animation: {
        std::unique_ptr<SkelCoreAnimation> object(SkelLoader::LoadCoreAnimation(options.file, skeleton));
        if (!object)
            return FailFromLibrary(options.file);
        saved = SkelSaver::SaveCoreAnimation(options.out, object.get(), options.flags, skeleton);
        break;
    }
    case Kind::Mesh: {
        std::unique_ptr<SkelCoreMesh> object(SkelLoader::LoadCoreMesh(options.file));
        if (!object)
            return FailFromLibrary(options.file);
        saved = SkelSaver::SaveCoreMesh(options.out, object.get(), options.flags);
        break;
    }
    case Kind::Material: {
        std::unique_ptr<SkelCoreMaterial> object(SkelLoader::LoadCoreMaterial(options.file));
        if (!object)
            return FailFromLibrary(options.file);
        saved = SkelSaver::SaveCoreMaterial(options.out, object.get());
        break;
    }
    // Cannot be reached, as unknown kinds were refused above; it completes the switch.
    case Kind::Unknown:
        break;
    }
    // Load failures have returned already, so a false here comes from the saver and is reported
    // against the output file.
    return saved ? 0 : FailFromLibrary(options.out);
}

int Dump(const Options& options)
{
    SkelLoader::SetLoadingMode(options.mode);
    // The whole text is built first and written once at the end, so a failed load prints nothing
    // to stdout.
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
        // Unlike in Convert, --skeleton is looked at for animations alone; null means none was
        // given.
        SkelCoreSkeleton* skeleton = nullptr;
        if (!LoadSkeletonOption(options, skeleton))
            return 1;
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
        return Fail(options.file, "unknown skeletal file kind (expected ksf, kaf, kmf, krf, xsf, xaf, xmf or xrf)");
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing here brings out write errors still held back by buffering and turns them into exit
    // code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "vossik-tool skel: missing subcommand (dump, convert)\n");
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
    if (args[0] == "convert") {
        // Must precede ParseOptions, which reads it to decide what to accept.
        options.wantsOut = true;
        if (!ParseOptions(args, 1, options, error)) {
            std::fprintf(stderr, "vossik-tool skel convert: %s\n", error.c_str());
            return 1;
        }
        return Convert(options);
    }
    std::fprintf(stderr, "vossik-tool skel: unknown subcommand '%s'\n", args[0].c_str());
    return 1;
}

TOOLCOMMAND g_skelCommand("skel",
                          "dump [--mode N] [--skeleton FILE] FILE | convert [--mode N] [--skeleton FILE] [--flags N] IN OUT",
                          Run);
} // namespace
