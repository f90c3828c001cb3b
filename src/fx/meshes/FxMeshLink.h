#pragma once
// What the kinds that draw through mesh templates (ribbons, mesh decals) share: the material a
// template holds from its first copy to its last, and the mesh instance a copy draws with.
// Main thread only.
#include "core/objects/SafeId.h"

namespace vossik {

class BGLOADERMASTER;
class MESHRESOURCE;
class RESOURCEMASTER;

// The material template of the shader manager with that name; the null id when there is none.
SAFEID FindMaterialId(const char* name);

// One use of the material for `owner`, whose own background load (`loader`) then waits for the
// material's: owner marked loading, the material's loader a dependency, the load queued. False
// and nothing done when the id names no material.
bool AcquireFxMaterial(const SAFEID& material, RESOURCEMASTER& owner, BGLOADERMASTER& loader);
// Gives back the use taken above when `acquired` is set and the id still names a material;
// `acquired` is cleared whenever the id resolves.
void ReleaseFxMaterial(const SAFEID& material, bool& acquired);

// A new mesh instance of the mesh template (a template id takes a copy); null when the id does
// not resolve to a mesh (a copy of anything else is released again).
MESHRESOURCE* TakeFxMesh(const SAFEID& meshMaster);
// Makes a mesh instance drawn: active, and known to the registry (registered when it has no id
// yet). An active one is left as it is.
void StartFxMesh(MESHRESOURCE& mesh);
// The mesh instance of the id, or null (by handle: its template may have been unloaded).
MESHRESOURCE* ResolveFxMesh(const SAFEID& mesh);
// Releases the instance when it still lives; the id becomes null in every case.
void ReleaseFxMesh(SAFEID& mesh);

} // namespace vossik
