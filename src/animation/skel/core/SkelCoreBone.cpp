// One bone of a core skeleton: name, parent and child ids, rest transform relative to the parent,
// its model-space result and its bone-space transform.
#include "animation/skel/core/SkelCoreBone.h"

#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"

SkelCoreBone::SkelCoreBone(const std::string& name) : m_name(name) {}

// The bone's bind pose in model space from its pose relative to the parent; a parent id that names
// no bone leaves the absolute pose as it was.
void SkelCoreBone::CalculateOwnState()
{
    if (m_parentId == -1) {
        m_translationAbsolute = m_translation;
        m_rotationAbsolute = m_rotation;
        return;
    }
    if (!m_coreSkeleton)
        return;
    const auto& bones = m_coreSkeleton->GetVectorCoreBone();
    if (m_parentId < 0 || m_parentId >= int(bones.size()) || !bones[m_parentId])
        return;
    const SkelCoreBone& parent = *bones[m_parentId];
    m_translationAbsolute = m_translation;
    m_translationAbsolute.Rotate(parent.m_rotationAbsolute);
    m_translationAbsolute += parent.m_translationAbsolute;
    m_rotationAbsolute = m_rotation;
    m_rotationAbsolute *= parent.m_rotationAbsolute;
}

// Lengths only; rotations are unchanged by a uniform scale.
void SkelCoreBone::ScaleOwn(float factor)
{
    m_translation *= factor;
    m_translationAbsolute *= factor;
    m_translationBoneSpace *= factor;
}

// Depth first through the child lists with an explicit stack, so deep hierarchies cannot
// overflow the call stack and cycles or stray ids in the lists cannot loop or overrun. A child
// entry is followed only when the child's parent id names the bone whose list holds it: a bone
// also listed under another bone would otherwise be reached first through that one, be marked
// visited, and keep a state computed before its own parent's.
template <class Visit>
void SkelCoreBone::WalkDescendants(std::vector<uint8_t>& visited, Visit visit)
{
    if (!m_coreSkeleton)
        return;
    const auto& bones = m_coreSkeleton->GetVectorCoreBone();
    const int count = int(bones.size());
    if (int(visited.size()) < count)
        visited.resize(count, 0);
    constexpr int kNotInSkeleton = -2; // matches no parent id, not even a root's -1
    int ownId = kNotInSkeleton;
    for (int i = 0; i < count; ++i)
        if (bones[i] == this) {
            ownId = i;
            break;
        }
    std::vector<const ChildList*> listStack{&m_listChildId};
    std::vector<ChildList::const_iterator> posStack{m_listChildId.begin()};
    std::vector<int> ownerStack{ownId};
    while (!listStack.empty()) {
        auto& pos = posStack.back();
        if (pos == listStack.back()->end()) {
            listStack.pop_back();
            posStack.pop_back();
            ownerStack.pop_back();
            continue;
        }
        const int id = *pos;
        ++pos;
        if (id < 0 || id >= count || visited[id] || !bones[id] || bones[id]->m_parentId != ownerStack.back())
            continue;
        visited[id] = 1;
        SkelCoreBone* child = bones[id];
        visit(*child);
        listStack.push_back(&child->m_listChildId);
        posStack.push_back(child->m_listChildId.begin());
        ownerStack.push_back(id);
    }
}

// A walk started at this bone counts the bone itself as visited.
static std::vector<uint8_t> VisitedFrom(const SkelCoreBone* bone)
{
    std::vector<uint8_t> visited;
    if (SkelCoreSkeleton* skeleton = bone->GetCoreSkeleton()) {
        const auto& bones = skeleton->GetVectorCoreBone();
        visited.assign(bones.size(), 0);
        for (size_t i = 0; i < bones.size(); ++i) {
            if (bones[i] == bone) {
                visited[i] = 1;
                break;
            }
        }
    }
    return visited;
}

void SkelCoreBone::CalculateState()
{
    std::vector<uint8_t> visited = VisitedFrom(this);
    CalculateState(visited);
}

void SkelCoreBone::CalculateState(std::vector<uint8_t>& visited)
{
    CalculateOwnState();
    WalkDescendants(visited, [](SkelCoreBone& bone) { bone.CalculateOwnState(); });
}

void SkelCoreBone::Scale(float factor)
{
    std::vector<uint8_t> visited = VisitedFrom(this);
    Scale(factor, visited);
}

void SkelCoreBone::Scale(float factor, std::vector<uint8_t>& visited)
{
    ScaleOwn(factor);
    WalkDescendants(visited, [factor](SkelCoreBone& bone) { bone.ScaleOwn(factor); });
}

namespace {
const SkelVector kBoxDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
} // namespace

// Cloth submeshes are left out: they do not follow the bone.
void SkelCoreBone::CalculateBoundingBox(SkelCoreModel* coreModel)
{
    const int boneId = m_coreSkeleton ? m_coreSkeleton->GetCoreBoneId(m_name) : -1;

    // The box's axes are the bone's own: its directions turned back out of bone space.
    SkelQuaternion toModel = m_rotationBoneSpace;
    toModel.Invert();
    for (int k = 0; k < 6; ++k) {
        SkelVector normal = kBoxDirections[k];
        normal.Rotate(toModel);
        m_boundingBox.plane[k].SetNormal(normal);
    }

    if (coreModel && boneId >= 0) {
        for (int meshId = 0; meshId < coreModel->GetCoreMeshCount(); ++meshId) {
            const SkelCoreMesh* mesh = coreModel->GetCoreMesh(meshId);
            if (!mesh)
                continue;
            for (const SkelCoreSubmesh* submesh : mesh->GetVectorCoreSubmesh()) {
                if (!submesh || submesh->GetSpringCount() > 0)
                    continue;
                for (const SkelCoreSubmesh::Vertex& vertex : submesh->GetVectorVertex()) {
                    for (const SkelCoreSubmesh::Influence& influence : vertex.vectorInfluence) {
                        if (influence.boneId != boneId || !(influence.weight > 0.5f))
                            continue;
                        for (int k = 0; k < 6; ++k) {
                            if (m_boundingBox.plane[k].Eval(vertex.position) < 0.0f) {
                                m_boundingBox.plane[k].SetPosition(vertex.position);
                                m_boundingPosition[k] = vertex.position;
                            }
                        }
                    }
                }
            }
        }
    }
    m_boundingBoxPrecomputed = true;
}

void SkelCoreBone::GetBoundingData(int index, SkelVector& point) const
{
    if (index >= 0 && index < 6)
        point = m_boundingPosition[index];
}
