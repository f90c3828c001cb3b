#pragma once
// A command manager whose global command object comes from the fixture's factory, over kernel
// base rows of the fixture's choosing, with the fixture's classes registered. Set up in the
// constructor, taken down in the destructor.
#include "core/objects/AttInfo.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RunnerRegistry.h"

#include <initializer_list>

namespace vossik_test {

using namespace vossik;

class CMDWORLD {
public:
    using MAKEKERNEL = KERNELCOMMANDS* (*)();

    CMDWORLD(MAKEKERNEL make, ATTINFO* kernelBaseAttributes,
             std::initializer_list<CALLBACKLIST::Function> registrations)
    {
        savedKernelAttributes = runner::KERNELCOMMANDS.attributes;
        runner::KERNELCOMMANDS.attributes = kernelBaseAttributes;
        PLUGINFACTORYTABLE.KERNELCOMMANDS = make;
        ClassRegistrationCallbacks.Clear();
        manager = new CMDMGR();
        g_CmdMgr = manager;
        for (CALLBACKLIST::Function registration : registrations)
            ClassRegistrationCallbacks.Append(registration);
        g_KernelCommands = PLUGINFACTORYTABLE.KERNELCOMMANDS();
        manager->Init();
    }
    ~CMDWORLD()
    {
        delete manager;
        g_CmdMgr = nullptr;
        delete g_KernelCommands;
        g_KernelCommands = nullptr;
        ClassRegistrationCallbacks.Clear();
        ResetPluginFactoryTable();
        runner::KERNELCOMMANDS.attributes = savedKernelAttributes;
    }
    CMDWORLD(const CMDWORLD&) = delete;
    CMDWORLD& operator=(const CMDWORLD&) = delete;

    CMDMGR* manager = nullptr;

private:
    ATTINFO* savedKernelAttributes = nullptr;
};

} // namespace vossik_test
