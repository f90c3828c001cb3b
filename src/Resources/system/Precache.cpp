// Sets of templates loaded ahead of use, read from the lists in "data/precache/": templates of a
// set get one copy made early (their data then load in the background), templates outside it lose
// their free copies.
#include "Resources/system/Precache.h"

#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace vossik {

namespace {
constexpr int kLineSize = 1024;
constexpr int kNameSize = 512;

// The resource manager of a kind by its type name, or null.
RESOURCEMANAGER* Kind(const char* typeName)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager(typeName) : nullptr;
}

// Kinds that keep their copies for ever are never precached nor trimmed.
bool KeepsCopies(const RESOURCEMASTER* master)
{
    return master->manager && (master->manager->KindFlags() & kKindKeepsCopies);
}

// "TYPE:name", the form the lists and the set use.
std::string FullName(const RESOURCEMASTER* master)
{
    char full[kNameSize];
    std::snprintf(full, sizeof full, "%s:%s", master->manager ? master->manager->GetTypeCode() : "",
                  master->ShortName());
    return full;
}
} // namespace

// Script commands: load a list's set, precache everything, precache one template, and free all
// copies of templates outside a list.
CMDINFO PRECACHE::s_commands[] = {
    VSK_CMD(PRECACHE, LoadPrecacheFile, 1, 1),
    VSK_CMD(PRECACHE, PrecacheAll, 0, 0),
    VSK_CMD(PRECACHE, Precache, 1, 1),
    VSK_CMD(PRECACHE, RemoveAllButFile, 1, 1),
    CMDINFO{},
};

void PRECACHE::InstallClassTables()
{
    runner::PRECACHE.commands = s_commands;
}

void PRECACHE::AddFileToSet(const char* name, PRECACHESET& set)
{
    char path[kNameSize];
    std::snprintf(path, sizeof path, "data/precache/%s", name ? name : "");
    if (char* map = std::strstr(path, ".qxm"))
        std::memcpy(map, ".txt", 4);
    if (!std::strstr(path, ".txt") && std::strlen(path) + 4 < sizeof path)
        std::strcat(path, ".txt");
    if (!DataFileExists(path))
        return;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path)) {
        ERRORLOG::LogError(" Could not find precache list '%s'", name ? name : "");
        return;
    }
    if (const uint8_t* text = loader->GetFileInBuffer())
        AddListToSet(text, set);
}

void PRECACHE::AddListToSet(const uint8_t* text, PRECACHESET& set)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* decals = Kind("DECAL");
    char line[kLineSize];
    for (const uint8_t* pos = text; pos;) {
        bool lastEmpty = false;
        pos = ScanLine(pos, line, sizeof line, lastEmpty);
        if (!line[0] || line[0] == '#')
            continue;
        RESOURCEMASTER* master = registry ? registry->FindMasterByName(line) : nullptr;
        if (master && decals && master->manager == decals)
            AddShaderToSet(master->ShortName(), set);
        else if (master)
            set.insert(FullName(master));
        else if (std::strstr(line, "DECL:"))
            AddShaderToSet(std::strlen(line) >= 5 ? line + 5 : "", set);
    }
}

void PRECACHE::AddShaderToSet(const char* decalName, PRECACHESET& set)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* decals = Kind("DECAL");
    // A name whose full form would not fit is refused whole: made on demand it would be stored
    // cut, and the set would then hold a name no template answers to.
    const size_t nameLength = decalName ? std::strlen(decalName) : 0;
    if (std::strlen("DECL:") + nameLength > size_t(kNameSize - 1)) {
        ERRORLOG::LogError("%s> %s> name of %d characters is too long, at most %d (remove it from the precache list)",
                           "PRECACHE::AddShaderToSet", "DECL", int(nameLength), kNameSize - 1 - int(std::strlen("DECL:")));
        return;
    }
    RESOURCEMASTER* decal = decals && registry ? registry->GetMasterById(decals->GetMasterId(decalName)) : nullptr;
    if (!decal) {
        ERRORLOG::LogError("%s> %s> master '%s' not found (remove it from the precache list)!!!!",
                           "PRECACHE::AddShaderToSet", "DECL", decalName ? decalName : "");
        return;
    }
    set.insert(std::string("DECL:") + decal->ShortName());
}

void PRECACHE::LoadPrecacheSet(const PRECACHESET& set)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return;
    for (const std::string& name : set) {
        RESOURCEMASTER* master = registry->FindMasterByName(name.c_str());
        if (master && !KeepsCopies(master) && master->ShortName()[0] != '_')
            PrecacheTemplate(master);
    }
}

void PRECACHE::RemoveAllButPrecacheSet(const PRECACHESET& set)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return;
    for (int i = registry->ManagerCount() - 1; i >= 0; --i) {
        RESOURCEMANAGER* manager = registry->GetManager(i);
        for (RESOURCEMASTER* m = manager ? manager->firstMaster : nullptr; m; m = m->nextMaster) {
            if (m->copiesCreated < 1)
                continue;
            if (!set.count(FullName(m)))
                m->DestroyCopies(false);
            else if (m->copiesCreated > 1)
                m->TrimCopies();
        }
    }
}

// A shader template is precached through the decal of the same name; any other directly.
void PRECACHE::PrecacheTemplate(RESOURCEMASTER* master)
{
    if (!master)
        return;
    RESOURCEMANAGER* shaders = Kind("SHADER");
    if (shaders && master->manager == shaders) {
        RESOURCEMANAGER* decals = Kind("DECAL");
        RESOURCES* registry = RESOURCES::Instance();
        if (RESOURCEMASTER* decal = decals ? registry->GetMasterById(decals->GetMasterId(master->ShortName())) : nullptr)
            decal->Precache();
        return;
    }
    master->Precache();
}

void PRECACHE::PrecacheByName(const char* fullName)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMASTER* master = registry && fullName ? registry->FindMasterByName(fullName) : nullptr;
    if (!master) {
        ERRORLOG::LogError("%s> cannot precache unexisting master %s", "PRECACHE::Precache", fullName ? fullName : "");
        return;
    }
    PrecacheTemplate(master);
}

void PRECACHE::PrecacheAllTemplates()
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return;
    for (int i = 0; i < registry->ManagerCount(); ++i) {
        RESOURCEMANAGER* manager = registry->GetManager(i);
        if (!manager || (manager->KindFlags() & kKindKeepsCopies))
            continue;
        for (RESOURCEMASTER* m = manager->firstMaster; m; m = m->nextMaster)
            m->Precache();
    }
    RESOURCEMANAGER* shaders = Kind("SHADER");
    for (RESOURCEMASTER* m = shaders ? shaders->firstMaster : nullptr; m; m = m->nextMaster)
        PrecacheTemplate(m);
}

void PRECACHE::RemoveAllButFile(SRESULT& result, const CMDARGS& args)
{
    PRECACHESET set;
    AddFileToSet(args.ArgText(1), set);
    RemoveAllButPrecacheSet(set);
    result.SetBool(true);
}

void PRECACHE::LoadPrecacheFile(SRESULT& result, const CMDARGS& args)
{
    PRECACHESET set;
    AddFileToSet(args.ArgText(1), set);
    LoadPrecacheSet(set);
    result.SetBool(true);
}

void PRECACHE::PrecacheAll(SRESULT& result, const CMDARGS&)
{
    PrecacheAllTemplates();
    result.SetBool(true);
}

void PRECACHE::Precache(SRESULT& result, const CMDARGS& args)
{
    PrecacheByName(args.ArgText(1));
    result.SetBool(true);
}

} // namespace vossik
