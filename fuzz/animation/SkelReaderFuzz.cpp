// libFuzzer target for one skeletal reader, chosen at build time. Seed with the files in
// tests/animation/data (the XML ones: convert them with `vossik-tool skel convert`). Every run
// must end with nothing left alive in the pools. The default -max_len keeps TinyXML's
// recursion shallow.
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/io/SkelLoader.h"

#include <cstdint>
#include <cstdlib>

namespace {
#if defined(SKEL_FUZZ_KIND_kaf) || defined(SKEL_FUZZ_KIND_xaf)
// Three bones, two of them roots, so the root turn of loading mode 1 runs.
SkelCoreSkeleton* ThreeBoneSkeleton()
{
    auto* skeleton = new SkelCoreSkeleton;
    for (int i = 0; i < 3; ++i) {
        auto* bone = new SkelCoreBone(i == 0 ? "root" : "bone");
        bone->SetParentId(i == 2 ? 0 : -1);
        bone->SetCoreSkeleton(skeleton);
        skeleton->AddCoreBone(bone);
    }
    skeleton->GetCoreBone(0)->AddChildId(2);
    skeleton->CalculateState();
    return skeleton;
}
#endif
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#if defined(SKEL_FUZZ_KIND_ksf)
    delete SkelLoader::LoadCoreSkeletonFromBuffer(data, size);
    const long baseline = 0;
#elif defined(SKEL_FUZZ_KIND_kaf)
    static SkelCoreSkeleton* skeleton = ThreeBoneSkeleton();
    static const long baseline = Skel::LiveObjectCount();
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X);
    delete SkelLoader::LoadCoreAnimationFromBuffer(data, size, skeleton);
#elif defined(SKEL_FUZZ_KIND_kmf)
    SkelLoader::SetLoadingMode(LOADING_MODE_INVERT_V | LOADING_MODE_FLIP_WINDING);
    delete SkelLoader::LoadCoreMeshFromBuffer(data, size);
    const long baseline = 0;
#elif defined(SKEL_FUZZ_KIND_krf)
    delete SkelLoader::LoadCoreMaterialFromBuffer(data, size);
    const long baseline = 0;
#elif defined(SKEL_FUZZ_KIND_xsf)
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X);
    delete SkelLoader::LoadXmlCoreSkeletonFromText(data, size);
    const long baseline = 0;
#elif defined(SKEL_FUZZ_KIND_xaf)
    static SkelCoreSkeleton* skeleton = ThreeBoneSkeleton();
    static const long baseline = Skel::LiveObjectCount();
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X);
    delete SkelLoader::LoadXmlCoreAnimationFromText(data, size, skeleton);
#elif defined(SKEL_FUZZ_KIND_xmf)
    SkelLoader::SetLoadingMode(LOADING_MODE_INVERT_V);
    delete SkelLoader::LoadXmlCoreMeshFromText(data, size);
    const long baseline = 0;
#elif defined(SKEL_FUZZ_KIND_xrf)
    delete SkelLoader::LoadXmlCoreMaterialFromText(data, size);
    const long baseline = 0;
#endif
    if (Skel::LiveObjectCount() != baseline)
        std::abort();
    return 0;
}
