#pragma once
// The fighter world for the control's tests: a control world with a camera at a chosen heading,
// a pause flag, a capture rule, a view test and a room player; a shooter world with a chosen
// camera mode; a level that has waited out its start; and a fighter in player slot 0 that
// records the calls it makes into the weapons', focus' and trap's operations.
#include "FighterWorld.h"

#include "ai/NavAgent.h"
#include "game/characters/FighterControlWorld.h"
#include "game/characters/ShooterWorld.h"
#include "game/level/Level.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vossik_test {

struct CONTROLWORLD : FIGHTERCONTROLWORLD {
    bool CameraFrame(const FIGHTER&, FIGHTERCAMERAFRAME& out) override
    {
        if (!hasCamera)
            return false;
        out.valid = true;
        out.heading = cameraHeading;
        const float r = cameraHeading / 57.29578f;
        out.forward = VECTOR3(std::sin(r), 0.0f, std::cos(r));
        return true;
    }
    bool PauseMenuShown() override { return paused; }
    bool CaptureAllowed() override { return capture; }
    int32_t ClassifyBox(const VECTOR3& min, const VECTOR3& max) override
    {
        ++classified;
        return view ? view(min, max) : -1;
    }
    SHOOTER* FirstPlayerInRoom() override { return roomPlayer; }
    bool KeepInView(const FIGHTER&) override { return false; }

    bool hasCamera = true;
    float cameraHeading = 0.0f;
    bool paused = false;
    bool capture = false;
    std::function<int32_t(const VECTOR3&, const VECTOR3&)> view;
    int32_t classified = 0;
    SHOOTER* roomPlayer = nullptr;
};

struct MODEWORLD : SHOOTERWORLD {
    int32_t CameraMode(const SHOOTER&) override { return mode; }
    int32_t mode = 0;
};

// Records the operations the control calls of the other groups.
struct CONTROLFIGHTER : FIGHTER {
    void AimBeam(float) override { Note("beam"); }
    void ReleaseBeamResource() override { Note("release"); }
    void SelectWeapon(int32_t index) override { Note("select " + std::to_string(index)); }
    void NextWeapon() override { Note("next"); }
    void PrevWeapon() override { Note("prev"); }
    bool FireWeapon(int32_t slot, const VECTOR3&) override
    {
        Note("fire " + std::to_string(slot));
        return true;
    }
    void UseFocus(bool primary) override { Note(primary ? "use" : "use secondary"); }
    void DropCarried(bool) override
    {
        Note("drop");
        carried = SAFEID();
    }
    void ReleaseGrab() override
    {
        Note("ungrab");
        grabTarget = SAFEID();
    }
    void PushGrabbed(float, float) override { Note("push"); }
    bool HasCarriedTrap() const override { return trap; }
    bool TrapCarried() const override { return trap; }
    bool StartMelee(int32_t kind) override
    {
        Note("melee " + std::to_string(kind));
        return melee;
    }
    VECTOR3 StepRootMotion(float) override { return rootMotion; }
    void Note(const std::string& call) { calls.push_back(call); }

    std::vector<std::string> calls;
    bool trap = false;
    bool melee = false; // what StartMelee answers
    VECTOR3 rootMotion;
};

struct CONTROLFIXTURE : FIGHTERWORLD {
    CONTROLFIXTURE()
    {
        SetFighterControlWorld(&world);
        SetShooterWorld(&shooterWorld);
        level = Make<LEVEL>("level");
        f.SetName("hero");
        f.SetFighterTemplate(LITESTRING("hero"));
        f.playerSlot = 0;
        Reset();
        errors.Take();
    }
    ~CONTROLFIXTURE()
    {
        SetShooterWorld(nullptr);
        SetFighterControlWorld(nullptr);
    }
    // Back to a standing, unlocked fighter with no input, after the level's start wait.
    void Reset()
    {
        if (!level)
            level = Make<LEVEL>("level");
        input.held.clear();
        input.pressed.clear();
        world = CONTROLWORLD();
        shooterWorld.mode = 0;
        kernel.gameTime = 5.0f;
        f.inputLocks = 0;
        f.SetFighterActionState(FS_IDLE, false);
        f.moveSpeed = 0.0f;
        f.moveDirection = VECTOR3();
        f.lastUsePress = -1000.0;
        f.carried = f.focus = f.grabTarget = SAFEID();
        f.carrying = false;
        f.trap = false;
        f.weaponPositions[0] = f.weaponPositions[1] = -1;
        f.beamModeCount = 0;
        f.currentWeapon = 0;
        f.calls.clear();
    }
    // A stick axis from a signed value on its two commands.
    void Stick(const char* positive, const char* negative, float value)
    {
        input.held[std::string("0") + positive] = value > 0.0f ? value : 0.0f;
        input.held[std::string("0") + negative] = value < 0.0f ? -value : 0.0f;
    }
    // The recorded calls without the beam resource's release, which every aim without a beam makes.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> out;
        for (const std::string& c : f.calls)
            if (c != "release")
                out.push_back(c);
        return out;
    }

    CONTROLWORLD world;
    MODEWORLD shooterWorld;
    LEVEL* level = nullptr;
    CONTROLFIGHTER f;
};

} // namespace vossik_test
