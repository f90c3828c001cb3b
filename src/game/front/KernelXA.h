#pragma once
// The game's kernel: a quit sends the game back to the main menu.
#include "core/kernel/Kernel.h"

namespace vossik {

class KERNELXA : public KERNEL {
public:
    static constexpr int kMenuNameSize = 512;
    // The kernel as this class; null when another one (or none) runs.
    static KERNELXA* Instance();

    // The engine's quit, the players' devices released, then the main-menu load that ends on the
    // named menu ("menus/main/main" when none is given) behind the loading screen.
    void QuitGame(const char* menuName) override;
    void SetMenuName(const char* name);
    const char* MenuName() const { return m_menuName; }

private:
    char m_menuName[kMenuNameSize] = {};
};

} // namespace vossik
