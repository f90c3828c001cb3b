// The game's kernel: quitting the game goes back to a menu through the loading screen.
#include "game/front/KernelXA.h"

#include "core/kernel/Kernel.h"
#include "game/front/Zider.h"

#include <cstdio>

namespace vossik {

KERNELXA* KERNELXA::Instance() { return dynamic_cast<KERNELXA*>(g_Kernel); }

void KERNELXA::SetMenuName(const char* name) { std::snprintf(m_menuName, sizeof m_menuName, "%s", name ? name : ""); }

void KERNELXA::QuitGame(const char* menuName)
{
    KERNEL::QuitGame(menuName);
    SetMenuName(menuName && menuName[0] ? menuName : "menus/main/main");
    if (ZIDER* gui = ZIDER::Instance()) {
        // The players of the game left give their devices back: joining again on the title
        // binds them anew (a device still held would be refused, and the next game all AI).
        gui->ReleasePlayerControllers();
        gui->StartMainMenuLoad(true);
        gui->ShowLoadingScreen();
    }
}

} // namespace vossik
