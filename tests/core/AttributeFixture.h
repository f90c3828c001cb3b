/*
 * Lets a test write through the attribute code and then look at plain public fields, or set the
 * fields and read them back through it. The setters store what they are given, and a few counters
 * note which calls arrived. Objects are joined by raw pointers: a holder lists what it holds, and
 * each held HOLDER points back up. RegisterFixtureClasses has to run before the type ids or Row
 * are used.
 */
#pragma once
// A scriptable class with one attribute row per type code (0-15 and 18) and a 5-element row,
// and a holder object that finds the objects it holds by name.
#include "core/objects/CmdBase.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

extern RUNNERCLASS g_fixtureRunner;
extern RUNNERCLASS g_holderRunner;

class HOLDER : public CMDBASE {
public:
    int32_t GetTypeId() const override { return g_holderRunner.id; }
    CMDBASE* GetMyContext() override { return holder; }
    CMDBASE* FindObjectInMyContext(const char* n) override
    {
        // Ignores case and searches this holder's own list only, not nested ones. Of two equal
        // names the one held first wins.
        for (CMDBASE* o : held)
            if (strcasecmp(o->GetName(), n) == 0)
                return o;
        return nullptr;
    }
    void Hold(CMDBASE* o);
    CMDBASE* holder = nullptr;
    std::vector<CMDBASE*> held;
};

class FIXTURE : public HOLDER {
public:
    int32_t GetTypeId() const override { return g_fixtureRunner.id; }
    bool CopyFrom(CMDBASE* source) override
    {
        // The cast is unchecked, so source must be a FIXTURE. Only number and pos are carried
        // over; the other attributes keep their values.
        const FIXTURE* f = static_cast<const FIXTURE*>(source);
        number = f->number;
        pos = f->pos;
        ++copies;
        return true;
    }
    void OnCreate() override
    {
        ++onCreateCalls;
        CMDBASE::OnCreate();
    }

    int32_t GetNumber() const { return number; }
    void SetNumber(int32_t v) { number = v; }
    int32_t GetSwitch() const { return onOff; }
    void SetSwitch(int32_t v) { onOff = v; }
    bool GetFlag() const { return flag; }
    void SetFlag(bool v) { flag = v; }
    float GetSpeed() const { return speed; }
    void SetSpeed(float v) { speed = v; }
    const LITESTRINGW& GetTitle() const { return title; }
    void SetTitle(const LITESTRINGW& v) { title = v; }
    const char16_t* GetWideBuf() const { return wideBuf; }
    void SetWideBuf(const char16_t* v)
    {
        // Taken before the text is cut, so it shows the length that was passed in.
        lastSetLength = std::char_traits<char16_t>::length(v);
        std::u16string s(v);
        // Cuts or pads with zeros to 511 units; with the terminator from c_str() that is exactly
        // the 512 copied, so no old text remains.
        s.resize(511);
        std::memcpy(wideBuf, s.c_str(), sizeof wideBuf);
    }
    const LITESTRING& GetLabel() const { return label; }
    void SetLabel(const LITESTRING& v) { label = v; }
    const char* GetBuf() const { return buf; }
    void SetBuf(const char* v)
    {
        lastSetLength = std::strlen(v);
        // Keeps at most 511 characters and a terminator: for 600 characters lastSetLength is 600
        // while buf holds 511.
        std::snprintf(buf, sizeof buf, "%s", v);
    }
    const VECTOR2& GetSize() const { return size; }
    void SetSize(const VECTOR2& v) { size = v; }
    const VECTOR3& GetPos() const { return pos; }
    void SetPos(const VECTOR3& v) { pos = v; }
    const VECTOR4& GetPlane() const { return plane; }
    void SetPlane(const VECTOR4& v) { plane = v; }
    const QUATERNION& GetAng() const { return ang; }
    void SetAng(const QUATERNION& v) { ang = v; }
    RGB GetColor() const { return color; }
    void SetColor(RGB v) { color = v; }
    const TEXTUREVALUE& GetSkin() const { return skin; }
    void SetSkin(const TEXTUREVALUE& v) { skin.name = v.name, skin.frame = v.frame; }
    const SCRIPTVALUE& GetOnHit() const { return onHit; }
    void SetOnHit(const SCRIPTVALUE& v) { onHit.Assign(v); }
    CMDBASE* GetChild() const { return child; }
    void SetChild(CMDBASE* v) { child = v; }
    // Hands the child over and forgets it, so a second call returns null.
    CMDBASE* DetachChild()
    {
        CMDBASE* c = child;
        child = nullptr;
        return c;
    }
    // The index is not checked here; it has to be 0 to 4.
    int32_t GetSlot(int32_t i) const { return slots[i]; }
    void SetSlot(int32_t i, int32_t v) { slots[i] = v; }

    static ATTINFO s_attributes[];

    int32_t number = 0;
    int32_t onOff = 0;
    bool flag = false;
    float speed = 0;
    LITESTRINGW title;
    char16_t wideBuf[512] = {};
    LITESTRING label;
    char buf[512] = {};
    VECTOR2 size;
    VECTOR3 pos;
    VECTOR4 plane;
    QUATERNION ang;
    RGB color;
    TEXTUREVALUE skin;
    SCRIPTVALUE onHit;
    CMDBASE* child = nullptr;
    int32_t slots[5] = {};
    size_t lastSetLength = 0;
    int onCreateCalls = 0;
    int copies = 0;
};

// Registers the engine classes, then HOLDER and FIXTURE (both children of CMDBASE).
void RegisterFixtureClasses();
// The row of an attribute of FIXTURE by name.
const ATTINFO& Row(const char* name);

} // namespace vossik_test
