#pragma once
// What a spirit's blinking asks of its aura material: the aura's length, saved and toggled. The
// game's aura material implements it; the spirits reach it only through here.
namespace vossik {

class IAURAMATERIAL {
public:
    virtual ~IAURAMATERIAL() = default;
    virtual float GetAuraLen() const = 0;
    virtual void SetAuraLen(float length) = 0;
};

} // namespace vossik
