/*
 * Turns raw key and mouse events into per-key marks, a button mask and numbered notifications.
 * KeyEvent notifies only when a key's state changes, while MouseEvent stores the new position
 * first and then notifies with both the new and the previous one.
 */
#include "gui/Input.h"

namespace vossik {

void INPUT::KeyEvent(int kind, int key)
{
    // Only the array index is clamped: key 300 shares slot 254, yet its notification still carries
    // 300.
    const int k = key < 0 ? 0 : key > 254 ? 254 : key;
    if (kind == 1) {
        if (!keyDown[k]) {
            keyDown[k] = true;
            pressed[k] = true;
            released[k] = false;
            NotifyKey(0, key);
        } else {
            // A repeat of a held key ends its pressed mark without a notification.
            pressed[k] = false;
            released[k] = false;
        }
    } else if (kind == 2 && keyDown[k]) {
        keyDown[k] = false;
        pressed[k] = false;
        released[k] = true;
        NotifyKey(1, key);
    }
}

void INPUT::MouseEvent(int code, int x, int y)
{
    const MOUSEPOSITION previous = mouse;
    const MOUSEPOSITION position = Normalise(x, y);
    mouse = position;
    int note = -1;
    switch (code) {
    case 2: note = 0; break;
    case 5: note = 3; break;
    case 6: buttonMask |= BUTTON_LEFT; note = 1; break;
    case 7: buttonMask &= ~BUTTON_LEFT; note = 2; break;
    case 8: note = 8; break;
    case 9: buttonMask |= BUTTON_RIGHT; note = 6; break;
    case 10: buttonMask &= ~BUTTON_RIGHT; note = 7; break;
    case 11: note = 13; break;
    case 12: buttonMask |= BUTTON_MIDDLE; middleHeld = true; note = 11; break;
    case 13: buttonMask &= ~BUTTON_MIDDLE; middleHeld = false; note = 12; break;
    default: break;
    }
    if (note >= 0)
        NotifyMouse(note, buttonMask, position, previous);
}

} // namespace vossik
