#include "animation/AnimatedModel.h"

#include "Resources/IActor.h"

namespace vossik {

QUATERNION ANIMATEDMODELTAG::GetWorldRotation() const
{
    return QUATERNION::Multiply(m_place.rotation, m_model->GetRotation());
}

VECTOR3 ANIMATEDMODELTAG::GetWorldScale() const
{
    const VECTOR3& s = m_model->GetScale();
    return VECTOR3(m_place.scale.x * s.x, m_place.scale.y * s.y, m_place.scale.z * s.z);
}

VECTOR3 ANIMATEDMODELTAG::TransformToWorld(const VECTOR3& point) const
{
    const VECTOR3 inTag = RotatePoint(VECTOR3(point.x * m_place.scale.x, point.y * m_place.scale.y,
                                              point.z * m_place.scale.z),
                                      m_place.rotation) +
                          m_place.position;
    return m_model->LocalToParent(inTag);
}

ATTACHABLETAG* ANIMATEDMODELRESOURCE::FindTag(const char* name)
{
    auto* model = dynamic_cast<ANIMATEDMODELMASTER*>(master);
    const MODELTAGPLACE* place = model && name ? model->Tag(name) : nullptr;
    return place ? new ANIMATEDMODELTAG(this, *place) : nullptr;
}

const MODELTAGPLACE* ANIMATEDMODELMASTER::Tag(const char* name) const
{
    const auto it = m_tags.find(name ? name : "");
    return it == m_tags.end() ? nullptr : &it->second;
}

} // namespace vossik
