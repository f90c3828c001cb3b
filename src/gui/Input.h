#pragma once
#include "core/IInput.h"

namespace vossik {

// The input base: key marks, mouse buttons and the notifications sent to listeners.
class INPUT : public IINPUT {
public:
    void KeyEvent(int kind, int key) override;
    void MouseEvent(int code, int x, int y) override;
    void NotifyKey(int kind, int key) override {}
};

} // namespace vossik
