#pragma once
// Materials over a registry with texture and render-target kinds, the Direct3D 9 renderer on the
// recording back end (shader version 2 unless a test changes it) and a program kind holding
// "composite/vs".
#include "TextureTemplateFixture.h"

#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "render/dx9/ShaderDX9Master.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace dx9test {

class MATERIALTEST : public TEXTURETEMPLATETEST {
protected:
    void SetUp() override
    {
        TEXTURETEMPLATETEST::SetUp();
        if (FindRunnerByTypeName(SHADERDX9MASTER::s_runner.typeName) < 0)
            RegisterRunner(SHADERDX9MASTER::s_runner);
        materials = new SHADERDX9MANAGER();
        world->registry->AddManager(materials, "SHADER", 0x14);
        programs = world->Add("APISHADER", "APSH", 0x10, false);
        programs->CreateAndAddMaster("composite/vs");
        g_Kernel = &kernel;
        errors.Take();
    }
    void TearDown() override
    {
        g_Kernel = nullptr;
        TEXTURETEMPLATETEST::TearDown();
    }
    SHADERDX9MASTER* Material(const char* name)
    {
        return static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster(name));
    }
    // A texture template of kind Color (built on the loader threads) of that size.
    TEXTUREMASTER* ColorTexture(const char* name, int32_t w = 8, int32_t h = 8)
    {
        TEXTUREMASTER* t = Texture(name, TEXTUREMASTER::TYPE_COLOR);
        t->SetColorWidth(w);
        t->SetColorHeight(h);
        return t;
    }
    // An element as text; enumerations as their name.
    static std::string Text(CMDBASE* object, const char* name, int32_t index = 0)
    {
        char text[512] = {};
        object->GetShortStringAttribute(text, name, index);
        const ATTINFO* row = object->FindAttribute(name, -1);
        if (row && row->type == ATT_ENUM)
            return GetEnumName(row->enumNames, std::atoi(text));
        return text;
    }
    // Every element of every attribute of the object's class chain but its name, one line each.
    static std::string Dump(CMDBASE* object)
    {
        std::string out;
        for (int32_t c = object->GetTypeId(); c >= 0; c = RunnerParentId(c))
            for (const ATTINFO* row = g_RunnerRegistry.attributeTable[c]; row && row->type != ATT_END; ++row)
                for (int32_t i = 0; i < row->count && std::string(row->name) != "Name"; ++i)
                    out += std::string(row->name) + "[" + std::to_string(i) + "]=" + Text(object, row->name, i) + "\n";
        return out;
    }

    KERNEL kernel;
    SHADERDX9MANAGER* materials = nullptr; // owned by the registry
    RESOURCEMANAGER* programs = nullptr;   // owned by the registry
};

} // namespace dx9test
