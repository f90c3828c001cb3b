#pragma once
// Speech balloons of a picture page. The atlas "cinematics/globes" is 4 x 4 cells of 256 pixels
// (cell = column + 4 * row) holding seven shapes in 2, 2, 4, 2, 2, 2, 2 size variants, a shape's
// variants down one column by growing aspect. A hidden marker control of the page group, named
// "glb" + side ('L'/'l' left, 'R' right) + direction ('D' down, 'U'/'u' up) + shape 1-7, asks for
// a balloon: the best-fitting variant is added to the balloon group at the marker, mirrored by
// side and direction, and each text step of the marker's slot gets a balloon step at 64 + its
// index so that balloon and text fade together. Main thread.
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class GUIGROUP;
class PICTUREPAGEMASTER;

inline constexpr int32_t kBalloonCells = 16;
inline constexpr int32_t kBalloonShapes = 7;
inline constexpr float kBalloonCellPixels = 256.0f;

// The balloon body inside a cell, in atlas pixels.
struct BALLOONBODY {
    float left, top, right, bottom;
};
extern const BALLOONBODY kBalloonBodies[kBalloonCells];

struct BALLOONMARKER {
    VECTOR2 mirror{1.0f, 1.0f}; // -1 on x for a right balloon, on y for an up balloon
    int32_t shape = 0;          // 1-7
};

// False for any name that is not a marker's: shorter than six characters, another character at
// the side or direction place, or a shape outside 1-7.
bool ParseBalloonMarker(const char* name, BALLOONMARKER& out);
// The variant (0-based) of the shape for a text whose width / height is ratio: the first whose
// aspect, averaged with the next one's, is not below it; the last when none is (or for NaN).
int32_t ChooseBalloonVariant(int32_t shape, float ratio);
// The atlas cell of a variant of a shape.
int32_t BalloonCell(int32_t shape, int32_t variant);
int32_t BalloonVariants(int32_t shape);

// Balloons for every marker among the texts group's 32 children, added to the balloons group,
// and the derived steps written into the page.
void AddPageBalloons(PICTUREPAGEMASTER& page, GUIGROUP& texts, GUIGROUP& balloons);

} // namespace vossik
