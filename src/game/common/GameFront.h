#pragma once
// What the families of actors ask of the game's interface at the top (its layers and screen
// layout). The interface implements it; the families reach it only through here. Main thread.
namespace vossik {

class GUICONTROL;
struct GUILAYER;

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
};

// The interface in use when it is this game's; null otherwise.
IGAMEFRONT* GameFront();

} // namespace vossik
