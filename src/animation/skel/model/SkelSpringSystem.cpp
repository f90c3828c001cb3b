// Cloth: the vertices of spring weight above 0 of submeshes with springs and internal data move by
// a damped Verlet step under gravity (times the weight) plus a constant force (divided by the
// weight), then two relaxation passes over the springs pull them toward their idle lengths;
// weight-0 vertices stay where the skinning put them and anchor the cloth.
#include "animation/skel/model/SkelSpringSystem.h"

#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSubmesh.h"

#include <vector>

namespace {
// The spring weight of vertex i; 0 (an anchor) past the core list.
float SpringWeight(const std::vector<SkelCoreSubmesh::PhysicalProperty>& weights, size_t i)
{
    return i < weights.size() ? weights[i].weight : 0.0f;
}
} // namespace

void SkelSpringSystem::ComputeForces(SkelSubmesh* submesh, float /*deltaTime*/)
{
    const auto& weights = submesh->GetCoreSubmesh()->GetVectorPhysicalProperty();
    std::vector<SkelSubmesh::PhysicalProperty>& properties = submesh->GetVectorPhysicalProperty();
    for (size_t i = 0; i < properties.size(); ++i) {
        const float w = SpringWeight(weights, i);
        if (w > 0.0f)
            properties[i].force = m_force + m_gravity * w;
    }
}

void SkelSpringSystem::Collide(SkelVector& position, const SkelVector& before) const
{
    SkelSkeleton* skeleton = m_model->GetSkeleton();
    if (!skeleton)
        return;
    for (const SkelBone* bone : skeleton->GetVectorBone()) {
        const SkelBoundingBox& box = bone->GetBoundingBox();
        bool inside = true;
        int nearest = -1;
        float smallest = 1e10f;
        for (int k = 0; k < 6; ++k) {
            if (box.plane[k].Eval(position) <= 0.0f) {
                inside = false;
            } else {
                const float distance = box.plane[k].Dist(position);
                if (distance < smallest) {
                    nearest = k;
                    smallest = distance;
                }
            }
        }
        if (inside && nearest >= 0) {
            const SkelPlane& plane = box.plane[nearest];
            SkelVector normal(plane.a, plane.b, plane.c);
            normal.Normalize();
            position -= normal * smallest;
        }
        bool onOrInside = true;
        for (const SkelPlane& plane : box.plane)
            onOrInside = onOrInside && plane.Eval(position) >= 0.0f;
        if (onOrInside)
            position = before;
    }
}

// Verlet: new = p + (p - old) x 0.99 + force / weight x dt^2, with dt in seconds. Anchors
// (weight 0) copy the skinned position, so the cloth hangs from them.
void SkelSpringSystem::ComputeVertices(SkelSubmesh* submesh, float deltaTime)
{
    const auto& weights = submesh->GetCoreSubmesh()->GetVectorPhysicalProperty();
    std::vector<SkelVector>& vertices = submesh->GetVectorVertex();
    std::vector<SkelSubmesh::PhysicalProperty>& properties = submesh->GetVectorPhysicalProperty();
    const size_t count = vertices.size() < properties.size() ? vertices.size() : properties.size();

    for (size_t i = 0; i < count; ++i) {
        SkelSubmesh::PhysicalProperty& property = properties[i];
        const SkelVector p = property.position;
        const float w = SpringWeight(weights, i);
        if (w > 0.0f) {
            // 0.99 rather than 1 damps the velocity.
            property.position += (p - property.positionOld) * 0.99f
                                 + property.force * (1.0f / w) * deltaTime * deltaTime;
            if (m_isCollision)
                Collide(property.position, vertices[i]);
        } else {
            property.position = vertices[i];
        }
        property.positionOld = p;
        vertices[i] = property.position;
        property.force.Clear();
    }
    Relax(submesh);
}

// Two passes move each spring's ends towards its idle length, half each; an anchored end does not
// move and the free end takes the whole correction.
void SkelSpringSystem::Relax(SkelSubmesh* submesh) const
{
    const auto& weights = submesh->GetCoreSubmesh()->GetVectorPhysicalProperty();
    const std::vector<SkelCoreSubmesh::Spring>& springs = submesh->GetCoreSubmesh()->GetVectorSpring();
    std::vector<SkelVector>& vertices = submesh->GetVectorVertex();
    std::vector<SkelSubmesh::PhysicalProperty>& properties = submesh->GetVectorPhysicalProperty();
    const int count = int(vertices.size() < properties.size() ? vertices.size() : properties.size());

    for (int pass = 0; pass < 2; ++pass) {
        for (const SkelCoreSubmesh::Spring& spring : springs) {
            const int a = spring.vertexId[0], b = spring.vertexId[1];
            if (a < 0 || a >= count || b < 0 || b >= count)
                continue;
            const SkelVector d = vertices[b] - vertices[a];
            const float length = d.Length();
            if (length == 0.0f)
                continue;
            float fa = (length - spring.idleLength) / length;
            float fb = fa;
            if (SpringWeight(weights, size_t(a)) > 0.0f) {
                fa *= 0.5f;
                fb *= 0.5f;
            } else {
                fa = 0.0f;
            }
            if (!(SpringWeight(weights, size_t(b)) > 0.0f)) {
                fa *= 2.0f;
                fb = 0.0f;
            }
            vertices[a] += d * fa;
            properties[a].position = vertices[a];
            vertices[b] -= d * fb;
            properties[b].position = vertices[b];
        }
    }
}

void SkelSpringSystem::Update(float deltaTime)
{
    if (!m_model)
        return;
    for (SkelMesh* mesh : m_model->GetVectorMesh()) {
        for (SkelSubmesh* submesh : mesh->GetVectorSubmesh()) {
            if (submesh->GetCoreSubmesh()->GetSpringCount() == 0 || !submesh->HasInternalData())
                continue;
            ComputeForces(submesh, deltaTime);
            ComputeVertices(submesh, deltaTime);
        }
    }
}
