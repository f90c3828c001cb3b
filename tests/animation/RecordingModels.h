/*
 * Lets a test check what a caller asked of a model without any animation being played. Each
 * override turns its arguments into one line of text, appends it to a list and returns a preset
 * answer; it does not call the base class. The copies come about as in the real library: the
 * manager creates a template, and the template's CreateNewCopy creates the recording copy. Plays
 * and material operations go to separate lists, so the order between the two kinds is not kept.
 */
#pragma once
// Test doubles of the animated and boned model copies, for tests of their callers (actor
// commands, shooters, fighters): every call of the play interface is kept as text in animCalls
// ("play(name,loop,speed,time,layer,mask)", numbers with %g) and answers what the test scripted;
// the boned double keeps the material operations in materialCalls ("number(2,red)") the same
// way. Their templates and manager make these copies.
#include "animation/AnimatedModel.h"
#include "animation/BonedModel.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace vossik_test {

// The format must match the arguments, as nothing converts them here. The longest line, from
// AddAnimation, has two texts of 255 characters, five %g numbers, two integers and eight commas,
// about 600 characters, so 768 holds it; vsnprintf would cut off anything longer.
inline std::string RecordedCall(const char* op, const char* format, ...)
{
    char args[768];
    va_list list;
    va_start(list, format);
    std::vsnprintf(args, sizeof args, format, list);
    va_end(list);
    return std::string(op) + "(" + args + ")";
}

// Passing null to %s is undefined, so null is written as an empty text. A record therefore cannot
// tell a null mask from an empty one.
inline const char* RecordedText(const char* s) { return s ? s : ""; }

// The play interface of BASE recorded.
template <class BASE>
class RECORDINGPLAYS : public BASE {
public:
    using BASE::BASE;
    int PlayAnimation(const char* name, bool loop, float speed, float time, int layer, const char* mask) override
    {
        // PlayAnimation("run", true, 1.0f, 0.0f, 2, nullptr) is kept as "play(run,1,1,0,2,)". %g
        // gives six significant digits, so a speed of 1/60 reads 0.0166667, and expected texts
        // must be written that way.
        animCalls.push_back(RecordedCall("play", "%.255s,%d,%g,%g,%d,%.255s", RecordedText(name), int(loop),
                                         double(speed), double(time), layer, RecordedText(mask)));
        return scriptedPlayId;
    }
    int BlendAnimation(const char* name, float blend, bool loop, float speed, float time, int layer,
                       const char* mask) override
    {
        // The blend comes right after the name, before the loop flag: "blend(run,0.2,1,1,0,0,)".
        animCalls.push_back(RecordedCall("blend", "%.255s,%g,%d,%g,%g,%d,%.255s", RecordedText(name), double(blend),
                                         int(loop), double(speed), double(time), layer, RecordedText(mask)));
        return scriptedPlayId;
    }
    int AddAnimation(const char* name, float blend, bool loop, float speed, float time, int layer, float weight,
                     float fadeOut, const char* mask) override
    {
        // Weight and fade-out stand between the layer and the mask, in the order of the
        // parameters.
        animCalls.push_back(RecordedCall("add", "%.255s,%g,%d,%g,%g,%d,%g,%g,%.255s", RecordedText(name), double(blend),
                                         int(loop), double(speed), double(time), layer, double(weight), double(fadeOut),
                                         RecordedText(mask)));
        return scriptedPlayId;
    }
    void StopAnimation(int layer) override { animCalls.push_back(RecordedCall("stop", "%d", layer)); }
    void SetPaused(bool paused) override { animCalls.push_back(RecordedCall("pause", "%d", int(paused))); }
    bool SetAnimationTime(const char* name, float time) override
    {
        animCalls.push_back(RecordedCall("time", "%.255s,%g", RecordedText(name), double(time)));
        return scriptedSetTime;
    }
    float GetAnimationDuration(const char* name) override
    {
        animCalls.push_back(RecordedCall("length", "%.255s", RecordedText(name)));
        return scriptedLength;
    }
    bool SetPlayWeight(int playId, float weight, float delay) override
    {
        animCalls.push_back(RecordedCall("weight", "%d,%g,%g", playId, double(weight), double(delay)));
        // This answer and StopPlay's are fixed at false; unlike the play id, they cannot be
        // scripted.
        return false;
    }
    bool StopPlay(int playId, float delay) override
    {
        animCalls.push_back(RecordedCall("stopplay", "%d,%g", playId, double(delay)));
        return false;
    }

    std::vector<std::string> animCalls; // oldest first
    // One value serves every play, so a test that needs different ids has to change it between
    // calls.
    int scriptedPlayId = -1;            // answer of play, blend and add
    bool scriptedSetTime = false;
    float scriptedLength = 0.0f;
};

using RECORDINGANIMATEDMODEL = RECORDINGPLAYS<vossik::ANIMATEDMODELRESOURCE>;

// The boned copy's plays and material operations recorded.
class RECORDINGBONEDMODEL : public RECORDINGPLAYS<vossik::BONEDMODELRESOURCE> {
public:
    using RECORDINGPLAYS<vossik::BONEDMODELRESOURCE>::RECORDINGPLAYS;
    bool ChangeMaterialByNumber(int32_t number, const char* material) override
    {
        materialCalls.push_back(RecordedCall("number", "%d,%.255s", int(number), RecordedText(material)));
        return scriptedMaterialAnswer;
    }
    bool ChangeMaterialByName(const char* oldName, const char* material) override
    {
        materialCalls.push_back(RecordedCall("name", "%.255s,%.255s", RecordedText(oldName), RecordedText(material)));
        return scriptedMaterialAnswer;
    }
    bool ChangeAllMaterials(const char* material) override
    {
        materialCalls.push_back(RecordedCall("all", "%.255s", RecordedText(material)));
        return scriptedMaterialAnswer;
    }
    // With no arguments to format, the text is written out directly in the same shape as the
    // others.
    void ResetMaterials() override { materialCalls.push_back("reset()"); }
    bool SetMaterialEnabled(const char* material, bool enabled) override
    {
        materialCalls.push_back(RecordedCall("enable", "%.255s,%d", RecordedText(material), int(enabled)));
        return scriptedMaterialAnswer;
    }
    void UseShaderVariation(int32_t variation) override
    {
        materialCalls.push_back(RecordedCall("variation", "%d", int(variation)));
    }

    std::vector<std::string> materialCalls; // oldest first
    // Shared by the four material operations that return a bool, so by default they all report
    // failure.
    bool scriptedMaterialAnswer = false;
};

class RECORDINGANIMATEDMASTER : public vossik::ANIMATEDMODELMASTER {
public:
    using vossik::ANIMATEDMODELMASTER::ANIMATEDMODELMASTER;
    // The copy is built with this template as its master, and the caller receives it as a raw
    // pointer.
    vossik::RESOURCE* CreateNewCopy() override { return new RECORDINGANIMATEDMODEL(this); }
};

class RECORDINGBONEDMASTER : public vossik::BONEDMODELMASTER {
public:
    using vossik::BONEDMODELMASTER::BONEDMODELMASTER;
    vossik::RESOURCE* CreateNewCopy() override { return new RECORDINGBONEDMODEL(this); }
};

// The boned model manager ("BNMD") over recording templates.
class RECORDINGBONEDMANAGER : public vossik::BONEDMODELMANAGER {
public:
    // Passing this on ties the template to the manager, and copies made from that template are
    // RECORDINGBONEDMODEL objects, so code that asks the manager for a model gets a recording one
    // unawares.
    vossik::RESOURCEMASTER* CreateMaster(const char* name) override { return new RECORDINGBONEDMASTER(name, this); }
};

} // namespace vossik_test
