#pragma once

struct rcCompactHeightfield;

namespace vossik {

// Recast's chamfer erosion of the walkable area by radius r, then a second pass that grows the
// blocked area by the same radius over every span, eroded ones included, so that agents keep
// clear of blocking obstacles. False only when the distance buffer cannot be had (reported).
bool ErodeWalkableArea(int radius, rcCompactHeightfield& chf);

} // namespace vossik
