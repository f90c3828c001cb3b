#pragma once
// The snare ribbon ("FSNR"): a 129-point ribbon wound around a snared character through ten
// points revolving on its unit snare sphere, with two layers of lateral noise. Its owner actor
// (followed through tag attachments) must be a character, whose snare matrix maps the sphere.
// Which resources carry one is data. Main thread, in the resource step.
#include "Resources/system/ResourceManager.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "game/weapons/FusionRibbon.h"
#include "game/weapons/LateralNoise.h"
#include "game/weapons/RibbonPath.h"

#include <cstdint>

namespace vossik {

class FUSIONSNAREMASTER : public FUSIONRIBBONMASTER {
public:
    static constexpr const char* kTag = "FSNR";

    FUSIONSNAREMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~FUSIONSNAREMASTER() override;
    VSK_RUNNER_TYPE(s_runner)

    // The curve part, then the ribbon's keys. False for another class.
    bool CopyFrom(CMDBASE* other) override;
    // A new FUSIONSNARERESOURCE of this template.
    RESOURCE* CreateNewCopy() override;

    // AttachBone, AttachOffset, AttachAng and SnarePoints are kept for the data; the snare
    // ribbon always winds through ten points and does not read them.

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;
};

class FUSIONSNARERESOURCE : public CURVERESOURCE {
public:
    static constexpr int32_t kWrapPoints = 10;

    explicit FUSIONSNARERESOURCE(FUSIONSNAREMASTER* master);

    // 129 points, the mesh, the template's texture again, both noise generators drawn.
    void OnActivate() override;
    // Winds the ribbon around the owner's snare sphere. An owner that is not a
    // character is reported once per activation and the ribbon keeps its last shape.
    void Step() override;
    void ChoosePointCount() override { SetPointCount(kMaxPoints); }

    FUSIONSNAREMASTER* Snare() const { return m_snare; }

    RIBBONPATH path; // 19 segments through the ring
    SNAREPOINT snarePoints[kWrapPoints];
    LATERALNOISE noise[FUSIONSNAREMASTER::kNoiseLayers];

private:
    FUSIONSNAREMASTER* m_snare;
    bool m_ownerReported = false;
};

// The snare kind: no template steps.
class FUSIONSNAREMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return FUSIONSNAREMASTER::kTag; }
    int32_t GetTypeId() const override;
    bool WantsMasterStep() override { return false; }
    RESOURCEMASTER* CreateMaster(const char* name) override;
};

} // namespace vossik
