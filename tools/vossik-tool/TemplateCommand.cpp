// vossik-tool template: loads an entity file into a registry holding every game kind and prints
// one template's attributes.
#include "ToolCommand.h"

#include "Resources/files/EntityFile.h"
#include "Resources/system/Resources.h"
#include "core/objects/AttInfo.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptValue.h"
#include "game/play/GameClasses.h"
#include "game/play/ResourcesXA.h"
#include "game/destructibles/DestructibleMaster.h"
#include "render/dx9/RendererDX9.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace vossik;

namespace {

// Loads an entity file into a temporary resource registry and prints the attributes of one
// template, one line per element, in the form name[index]=value. Dump makes the registry global,
// creates the game's kinds in it, loads the file and looks the template up by its key. It then
// walks the attribute table of the template's type, where StoredLength says how many elements a
// row has and ElementText turns each into text.
constexpr const char* kUsage = "vossik-tool template: usage: template dump FILE TAG:NAME";

// Flushes stdout first, so that the message comes after the output already printed when both go to
// one place.
int Fail(const std::string& line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

// The number of stored elements of a list row; the row's count for classes without lists here.
uint32_t StoredLength(CMDBASE* object, const ATTINFO& row)
{
    // Rows with a count of 0 or 1 are single values and print as element 0.
    if (row.count <= 1)
        return 1;
    // These lists hold fewer or more elements from template to template, so the object is asked
    // for the number instead of the row. The "Drop" test compares four letters and covers every
    // row whose name starts so.
    if (auto* d = dynamic_cast<DESTRUCTIBLEMASTER*>(object)) {
        if (std::strcmp(row.name, "OnActivateVariation") == 0)
            return d->VariationCount();
        if (std::strcmp(row.name, "Interaction") == 0)
            return d->InteractionCount();
        if (std::strncmp(row.name, "Drop", 4) == 0)
            return d->DropEntryCount();
    }
    return uint32_t(row.count);
}

std::string Floats(const float* values, int n)
{
    std::string out;
    char part[32];
    for (int i = 0; i < n; ++i) {
        // Six significant digits with a blank between values: {1, 0.5} gives "1 0.5".
        std::snprintf(part, sizeof part, "%s%.6g", i ? " " : "", double(values[i]));
        out += part;
    }
    return out;
}

std::string ElementText(CMDBASE* object, const ATTINFO& row, int32_t i)
{
    switch (row.type) {
    case ATT_FLOAT: {
        const float v = row.getter.f(object, i);
        return Floats(&v, 1);
    }
    case ATT_V2: {
        const VECTOR2& v = row.getter.v2(object, i);
        const float f[2] = {v.x, v.y};
        return Floats(f, 2);
    }
    case ATT_V3: {
        const VECTOR3& v = row.getter.v3(object, i);
        const float f[3] = {v.x, v.y, v.z};
        return Floats(f, 3);
    }
    case ATT_V4: {
        const VECTOR4& v = row.getter.v4(object, i);
        const float f[4] = {v.x, v.y, v.z, v.w};
        return Floats(f, 4);
    }
    case ATT_SCRIPT: {
        const char* text = row.getter.script(object, i).source.CStr();
        return text ? text : "";
    }
    default: {
        // Other types are fetched by name rather than through a typed getter. The buffer starts
        // zeroed, so it reads as an empty string if nothing is written.
        char text[512] = {};
        object->GetShortStringAttribute(text, row.name, i);
        return text;
    }
    }
}

int Dump(const std::string& file, const std::string& key)
{
    const size_t colon = key.find(':');
    if (colon == std::string::npos || colon == 0)
        return Fail("vossik-tool template dump: expected TAG:NAME, got " + key);
    // The reader gets the path without its extension: "boxes.qxr" becomes "boxes". A name of four
    // characters or fewer is left as it is.
    std::string path = file;
    for (const char* ext : {".qxr", ".qbr"})
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ext) == 0)
            path.resize(path.size() - 4);

    // Silences the engine's messages while classes are registered and the file is read; this
    // command reports failure itself.
    ERRORLOG::SetTestHook([](const char*) {});
    LoadRunnersInformation();
    RegisterDirect3D9Runners();
    RegisterGameClasses();
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    IRESOURCES* saved = g_Resources;
    auto registry = std::make_unique<RESOURCES>();
    // Must be set before CreateGameKinds, which takes no registry argument.
    g_Resources = registry.get();
    RESOURCESXA::CreateGameKinds();
    // The file names its objects' classes: any manager reads it.
    RESOURCEMANAGER* reader = registry->FindManager("DESTRUCTIBLE");
    const bool loaded = reader && reader->LoadMasters(path.c_str());
    std::string lookup;
    ERRORLOG::SetTestHook(nullptr);
    RESOURCEMASTER* master = registry->FindMasterByName(key.c_str());
    int code = 0;
    // A file that could not be read is reported first, since the lookup would fail as well and
    // name the wrong cause.
    if (!loaded)
        code = Fail("vossik-tool template dump: cannot read " + file);
    else if (!master)
        code = Fail("RESOURCES::FindMasterByName> no template " + key);
    else
        for (const ATTINFO* row = g_RunnerRegistry.attributeTable[master->GetTypeId()]; row && row->type != ATT_END;
             ++row) {
            const uint32_t n = StoredLength(master, *row);
            for (uint32_t i = 0; i < n; ++i)
                std::printf("%s[%u]=%s\n", row->name, i, ElementText(master, *row, int32_t(i)).c_str());
        }
    // Destroyed while g_Resources still points to it, and only then is the former registry put
    // back. master is invalid from here on.
    registry.reset();
    g_Resources = saved;
    // A failed flush means the dump is incomplete, so it counts as an error.
    if (code == 0 && std::fflush(stdout) != 0)
        return 1;
    return code;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[0] == "dump")
        return Dump(args[1], args[2]);
    return Fail(kUsage);
}

TOOLCOMMAND g_templateCommand("template", kUsage, &Run);

} // namespace
