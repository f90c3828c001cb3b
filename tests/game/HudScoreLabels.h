#pragma once
// The score labels of a game object's HUD without its screen: one label a player slot, each in
// the interface's control table under the handle the HUD's set-up gives the game object, so the
// game writes its score texts into them as into the HUD's. Read back as the text a label draws.
#include "game/play/Verure.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiLabel.h"

#include <string>

namespace vossik_test {

struct HUDSCORELABELS {
    HUDSCORELABELS(vossik::GUI& gui, vossik::VERURE& game)
    {
        for (int i = 0; i < vossik::kPlayers; ++i) {
            labels[i] = new vossik::GUILABEL(&master, vossik::SAFEID(), nullptr, nullptr);
            gui.RegisterControl(labels[i]);
            game.hudScores[i] = labels[i]->id;
        }
    }
    // Closed: the interface deletes them at its next frame or its shutdown. The labels go before
    // the interface does.
    ~HUDSCORELABELS()
    {
        for (vossik::GUILABEL* l : labels)
            l->CloseControl();
    }
    // The slot's label text in ASCII; "" while the game has written none.
    std::string Text(int slot) const
    {
        std::string out;
        for (const char16_t* t = labels[slot]->GetText(); *t; ++t)
            out += char(*t);
        return out;
    }

    vossik::GUILABELMASTER master{"hud_score", nullptr};
    vossik::GUILABEL* labels[vossik::kPlayers] = {};
};

} // namespace vossik_test
