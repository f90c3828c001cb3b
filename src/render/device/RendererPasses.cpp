// The renderer's pass list: made by the rendering script through the commands below (or one
// pass "main"), looked up by name for scripts and by handle for ids of types 9 and 10.
#include "render/device/Renderer.h"

#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"

#include <strings.h>

#include <cstring>

namespace vossik {

// A game may install its own pass maker (a pass class with more attributes).
RENDERPASS* (*RENDERER::s_makePass)() = nullptr;

// A new pass by the installed maker, named.
RENDERPASS* RENDERER::MakePass(const char* name)
{
    RENDERPASS* pass = s_makePass ? s_makePass() : new RENDERPASS();
    if (!pass) {
        ERRORLOG::LogError("Creation of pass:%s failed", name ? name : "");
        return nullptr;
    }
    pass->SetName(name ? name : "");
    return pass;
}

bool RENDERER::CreateRenderPass(const char* name)
{
    RENDERPASS* pass = MakePass(name);
    if (!pass)
        return false;
    m_passes.emplace_back(pass);
    return true;
}

// Puts a new pass at the head of the list.
bool RENDERER::CreateRenderPassAtStart(const char* name)
{
    RENDERPASS* pass = MakePass(name);
    if (!pass)
        return false;
    m_passes.emplace(m_passes.begin(), pass);
    return true;
}

bool RENDERER::CreateRenderPassAfterPass(const char* name, const char* after)
{
    for (auto it = m_passes.begin(); it != m_passes.end(); ++it) {
        if (std::strcmp((*it)->GetName(), after ? after : "") != 0)
            continue;
        if (RENDERPASS* pass = MakePass(name))
            m_passes.emplace(it + 1, pass);
        break;
    }
    return true;
}

// Deleting the pass being drawn clears the current pass first.
bool RENDERER::DeleteRenderPass(const char* name)
{
    for (auto it = m_passes.begin(); it != m_passes.end(); ++it)
        if (std::strcmp((*it)->GetName(), name ? name : "") == 0) {
            if (m_currentPass == it->get())
                m_currentPass = nullptr;
            m_passes.erase(it);
            break;
        }
    return true;
}

bool RENDERER::ResetRenderPasses()
{
    m_currentPass = nullptr;
    m_passes.clear();
    return true;
}

void RENDERER::SetupPasses()
{
    if (g_Resources && g_Resources->HasScriptTemplate("renderer/default")) {
        SetRenderingScript("renderer/default");
        return;
    }
    ResetRenderPasses();
    if (CreateRenderPass("main")) {
        m_passes.back()->SetRenderFlag(1);
        m_passes.back()->target = RENDERPASS::TARGET_BACKBUFFER;
    }
}

void RENDERER::SetRenderingScript(const char* v)
{
    m_renderingScript = v ? v : "";
    ResetRenderPasses();
    if (g_CmdMgr && !m_renderingScript.empty())
        g_CmdMgr->RunScriptMasterByName(m_renderingScript.c_str(), id);
}

// Rebuilds the pass list from the current script.
bool RENDERER::RunRenderingScript()
{
    ResetRenderPasses();
    if (g_CmdMgr && !m_renderingScript.empty())
        g_CmdMgr->RunScriptMasterByName(m_renderingScript.c_str(), id);
    return true;
}

RENDERPASS* RENDERER::FindPass(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& pass : m_passes)
        if (std::strcmp(pass->GetName(), name) == 0)
            return pass.get();
    return nullptr;
}

// Scripts reach passes by name from the renderer.
CMDBASE* RENDERER::FindObjectInMyContext(const char* name) { return FindPass(name); }

// The pass with the given id, or null.
CMDBASE* RENDERER::GetPassById(const SAFEID& handle)
{
    for (const auto& pass : m_passes)
        if (pass->id == handle)
            return pass.get();
    return nullptr;
}

// The callback with the given id among the passes, or null.
CMDBASE* RENDERER::GetPassCallbackById(const SAFEID& handle)
{
    for (const auto& pass : m_passes)
        if (pass->callback && pass->callback->id == handle)
            return pass->callback;
    return nullptr;
}

RENDERPASSCALLBACK* RENDERER::CreateCallback(const char* name, RENDERPASS* pass)
{
    if (!name || strcasecmp(name, "renderscreen") != 0)
        return nullptr;
    auto* callback = new RCBRENDERSCREEN();
    callback->pass = pass;
    return callback;
}

RGB RENDERER::GetClearColor() const
{
    if (!m_currentPass || m_currentPass->useAppBackgroundColor)
        return appBackgroundColor;
    return m_currentPass->backgroundColor;
}

void RENDERER::AddMrtOutputsToKey(SHADERKEY& key) const
{
    if (!m_currentPass)
        return;
    for (int32_t target = 1; target < m_currentPass->mrtTargets && target < RENDERPASS::kMrtTargets; ++target)
        if (const int32_t method = m_currentPass->mrtOutputIds[target])
            key.SetMrtOutputMethod(target - 1, uint32_t(method - 1)); // pass target 1 is the key's first field
}

void RENDERER::CmdCreateRenderPass(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(CreateRenderPass(args.ArgText(1)));
}

void RENDERER::CmdCreateRenderPassAtStart(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(CreateRenderPassAtStart(args.ArgText(1)));
}

void RENDERER::CmdCreateRenderPassAfterPass(SRESULT& result, const CMDARGS& args)
{
    // ArgText of a typed value shares one buffer: the first name is copied before the second.
    const std::string name = args.ArgText(1);
    result.SetBool(CreateRenderPassAfterPass(name.c_str(), args.ArgText(2)));
}

void RENDERER::CmdDeleteRenderPass(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(DeleteRenderPass(args.ArgText(1)));
}

void RENDERER::CmdResetRenderPasses(SRESULT& result, const CMDARGS&) { result.SetBool(ResetRenderPasses()); }
void RENDERER::CmdRunRenderingScript(SRESULT& result, const CMDARGS&) { result.SetBool(RunRenderingScript()); }

} // namespace vossik
