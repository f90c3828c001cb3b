// A playing effect: each element's resource made at its start, kept placed on the effect, released
// at the end of its life; the effect loops or ends at its length.
#include "fx/effects/FxResource.h"

#include "Resources/system/AttachableTag.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/text/GenString.h"
#include "core/interfaces/IRenderer.h"
#include "fx/effects/FxMaster.h"
#include "math/Matrix4.h"

#include <algorithm>
#include <cstdlib>

namespace vossik {

namespace {

// Axis-by-axis product.
VECTOR3 Mul(const VECTOR3& a, const VECTOR3& b) { return VECTOR3(a.x * b.x, a.y * b.y, a.z * b.z); }

// p turned by the rotation, times the scale, plus the position.
VECTOR3 PlacePoint(const VECTOR3& p, const QUATERNION& rotation, const VECTOR3& scale, const VECTOR3& position)
{
    MATRIX4 turn;
    turn.FromQuaternion(rotation);
    VECTOR3 turned;
    TransformPoint(turned, p, turn);
    return Mul(turned, scale) + position;
}

// The renderer's active camera, or null.
CAMERA* ActiveCamera() { return g_Renderer ? dynamic_cast<CAMERA*>(g_Renderer->GetActiveCamera()) : nullptr; }

// Gives an element's resource back, taking it off its actor first.
void ReleaseElement(RESOURCE* res)
{
    if (auto* a = dynamic_cast<ATTACHABLERESOURCE*>(res))
        a->DetachAndRelease();
    else if (res)
        res->Release();
}

// Detaches an element from the tag it was carried by.
void ForgetTag(ATTACHABLERESOURCE& res)
{
    res.tagOwner = SAFEID();
    res.tagLink.reset();
}

} // namespace

FXRESOURCE::FXRESOURCE(FXMASTER* master_) : ATTACHABLERESOURCE(master_) {}

FXMASTER* FXRESOURCE::Template() const { return static_cast<FXMASTER*>(master); }

RESOURCE* FXRESOURCE::ElementResource(int32_t i) const
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || i < 0 || i >= kMaxElements || handles[i].type != SAFEID_RESOURCE)
        return nullptr;
    return registry->GetCopyById(handles[i]);
}

void FXRESOURCE::Reset(bool restart)
{
    FXMASTER* t = Template();
    if (!t)
        return;
    float sum = 0.0f;
    float total = 0.0f;
    for (int32_t i = 0; i < kMaxElements; ++i) {
        const FXELEMENT& e = t->Element(i);
        sum += e.wait;
        startTimes[i] = sum;
        total = std::max(total, sum + e.life);
        started[i] = false;
        finishedElements[i] = false;
        // An element that lives the whole length goes on across a looping restart.
        if (restart && e.life == totalLength)
            continue;
        ReleaseElement(ElementResource(i));
        handles[i] = SAFEID();
    }
    totalLength = total;
    playTime = 0.0f;
    completing = false;
    // In random mode one element is picked and the others count as started, so they never play.
    if (t->GetRandomMode()) {
        randomPick = t->PickRandomElement();
        for (int32_t i = 0; i < t->UsedCount(); ++i)
            if (i != randomPick)
                started[i] = true;
    }
    screenFollow = t->GetForceScreenPos();
    screenPos = t->GetScreenPos();
}

// An effect that was finishing its play after a remove is given back now.
void FXRESOURCE::Deactivate()
{
    if (completing && !(flags & FLAG_RELEASING)) {
        completing = false;
        Release();
    }
    Reset(false);
}

void FXRESOURCE::Remove()
{
    // A release in progress (the effect's own end) finishes the job.
    if (flags & FLAG_RELEASING)
        return;
    // Without force-complete (or when looping) the effect goes at once; otherwise it plays to its end,
    // pinned to its place on screen when the template asks for it.
    FXMASTER* t = Template();
    if (!Active() || !t || !t->GetForceCompletePlay() || t->GetLooping()) {
        Release();
        return;
    }
    completing = true;
    if (t->GetDetachToScreen())
        if (CAMERA* camera = ActiveCamera()) {
            screenPos = camera->WorldToScreen(position);
            screenFollow = true;
        }
}

// Puts the effect at its screen point, one unit in front of the camera, and turns it to face the camera.
void FXRESOURCE::FaceCamera()
{
    CAMERA* camera = ActiveCamera();
    if (!camera)
        return;
    SetPosition(camera->ScreenToWorld(screenPos, 1.0f));
    const VECTOR3 forward = camera->GetForwardVector() * -1.0f;
    const VECTOR3 right = CrossProduct(rotation.GetUp(), forward).GetNormalized();
    const VECTOR3 up = CrossProduct(forward, right).GetNormalized();
    MATRIX4 facing;
    facing.FromForwardUp(up, forward); // rows right, up, forward
    SetRotation(QUATERNION::FromMatrix(facing));
}

void FXRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    FXMASTER* t = Template();
    if (!Active() || !t)
        return;
    if (screenFollow)
        FaceCamera();
    // Each element starts at its time, follows the effect while it lives, and is given back after its life.
    const int32_t used = std::min(t->UsedCount(), int32_t(kMaxElements));
    for (int32_t i = 0; i < used; ++i) {
        if ((t->GetRandomMode() && i != randomPick) || finishedElements[i])
            continue;
        RESOURCE* res = ElementResource(i);
        if (!res) {
            if (playTime >= startTimes[i] && !started[i]) {
                started[i] = true;
                t->played[i] = true;
                t->lastPlayed = i;
                CreateElement(i);
            }
        } else if (playTime - startTimes[i] > t->Element(i).life) {
            ReleaseElement(res);
            handles[i] = SAFEID();
            finishedElements[i] = true;
        } else if (auto* a = dynamic_cast<ATTACHABLERESOURCE*>(res)) {
            Place(i, *a, false, false);
        }
        if (!Active())
            return; // an element's script let the effect go
    }
    // At the end of the length the effect loops (keeping the overshoot) or is given back.
    playTime += CMDMGR::KernelClocks().gameStep;
    if (playTime >= totalLength) {
        if (t->GetLooping()) {
            const float overshoot = playTime - totalLength;
            Reset(true);
            playTime = overshoot;
        } else {
            Release();
        }
    }
}

void FXRESOURCE::Place(int32_t i, ATTACHABLERESOURCE& res, bool tagAttached, bool creating)
{
    const FXELEMENT& e = Template()->Element(i);
    if (ownerActor.type > 0) {
        if (!tagAttached) {
            res.SetOffsetPosition(PlacePoint(e.pos, offsetRotation, offsetScale, offsetPosition));
            res.SetOffsetRotation(QUATERNION::Multiply(e.ang, offsetRotation));
        }
        res.SetOffsetScale(Mul(offsetScale, e.scale));
        res.offsetOpacity = offsetOpacity * e.opacity;
        res.offsetZSort = int32_t(uint32_t(offsetZSort) + uint32_t(e.zSort));
        if (!creating)
            return;
        res.SetSpecific(e.specific);
        res.AttachToActor(ownerActor);
        if (!tagAttached && AttachedToTag()) {
            RESOURCES* registry = RESOURCES::Instance();
            if (RESOURCE* carrier = registry ? registry->GetCopyById(tagOwner) : nullptr)
                res.AttachToTag(TagName(), carrier);
        }
        return;
    }
    if (!tagAttached) {
        res.SetPosition(PlacePoint(e.pos, GetRotation(), GetScale(), GetPosition()));
        res.SetRotation(QUATERNION::Multiply(e.ang, GetRotation()));
    }
    res.SetScale(Mul(GetScale(), e.scale));
    res.SetOpacity(opacity * e.opacity);
    res.SetZSort(int32_t(uint32_t(zSort) + uint32_t(e.zSort)));
    if (creating)
        res.SetSpecific(e.specific);
}

bool FXRESOURCE::CreateElement(int32_t i)
{
    FXMASTER* t = Template();
    RESOURCES* registry = RESOURCES::Instance();
    if (!t || !registry || i < 0 || i >= kMaxElements)
        return false;
    const FXELEMENT& e = t->Element(i);
    RESOURCE* res = registry->GetResourceByName(e.resource.CStr());
    if (!res)
        return false;
    // A nested effect counts its depth; past kMaxNesting it is refused.
    if (auto* inner = dynamic_cast<FXRESOURCE*>(res)) {
        if (nesting >= kMaxNesting) {
            ERRORLOG::LogError("%s> %s nests effects more than %d deep", "FXRESOURCE::CreateElement", t->FullName(),
                               kMaxNesting);
            ReleaseElement(res);
            return false;
        }
        inner->nesting = nesting + 1;
    }
    handles[i] = res->id;
    if (auto* a = dynamic_cast<ATTACHABLERESOURCE*>(res)) {
        bool tagAttached = false;
        if (e.boneAttach.Empty()) {
            ForgetTag(*a);
        } else {
            // "index,tag": the index clamped to the elements, no tag text the empty tag.
            GENSTRING parts;
            parts.Split(e.boneAttach.CStr(), ",");
            const long long asked = parts.TokenCount() > 0 ? std::strtoll(parts.GetToken(0), nullptr, 10) : 0;
            const int32_t n = int32_t(std::clamp<long long>(asked, 0, kMaxElements - 1));
            const char* tag = parts.TokenCount() > 1 ? parts.GetToken(1) : "";
            RESOURCE* carrier = n == i ? nullptr : ElementResource(n);
            if (carrier) {
                a->AttachToTag(tag, carrier);
                a->SetOffsetPosition(e.pos);
                a->SetOffsetRotation(e.ang);
                tagAttached = a->AttachedToTag();
            } else {
                ForgetTag(*a);
            }
        }
        Place(i, *a, tagAttached, true);
        a->ATTACHABLERESOURCE::Step(); // in place before it is drawn
    }
    // A new element shares the effect's light mask.
    if (!res->Active())
        res->SetActive(true);
    if (auto* a = dynamic_cast<ATTACHABLERESOURCE*>(res))
        a->lightMask = lightMask;
    SCRIPTVALUE& script = t->ElementScript(i);
    if (!script.IsEmpty() && g_CmdMgr) {
        if (!g_CmdMgr->GetInterpreter(script.scriptType))
            ERRORLOG::LogError("missing interpreter for type %d", script.scriptType);
        else
            g_CmdMgr->RunScript(script, ownerActor);
    }
    return true;
}

} // namespace vossik
