#pragma once
// What the families of actors ask of the game's interface at the top (its layers and screen
// layout). The interface implements it; the families reach it only through here. Main thread.
#include <cstdint>

namespace vossik {

class GUICONTROL;
struct GUILAYER;
struct RGB;
struct VECTOR2;

class IGAMEFRONT {
public:
    virtual ~IGAMEFRONT() = default;

    // The layer cinematics show their pages on; null before the interface is set up.
    virtual GUILAYER* CinematicLayer() const = 0;
    // Adds a copy of the referenced group ("GGRP:...") to the cinematic layer; null when it
    // cannot be made.
    virtual GUICONTROL* AddGroupToCinematic(const char* reference) = 0;
    // Each player has a part of the screen (split layout) rather than one shared view.
    virtual bool IsSplitScreen() const = 0;

    // ---- What the characters ask (fighters, shooters and the destructibles' bodies).
    // A full reference ("GGRP:name") added to the HUD; null when it cannot be.
    virtual GUICONTROL* AddToHud(const char* reference, const char* name, int32_t zSort) = 0;
    // The score, rounded, floating over the world point / a popup group at a screen point (0..1).
    virtual void ShowScorePopup(float score, float x, float y, float z, const RGB& colour) = 0;
    virtual void AddScorePopup(const char* reference, const char* text, const RGB& colour, const VECTOR2& screen,
                               const VECTOR2& size, int32_t zSort) = 0;
    // The character (from 1) player 0-3 plays; 0 for none or outside 0-3.
    virtual int32_t GetPlayerCharacter(int32_t player) const = 0;
    // The players on this machine, and whether they share one view of the screen.
    virtual int32_t GetPlayersCount() const = 0;
    virtual bool IsSharedScreen() const = 0;
    virtual bool IsPauseMenuShown() const = 0;
    // The player holding the keyboard and mouse (-1: none), and whether it aims with the mouse.
    virtual int32_t KeyboardOwner() const = 0;
    virtual bool MouseAims() const = 0;
};

// The interface in use when it is this game's; null otherwise.
IGAMEFRONT* GameFront();

} // namespace vossik
