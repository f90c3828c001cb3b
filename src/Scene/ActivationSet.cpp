// The scene's activation volumes and the quadtree of the actors whose activation follows an
// occluding box (Activation or Deactivation UseOccludingBox).
#include "Scene/ActivationSet.h"

#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"

#include <utility>

namespace vossik {

// Camera volume ----------------------------------------------------------------------------------

bool CAMACTIVATIONPRIMITIVE::Prepare()
{
    // Looked up anew on each call, so a pointer from an earlier frame is not reused; the cast also
    // gives null when the id names an object that is not a camera.
    m_camera = dynamic_cast<CAMERA*>(GetObjectFromSafeId(m_cameraId));
    if (!m_camera) {
        m_volume = nullptr;
        return false;
    }
    // Classify reads the camera's volume through a pointer and checks no stale flags itself, so
    // they must be settled here.
    if (m_camera->viewStale || m_camera->projectionStale || m_camera->volumeStale)
        m_camera->UpdateMatrices(false);
    m_volume = &m_camera->volume;
    return true;
}

int32_t CAMACTIVATIONPRIMITIVE::Classify(BOUNDSBOX& box)
{
    if (!m_volume)
        return PVS_NOANSWER;
    switch (BOUNDSBOX::Classify(box, *m_volume)) {
    case kInside: return PVS_INSIDE;
    case kIntersecting: return PVS_PARTLYINSIDE;
    case kOutside: return PVS_OUTSIDE;
    default: return PVS_NOANSWER;
    }
}

bool CAMACTIVATIONPRIMITIVE::InsideCoversContents() const
{
    // Without a volume this answers true, but Classify then gives PVS_NOANSWER for every box.
    return !m_volume || m_volume->kind != VIEWVOLUME::kOrthographic;
}

// Activation set ---------------------------------------------------------------------------------

ACTIVATIONSET::ACTIVATIONSET(uint8_t* actorFlags, int32_t capacity) : m_tree(actorFlags, capacity) {}

ACTIVATIONSET::~ACTIVATIONSET() = default;

void ACTIVATIONSET::AddPrimitive(std::unique_ptr<ACTIVATIONPRIMITIVE> primitive)
{
    // A null is dropped here because MarkVolumes dereferences each entry unchecked.
    if (primitive)
        m_primitives.push_back(std::move(primitive));
}

void ACTIVATIONSET::MarkVolumes()
{
    // Tested once, on entry: if the last primitives fail in the loop below, the active camera
    // takes over only at the next call.
    if (m_primitives.empty()) {
        CMDBASE* camera = g_Renderer ? g_Renderer->GetActiveCamera() : nullptr;
        if (!camera)
            return;
        CAMACTIVATIONPRIMITIVE view(camera->id);
        if (view.Prepare())
            m_tree.Visit(view);
        return;
    }
    // Failed primitives are deleted only after the loop: a later one may still be visiting.
    std::vector<std::unique_ptr<ACTIVATIONPRIMITIVE>> failed;
    for (auto it = m_primitives.begin(); it != m_primitives.end();) {
        if ((*it)->Prepare()) {
            m_tree.Visit(**it);
            ++it;
        } else {
            failed.push_back(std::move(*it));
            // The erase destroys only the emptied pointer and returns the next entry: with A, B, C
            // and B failing, C is visited next and A, C remain.
            it = m_primitives.erase(it);
        }
    }
}

} // namespace vossik
