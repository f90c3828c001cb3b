#pragma once

namespace vossik {

class CMDBASE;
class RESOURCE;

// Installs the attribute and command tables of the model kinds, the factory of the skinned-model
// resource kind, and its motion-controller builder and animation-callback switches behind the
// registry's script commands.
void InstallAnimationKinds();

// The registry's builder of the named motion controllers: "MCRope" and "MCBasicPhysic" over a
// model copy with bone queries; null for any other name or model.
CMDBASE* BuildMotionController(const char* kind, RESOURCE* model);

} // namespace vossik
