// The snare calls of a character that cannot be snared; the spirits override them.
#include "game/characters/Shooter.h"

namespace vossik {

void SHOOTER::AddSnare() {}

void SHOOTER::RemoveSnare() {}

int32_t SHOOTER::GetSnareCount() const { return 0; }

bool SHOOTER::CanBeSnared() const { return false; }

void SHOOTER::GetSnareMatrix(MATRIX4& out) const {}

} // namespace vossik
