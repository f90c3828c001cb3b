#pragma once
#include "core/objects/CmdInfo.h"
#include "core/interfaces/IPrecache.h"

#include <cstdint>
#include <set>
#include <string>

namespace vossik {

class CMDARGS;
class RESOURCEMASTER;
class SRESULT;

// Full template names ("TAG:name"), in byte order.
using PRECACHESET = std::set<std::string>;

// Sets of templates loaded ahead of use, read from the lists in "data/precache/": templates of a
// set get one copy made early (their data then load in the background), templates outside it
// lose their free copies. The root-namespace object "precache".
class PRECACHE : public IPRECACHE {
public:
    VSK_RUNNER_TYPE(runner::PRECACHE)

    // Script commands.
    virtual void RemoveAllButFile(SRESULT& result, const CMDARGS& args);
    virtual void LoadPrecacheFile(SRESULT& result, const CMDARGS& args);
    // One copy of every template of the kinds that do not keep their copies, then the decal
    // of every shader template.
    virtual void PrecacheAllTemplates();
    virtual void PrecacheAll(SRESULT& result, const CMDARGS& args);
    virtual void Precache(SRESULT& result, const CMDARGS& args);

    // Adds the entries of "data/precache/<name>.txt" (a map's ".qxm" read as ".txt"); a missing
    // list adds nothing.
    static void AddFileToSet(const char* name, PRECACHESET& set);
    // Adds the entries of a list's text (ended by a zero byte).
    // One template per line; empty lines and lines starting with '#' are skipped. "DECL:" lines
    // name decals that may not exist as templates yet.
    static void AddListToSet(const uint8_t* text, PRECACHESET& set);
    // Adds "DECL:<name>" for the decal template of that name, creating it when missing.
    static void AddShaderToSet(const char* decalName, PRECACHESET& set);
    // Precaches the set's templates, except those of kinds keeping their copies and those whose
    // short name begins with '_'.
    static void LoadPrecacheSet(const PRECACHESET& set);
    // Outside the set every free copy goes; inside it the copies are trimmed.
    // Trimmed: one free copy stays when none is in use, else none.
    static void RemoveAllButPrecacheSet(const PRECACHESET& set);
    // Precaches the template of that full name; a shader template stands for its decal.
    // An unknown name is reported.
    static void PrecacheByName(const char* fullName);
    static void PrecacheTemplate(RESOURCEMASTER* master);

    static CMDINFO s_commands[];
    static void InstallClassTables();
};

} // namespace vossik
