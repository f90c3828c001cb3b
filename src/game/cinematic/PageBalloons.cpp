// The speech balloons of a picture page: markers parsed from the atlas, variants chosen and
// placed in their cells.
#include "game/cinematic/PageBalloons.h"

#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "game/cinematic/PicturePageMaster.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiPicture.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace vossik {

// The drawn body of each atlas cell (left, top, right, bottom in atlas pixels), four cells a row.
const BALLOONBODY kBalloonBodies[kBalloonCells] = {
    {37, 61, 219, 152},   {279, 24, 491, 232},  {575, 78, 706, 181},  {802, 66, 984, 164},
    {37, 352, 219, 394},  {279, 333, 491, 434}, {575, 361, 706, 409}, {801, 356, 985, 397},
    {37, 586, 219, 677},  {279, 616, 491, 663}, {545, 593, 736, 677}, {802, 594, 984, 692},
    {37, 872, 219, 912},  {279, 885, 491, 906}, {541, 876, 723, 916}, {802, 876, 984, 917},
};

namespace {

// Per shape 1-7: its first cell and how many variants (rows down) it has.
constexpr int32_t kShapeFirstCell[kBalloonShapes] = {0, 8, 1, 2, 10, 3, 11};
constexpr int32_t kShapeVariants[kBalloonShapes] = {2, 2, 4, 2, 2, 2, 2};
constexpr int32_t kAtlasColumns = 4;

float Width(int32_t cell) { return kBalloonBodies[cell].right - kBalloonBodies[cell].left; }
float Height(int32_t cell) { return kBalloonBodies[cell].bottom - kBalloonBodies[cell].top; }
float Aspect(int32_t cell) { return Width(cell) / Height(cell); }

// The body centre's offset from the cell centre, in cell units.
VECTOR2 BodyOffset(int32_t cell)
{
    const BALLOONBODY& b = kBalloonBodies[cell];
    const float column = float(cell % kAtlasColumns);
    const float row = float(cell / kAtlasColumns);
    const float half = kBalloonCellPixels / 2.0f;
    return VECTOR2((column * kBalloonCellPixels + half - (b.left + b.right) / 2.0f) / kBalloonCellPixels,
                   (row * kBalloonCellPixels + half - (b.top + b.bottom) / 2.0f) / kBalloonCellPixels);
}

// The picture template of that name, made with the atlas cell and mirror when it does not exist.
GUIPICTUREMASTER* BalloonPicture(RESOURCEMANAGER* pictures, const std::string& name, int32_t cell, const VECTOR2& mirror)
{
    if (!pictures) {
        ERRORLOG::LogError("%s> null picture master", "PICTUREPAGEPLAYER::Play");
        return nullptr;
    }
    // Shared by name: every marker of that name and variant draws the one template.
    if (auto* found = dynamic_cast<GUIPICTUREMASTER*>(pictures->FindMaster(name.c_str())))
        return found;
    auto* made = dynamic_cast<GUIPICTUREMASTER*>(pictures->CreateAndAddMaster(name.c_str()));
    if (!made) {
        ERRORLOG::LogError("%s> could not add new master %s", "PICTUREPAGEPLAYER::Play", name.c_str());
        ERRORLOG::LogError("%s> null picture master", "PICTUREPAGEPLAYER::Play");
        return nullptr;
    }
    TEXTUREVALUE texture;
    texture.name.Assign("cinematics/globes");
    texture.frame = cell;
    made->SetTexture(texture);
    // The size is the mirror: -1 flips the cell on that axis, so the tail points the marker's way.
    made->SetCtrlSize(mirror);
    return made;
}

// Balloon steps 64 + i for the text steps i of the marker's slot.
void DeriveSteps(PICTUREPAGEMASTER& page, int32_t markerSlot, int32_t balloonSlot)
{
    const int32_t authored = int32_t(page.StepCount()) < PICTUREPAGEMASTER::kAuthoredSteps
                                 ? int32_t(page.StepCount())
                                 : PICTUREPAGEMASTER::kAuthoredSteps;
    for (int32_t i = 0; i < authored; ++i) {
        // A copy, not a reference: the setters below may grow the list and move its records.
        const PAGESTEP step = page.StepAt(i);
        if (step.ctrlIdx != markerSlot || (step.flags & PAGESTEP::FLAG_BALLOON))
            continue;
        const int32_t d = PICTUREPAGEMASTER::kAuthoredSteps + i;
        page.SetBehavior(d, PAGE_ASYNC_ANIM);
        page.SetFrame(d, step.frame);
        page.SetStartTime(d, step.startTime);
        page.SetBlendTime(d, step.blendTime);
        page.SetWaitTime(d, step.waitTime);
        page.SetAnimation(d, step.animation);
        page.SetAnimationCtrlIdx(d, balloonSlot);
        page.SetAnimationCtrlBalloon(d, true);
    }
}

} // namespace

bool ParseBalloonMarker(const char* name, BALLOONMARKER& out)
{
    // Read by position: a name shorter than six characters has no shape place.
    if (!name || std::strlen(name) < 6)
        return false;
    BALLOONMARKER m;
    // The marker's name reads "glb", the side the tail points to (L or R), up or down (U or D),
    // then the shape's number.
    const char side = name[3];
    const char direction = name[4];
    if (side == 'R')
        m.mirror.x = -1.0f;
    else if (side != 'L' && side != 'l')
        return false;
    if (direction == 'U' || direction == 'u')
        m.mirror.y = -1.0f;
    else if (direction != 'D')
        return false;
    const long shape = std::strtol(name + 5, nullptr, 10);
    if (shape < 1 || shape > kBalloonShapes)
        return false;
    m.shape = int32_t(shape);
    out = m;
    return true;
}

int32_t BalloonVariants(int32_t shape)
{
    return shape >= 1 && shape <= kBalloonShapes ? kShapeVariants[shape - 1] : 0;
}

int32_t BalloonCell(int32_t shape, int32_t variant)
{
    return kShapeFirstCell[shape - 1] + kAtlasColumns * variant;
}

int32_t ChooseBalloonVariant(int32_t shape, float ratio)
{
    const int32_t n = BalloonVariants(shape);
    // The variant whose aspect is nearest the text's: the first one whose midpoint with the next is
    // not below the ratio.
    for (int32_t v = 0; v + 1 < n; ++v) {
        const float mean = (Aspect(BalloonCell(shape, v)) + Aspect(BalloonCell(shape, v + 1))) / 2.0f;
        if (mean >= ratio)
            return v;
    }
    return n - 1;
}

void AddPageBalloons(PICTUREPAGEMASTER& page, GUIGROUP& texts, GUIGROUP& balloons)
{
    // The picture kind, looked up once for all the markers.
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* pictures = registry ? registry->FindManager("GUIPICTURE") : nullptr;
    // A text control whose name holds "glb" marks a balloon; the other texts are left alone.
    for (int32_t slot = 0; slot < GUIGROUP::kMaxChildren; ++slot) {
        GUICONTROL* marker = texts.ChildOfEntry(slot);
        if (!marker)
            continue;
        const char* name = marker->GetName();
        if (!name || !std::strstr(name, "glb"))
            continue;
        BALLOONMARKER parsed;
        if (!ParseBalloonMarker(name, parsed)) {
            ERRORLOG::LogError("%s> Control %d name for globe values is incorrect", "PICTUREPAGEPLAYER::Play", slot);
            continue;
        }
        const VECTOR2 size = marker->Template() ? marker->Template()->GetCtrlSize() : VECTOR2(1.0f, 1.0f);
        const int32_t variant = ChooseBalloonVariant(parsed.shape, size.x / size.y);
        const int32_t cell = BalloonCell(parsed.shape, variant);
        const std::string pictureName = std::string(name) + std::to_string(variant);
        GUIPICTUREMASTER* picture = BalloonPicture(pictures, pictureName, cell, parsed.mirror);
        if (!picture)
            continue;
        // The whole cell is scaled so that its body covers the text, and moved so the body's centre sits on
        // the marker (mirrored with the balloon). It starts hidden; its derived steps fade it with its text.
        const VECTOR2 balloonSize(kBalloonCellPixels / Width(cell) * size.x, kBalloonCellPixels / Height(cell) * size.y);
        const VECTOR2 offset = BodyOffset(cell);
        const VECTOR2& at = marker->GetRelScreenPos();
        const VECTOR2 position(at.x + offset.x * parsed.mirror.x * balloonSize.x,
                               at.y + offset.y * parsed.mirror.y * balloonSize.y);
        const std::string reference = "GPCT:" + pictureName;
        GUICONTROL* balloon = balloons.AddNewControl(reference.c_str(), pictureName.c_str(), position, balloonSize,
                                                     1.0f, 0);
        if (!balloon) {
            ERRORLOG::LogError("%s> could not add control resId:%d %d", "PICTUREPAGEPLAYER::Play", picture->id.index, slot);
            continue;
        }
        balloon->SetEnabled(true);
        balloon->SetVisible(false);
        DeriveSteps(page, slot, balloon->slotIndex);
    }
}

} // namespace vossik
