// The XML readers of SkelLoader: skeleton, animation, mesh and material documents.
#include "animation/skel/io/SkelLoader.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/io/SkelXml.h"

#include <tinyxml.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {
// A quarter turn about x, applied to roots when the loading mode asks (Z-up files to Y up).
const SkelQuaternion kQuarterTurnX(0.70710677f, 0.0f, 0.0f, 0.70710677f);

// Every reader failure carries the file name, except allocation failures.
struct XmlError {
    const std::string& text;
    std::nullptr_t operator()(int code, int line) const
    {
        SkelError::SetLastError(code, "loader", line, code == SkelError::SKELERR_ALLOC_FAILED ? std::string() : text);
        return nullptr;
    }
};

// Loads the document (from a file, or from text when `data` is given) and finds its root.
TiXmlElement* OpenRoot(TiXmlDocument& doc, const std::string& filename, const void* data, size_t size, const char* tag,
                       const char* rootName, const XmlError& fail)
{
    const bool loaded = data ? SkelXml::Parse(doc, data, size) : SkelXml::LoadFile(doc, filename);
    if (!loaded) {
        fail(SkelError::SKELERR_FILE_NOT_FOUND, __LINE__);
        return nullptr;
    }
    int code = 0;
    TiXmlElement* root = SkelXml::FindRoot(doc, tag, rootName, code);
    if (!root)
        fail(code, __LINE__);
    return root;
}

// Three reals from the element's text ("x y z"); false when fewer parse.
bool ReadVector(const TiXmlElement* e, SkelVector& v)
{
    float f[3];
    if (!SkelXml::ParseReals(SkelXml::Text(e), f, 3))
        return false;
    v.Set(f[0], f[1], f[2]);
    return true;
}

bool ReadQuaternion(const TiXmlElement* e, SkelQuaternion& q)
{
    float f[4];
    if (!SkelXml::ParseReals(SkelXml::Text(e), f, 4))
        return false;
    q.Set(f[0], f[1], f[2], f[3]);
    return true;
}

// Counts above the elements present are refused before anything is reserved, so memory
// stays in proportion to the document.
bool CountFits(const TiXmlElement* first, int count)
{
    for (const TiXmlElement* e = first; e && count > 0; e = e->NextSiblingElement())
        --count;
    return count <= 0;
}

// An XSF document: a SKELETON root holding one BONE per bone, in id order. Each bone lists, in this
// order, TRANSLATION, ROTATION, LOCALTRANSLATION, LOCALROTATION, PARENTID and any CHILDID elements.
// Elements out of order are a format error.
SkelCoreSkeleton* ReadSkeleton(TiXmlDocument& doc, const std::string& name, const void* data, size_t size)
{
    // 1. The root element and an empty skeleton.
    const XmlError fail{name};
    TiXmlElement* root = OpenRoot(doc, name, data, size, "XSF", "SKELETON", fail);
    if (!root)
        return nullptr;
    std::unique_ptr<SkelCoreSkeleton> skeleton(new SkelCoreSkeleton);
    if (!skeleton)
        return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
    // 2. Each bone: its fixed elements, then its children.
    const bool turnRoots = (SkelLoader::GetLoadingMode() & LOADING_MODE_ROTATE_ROOTS_X) != 0;
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* boneName = e->Attribute("NAME");
        if (!SkelXml::Is(e, "BONE") || !boneName)
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        // The five fixed elements, in order, each present and well formed.
        SkelVector translation, localTranslation;
        SkelQuaternion rotation, localRotation;
        int parentId = 0;
        TiXmlElement* t = e->FirstChildElement();
        TiXmlElement* r = t ? t->NextSiblingElement() : nullptr;
        TiXmlElement* lt = r ? r->NextSiblingElement() : nullptr;
        TiXmlElement* lr = lt ? lt->NextSiblingElement() : nullptr;
        TiXmlElement* p = lr ? lr->NextSiblingElement() : nullptr;
        if (!SkelXml::Is(t, "TRANSLATION") || !ReadVector(t, translation) || !SkelXml::Is(r, "ROTATION")
            || !ReadQuaternion(r, rotation) || !SkelXml::Is(lt, "LOCALTRANSLATION") || !ReadVector(lt, localTranslation)
            || !SkelXml::Is(lr, "LOCALROTATION") || !ReadQuaternion(lr, localRotation) || !SkelXml::Is(p, "PARENTID")
            || !SkelXml::ParseInt(SkelXml::Text(p), parentId))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        std::unique_ptr<SkelCoreBone> bone(new SkelCoreBone(boneName));
        if (!bone)
            return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
        bone->SetParentId(parentId);
        // With the rotate-roots mode a root bone is turned upright.
        if (turnRoots && parentId == -1) {
            rotation *= kQuarterTurnX;
            translation.Rotate(kQuarterTurnX);
        }
        bone->SetTranslation(translation);
        bone->SetRotation(rotation);
        bone->SetTranslationBoneSpace(localTranslation);
        bone->SetRotationBoneSpace(localRotation);
        // The rest of the bone's elements are its children.
        for (TiXmlElement* c = p->NextSiblingElement(); c; c = c->NextSiblingElement()) {
            int child = 0;
            if (!SkelXml::Is(c, "CHILDID") || !SkelXml::ParseInt(SkelXml::Text(c), child))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            bone->AddChildId(child);
        }
        bone->SetCoreSkeleton(skeleton.get());
        skeleton->AddCoreBone(bone.release());
    }
    // 3. Links must name bones of this file, as in the packed format.
    const int count = skeleton->GetCoreBoneCount();
    for (const SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
        bool ok = bone->GetParentId() >= -1 && bone->GetParentId() < count;
        for (int child : bone->GetListChildId())
            ok = ok && child >= 0 && child < count;
        if (!ok)
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
    }
    // 4. The document is done with; the bones' absolute state from their relative one.
    doc.Clear();
    skeleton->CalculateState();
    return skeleton.release();
}

// Steps:
//   1. the root element (XAF, ANIMATION) with its track count and a positive duration;
//   2. per track: its bone and key count (a root bone turned when the loading mode asks);
//   3. per key: its time, translation and rotation, added to the track;
// then the document freed.
// The elements of a key are read in order: TRANSLATION then ROTATION.
SkelCoreAnimation* ReadAnimation(TiXmlDocument& doc, const std::string& name, const void* data, size_t size,
                                 SkelCoreSkeleton* skeleton)
{
    const XmlError fail{name};
    TiXmlElement* root = OpenRoot(doc, name, data, size, "XAF", "ANIMATION", fail);
    if (!root)
        return nullptr;
    int trackCount = 0;
    float duration = 0.0f;
    if (!SkelXml::IntAttribute(root, "NUMTRACKS", trackCount) || !SkelXml::RealAttribute(root, "DURATION", duration))
        return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
    std::unique_ptr<SkelCoreAnimation> animation(new SkelCoreAnimation);
    if (!animation)
        return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
    if (!(duration > 0.0f))
        return fail(SkelError::SKELERR_BAD_DURATION, __LINE__);
    animation->SetDuration(duration);
    const bool turnRoots = (SkelLoader::GetLoadingMode() & LOADING_MODE_ROTATE_ROOTS_X) && skeleton;
    TiXmlElement* t = root->FirstChildElement();
    // Elements are walked in order; a missing or misnamed one fails before the walk goes past it.
    for (int i = 0; i < trackCount; ++i, t = t->NextSiblingElement()) {
        int boneId = 0, keyCount = 0;
        if (!SkelXml::Is(t, "TRACK") || !SkelXml::IntAttribute(t, "BONEID", boneId)
            || !SkelXml::IntAttribute(t, "NUMKEYFRAMES", keyCount))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        std::unique_ptr<SkelCoreTrack> track(new SkelCoreTrack);
        if (!track)
            return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
        // A negative id is refused by the track itself (error 2); the track stays at -1.
        track->SetCoreBoneId(boneId);
        if (keyCount <= 0 || !CountFits(t->FirstChildElement(), keyCount))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        track->Reserve(keyCount);
        bool turn = false;
        // A track of a root bone is turned upright with it.
        if (turnRoots && boneId >= 0 && boneId < skeleton->GetCoreBoneCount()) {
            const SkelCoreBone* bone = skeleton->GetVectorCoreBone()[boneId];
            turn = bone && bone->GetParentId() == -1;
        }
        TiXmlElement* k = t->FirstChildElement();
        for (int j = 0; j < keyCount; ++j, k = k->NextSiblingElement()) {
            float time = 0.0f;
            SkelVector translation;
            SkelQuaternion rotation;
            if (!SkelXml::Is(k, "KEYFRAME") || !SkelXml::RealAttribute(k, "TIME", time))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            // Each keyframe holds a translation and a rotation, in that order.
            TiXmlElement* te = k->FirstChildElement();
            TiXmlElement* re = te ? te->NextSiblingElement() : nullptr;
            if (!SkelXml::Is(te, "TRANSLATION") || !ReadVector(te, translation) || !SkelXml::Is(re, "ROTATION")
                || !ReadQuaternion(re, rotation))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            auto* keyframe = new SkelCoreKeyframe;
            if (!keyframe)
                return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
            if (turn) {
                rotation *= kQuarterTurnX;
                translation.Rotate(kQuarterTurnX);
            }
            keyframe->SetTime(time);
            keyframe->SetTranslation(translation);
            keyframe->SetRotation(rotation);
            track->AddCoreKeyframe(keyframe);
        }
        animation->AddCoreTrack(track.release());
    }
    doc.Clear();
    return animation.release();
}

// An XML mesh: the root and its submesh count, then per SUBMESH element:
//   1. its attributes (material and counts), refused when a count is negative or more
//      than the elements there could hold;
//   2. its VERTEX elements: position, normal, collapse data, texture coordinates,
//      influences and spring weight;
//   3. its SPRING elements, whose ends must name vertices;
//   4. its FACE elements, whose corners must name vertices.
SkelCoreMesh* ReadMesh(TiXmlDocument& doc, const std::string& name, const void* data, size_t size)
{
    const XmlError fail{name};
    TiXmlElement* root = OpenRoot(doc, name, data, size, "XMF", "MESH", fail);
    if (!root)
        return nullptr;
    int submeshCount = 0;
    if (!SkelXml::IntAttribute(root, "NUMSUBMESH", submeshCount))
        return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
    std::unique_ptr<SkelCoreMesh> mesh(new SkelCoreMesh);
    if (!mesh)
        return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
    // The V flip serves tools that export with the other texture origin.
    const bool invertV = (SkelLoader::GetLoadingMode() & LOADING_MODE_INVERT_V) != 0;
    TiXmlElement* s = root->FirstChildElement();
    for (int i = 0; i < submeshCount; ++i, s = s->NextSiblingElement()) {
        int material = 0, vertexCount = 0, faceCount = 0, lodCount = 0, springCount = 0, setCount = 0;
        if (!SkelXml::Is(s, "SUBMESH") || !SkelXml::IntAttribute(s, "MATERIAL", material)
            || !SkelXml::IntAttribute(s, "NUMVERTICES", vertexCount) || !SkelXml::IntAttribute(s, "NUMFACES", faceCount)
            || !SkelXml::IntAttribute(s, "NUMLODSTEPS", lodCount) || !SkelXml::IntAttribute(s, "NUMSPRINGS", springCount)
            || !SkelXml::IntAttribute(s, "NUMTEXCOORDS", setCount))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        if (vertexCount < 0 || faceCount < 0 || springCount < 0 || setCount < 0
            || !CountFits(s->FirstChildElement(), int(std::min<int64_t>(INT32_MAX, int64_t(vertexCount) + springCount + faceCount))))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        // Each vertex needs a "TEXCOORD" per set, so the set count is bounded by the first vertex.
        if (vertexCount > 0 && !CountFits(s->FirstChildElement()->FirstChildElement(), setCount))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        constexpr int kMaxSetsWithoutVertices = 256;
        if (vertexCount == 0 && setCount > kMaxSetsWithoutVertices)
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        std::unique_ptr<SkelCoreSubmesh> submesh(new SkelCoreSubmesh);
        if (!submesh)
            return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
        submesh->SetLodCount(lodCount);
        submesh->SetCoreMaterialThreadId(material);
        if (!submesh->Reserve(vertexCount, setCount, faceCount, springCount))
            return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
        TiXmlElement* e = s->FirstChildElement();
        for (int v = 0; v < vertexCount; ++v, e = e->NextSiblingElement()) {
            if (!SkelXml::Is(e, "VERTEX"))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            SkelCoreSubmesh::Vertex vertex;
            TiXmlElement* pos = e->FirstChildElement();
            TiXmlElement* norm = pos ? pos->NextSiblingElement() : nullptr;
            if (!SkelXml::Is(pos, "POS") || !ReadVector(pos, vertex.position) || !SkelXml::Is(norm, "NORM")
                || !ReadVector(norm, vertex.normal))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            TiXmlElement* c = norm->NextSiblingElement();
            // Collapse data is optional in XML; without it the vertex never collapses.
            vertex.collapseId = -1;
            vertex.faceCollapseCount = 0;
            if (SkelXml::Is(c, "COLLAPSEID")) {
                TiXmlElement* count = c->NextSiblingElement();
                if (!SkelXml::ParseInt(SkelXml::Text(c), vertex.collapseId) || !SkelXml::Is(count, "COLLAPSECOUNT")
                    || !SkelXml::ParseInt(SkelXml::Text(count), vertex.faceCollapseCount))
                    return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                c = count->NextSiblingElement();
            }
            // One texture coordinate per map set, flipped in v when the loading mode asks.
            for (int m = 0; m < setCount; ++m, c = c->NextSiblingElement()) {
                float uv[2];
                if (!SkelXml::Is(c, "TEXCOORD") || !SkelXml::ParseReals(SkelXml::Text(c), uv, 2))
                    return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                submesh->SetTextureCoordinate(v, m, {uv[0], invertV ? 1.0f - uv[1] : uv[1]});
            }
            // The influences follow, as many as the vertex says.
            int influenceCount = 0;
            if (!SkelXml::IntAttribute(e, "NUMINFLUENCES", influenceCount) || influenceCount < 0
                || !CountFits(c, influenceCount))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            vertex.vectorInfluence.resize(size_t(influenceCount));
            for (auto& influence : vertex.vectorInfluence) {
                if (!SkelXml::Is(c, "INFLUENCE") || !SkelXml::IntAttribute(c, "ID", influence.boneId)
                    || !SkelXml::ParseReal(SkelXml::Text(c), influence.weight))
                    return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                c = c->NextSiblingElement();
            }
            submesh->SetVertex(v, vertex);
            // A mesh with springs gives each vertex a spring weight.
            if (springCount > 0) {
                SkelCoreSubmesh::PhysicalProperty property;
                if (!SkelXml::Is(c, "PHYSIQUE") || !SkelXml::ParseReal(SkelXml::Text(c), property.weight))
                    return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                submesh->SetPhysicalProperty(v, property);
            }
        }
        // Springs follow the vertices; both ends must name a vertex.
        for (int k = 0; k < springCount; ++k, e = e->NextSiblingElement()) {
            SkelCoreSubmesh::Spring spring;
            if (!SkelXml::Is(e, "SPRING") || !SkelXml::ParseInts(e->Attribute("VERTEXID"), spring.vertexId, 2)
                || !SkelXml::RealAttribute(e, "COEF", spring.springCoefficient)
                || !SkelXml::RealAttribute(e, "LENGTH", spring.idleLength))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            for (int end : spring.vertexId) {
                if (end < 0 || end >= vertexCount)
                    return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            }
            submesh->SetSpring(k, spring);
        }
        // Faces last; every corner must name a vertex (and fit 16 bits).
        for (int f = 0; f < faceCount; ++f, e = e->NextSiblingElement()) {
            int index[3];
            if (!SkelXml::Is(e, "FACE") || !SkelXml::ParseInts(e->Attribute("VERTEXID"), index, 3))
                return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            SkelCoreSubmesh::Face face;
            for (int c = 0; c < 3; ++c) {
                if (index[c] > 65535 || index[c] < 0 || index[c] >= vertexCount)
                    return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                face.vertexId[c] = uint16_t(index[c]);
            }
            submesh->SetFace(f, face);
        }
        mesh->AddCoreSubmesh(submesh.release());
    }
    doc.Clear();
    return mesh.release();
}

// An XRF document: AMBIENT, DIFFUSE and SPECULAR colours (four integers each, RGBA), SHININESS, then
// any number of MAP elements naming texture files.
SkelCoreMaterial* ReadMaterial(TiXmlDocument& doc, const std::string& name, const void* data, size_t size)
{
    const XmlError fail{name};
    TiXmlElement* root = OpenRoot(doc, name, data, size, "XRF", "MATERIAL", fail);
    if (!root)
        return nullptr;
    std::unique_ptr<SkelCoreMaterial> material(new SkelCoreMaterial);
    if (!material)
        return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
    static const char* const kColours[3] = {"AMBIENT", "DIFFUSE", "SPECULAR"};
    SkelCoreMaterial::Color colours[3];
    TiXmlElement* e = root->FirstChildElement();
    for (int i = 0; i < 3; ++i, e = e->NextSiblingElement()) {
        int c[4];
        if (!SkelXml::Is(e, kColours[i]) || !SkelXml::ParseInts(SkelXml::Text(e), c, 4))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        // Colour components are taken as bytes; values outside 0..255 wrap.
        colours[i] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    }
    float shininess = 0.0f;
    if (!SkelXml::Is(e, "SHININESS") || !SkelXml::ParseReal(SkelXml::Text(e), shininess))
        return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
    material->SetAmbientColor(colours[0]);
    material->SetDiffuseColor(colours[1]);
    material->SetSpecularColor(colours[2]);
    material->SetShininess(shininess);
    std::vector<std::string> maps;
    for (e = e->NextSiblingElement(); e; e = e->NextSiblingElement()) {
        const char* text = SkelXml::Text(e);
        if (!SkelXml::Is(e, "MAP") || !text)
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        maps.emplace_back(text);
    }
    if (!material->Reserve(int(maps.size())))
        return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
    for (size_t i = 0; i < maps.size(); ++i)
        material->SetMap(int(i), {maps[i], 0});
    doc.Clear();
    return material.release();
}
} // namespace

SkelCoreSkeleton* SkelLoader::LoadXmlCoreSkeleton(const std::string& filename)
{
    TiXmlDocument doc;
    return ReadSkeleton(doc, filename, nullptr, 0);
}

SkelCoreAnimation* SkelLoader::LoadXmlCoreAnimation(const std::string& filename, SkelCoreSkeleton* skeleton)
{
    TiXmlDocument doc;
    return ReadAnimation(doc, filename, nullptr, 0, skeleton);
}

SkelCoreMesh* SkelLoader::LoadXmlCoreMesh(const std::string& filename)
{
    TiXmlDocument doc;
    return ReadMesh(doc, filename, nullptr, 0);
}

SkelCoreMaterial* SkelLoader::LoadXmlCoreMaterial(const std::string& filename)
{
    TiXmlDocument doc;
    return ReadMaterial(doc, filename, nullptr, 0);
}

SkelCoreSkeleton* SkelLoader::LoadXmlCoreSkeletonFromText(const void* text, size_t size)
{
    TiXmlDocument doc;
    return ReadSkeleton(doc, std::string(), text ? text : "", size);
}

SkelCoreAnimation* SkelLoader::LoadXmlCoreAnimationFromText(const void* text, size_t size, SkelCoreSkeleton* skeleton)
{
    TiXmlDocument doc;
    return ReadAnimation(doc, std::string(), text ? text : "", size, skeleton);
}

SkelCoreMesh* SkelLoader::LoadXmlCoreMeshFromText(const void* text, size_t size)
{
    TiXmlDocument doc;
    return ReadMesh(doc, std::string(), text ? text : "", size);
}

SkelCoreMaterial* SkelLoader::LoadXmlCoreMaterialFromText(const void* text, size_t size)
{
    TiXmlDocument doc;
    return ReadMaterial(doc, std::string(), text ? text : "", size);
}
