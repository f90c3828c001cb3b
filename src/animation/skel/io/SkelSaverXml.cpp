// The XML writers of SkelSaver. The documents carry no declaration, header or tag; the root's
// first attribute is VERSION 1010.
#include "animation/skel/io/SkelSaver.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/io/SkelXml.h"

#include <tinyxml.h>

namespace {
constexpr int kVersion = 1010;

// Records a save failure under the saver's name; always false.
bool SaverError(int code, const std::string& text, int line)
{
    SkelError::SetLastError(code, "saver", line, text);
    return false;
}

// Appends <name>text</name> to parent.
// The new element is owned by the parent once linked; the document frees the whole tree.
TiXmlElement* AddText(TiXmlElement& parent, const char* name, const std::string& text)
{
    auto* e = new TiXmlElement(name);
    e->LinkEndChild(new TiXmlText(text.c_str()));
    parent.LinkEndChild(e);
    return e;
}

// Values separated by single spaces, six significant digits each.
std::string Reals(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values) {
        if (!out.empty())
            out += ' ';
        out += SkelXml::Real(v);
    }
    return out;
}

// A vector as three reals and a rotation as four, for element text.
std::string VectorText(const SkelVector& v) { return Reals({v.x, v.y, v.z}); }
std::string QuaternionText(const SkelQuaternion& q) { return Reals({q.x, q.y, q.z, q.w}); }

// The document takes the root; writing happens through SkelXml::Save.
bool SaveDocument(TiXmlElement* root, const std::string& filename)
{
    TiXmlDocument doc;
    doc.LinkEndChild(root);
    if (!SkelXml::Save(doc, filename))
        return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    return true;
}
} // namespace

// An XSF document: SKELETON with one BONE element per bone in id order, children as the loader
// expects them (TRANSLATION, ROTATION, LOCALTRANSLATION, LOCALROTATION, PARENTID, CHILDID...).
bool SkelSaver::SaveXmlCoreSkeleton(const std::string& filename, SkelCoreSkeleton* skeleton)
{
    if (!skeleton)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    auto* root = new TiXmlElement("SKELETON");
    root->SetAttribute("VERSION", kVersion);
    root->SetAttribute("NUMBONES", skeleton->GetCoreBoneCount());
    int id = 0;
    for (const SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
        auto* b = new TiXmlElement("BONE");
        b->SetAttribute("ID", id++);
        b->SetAttribute("NAME", bone->GetName().c_str());
        b->SetAttribute("NUMCHILDS", int(bone->GetListChildId().size()));
        AddText(*b, "TRANSLATION", VectorText(bone->GetTranslation()));
        AddText(*b, "ROTATION", QuaternionText(bone->GetRotation()));
        AddText(*b, "LOCALTRANSLATION", VectorText(bone->GetTranslationBoneSpace()));
        AddText(*b, "LOCALROTATION", QuaternionText(bone->GetRotationBoneSpace()));
        AddText(*b, "PARENTID", std::to_string(bone->GetParentId()));
        for (int child : bone->GetListChildId())
            AddText(*b, "CHILDID", std::to_string(child));
        root->LinkEndChild(b);
    }
    return SaveDocument(root, filename);
}

// An XAF document: ANIMATION with its duration, then each TRACK with its KEYFRAME elements.
bool SkelSaver::SaveXmlCoreAnimation(const std::string& filename, SkelCoreAnimation* animation)
{
    if (!animation)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    auto* root = new TiXmlElement("ANIMATION");
    root->SetAttribute("VERSION", kVersion);
    root->SetAttribute("DURATION", SkelXml::Real(animation->GetDuration()).c_str());
    root->SetAttribute("NUMTRACKS", int(animation->GetListCoreTrack().size()));
    for (const SkelCoreTrack* track : animation->GetListCoreTrack()) {
        auto* t = new TiXmlElement("TRACK");
        t->SetAttribute("BONEID", track->GetCoreBoneId());
        t->SetAttribute("NUMKEYFRAMES", track->GetCoreKeyframeCount());
        for (int i = 0; i < track->GetCoreKeyframeCount(); ++i) {
            const SkelCoreKeyframe* key = track->GetCoreKeyframe(i);
            auto* k = new TiXmlElement("KEYFRAME");
            k->SetAttribute("TIME", SkelXml::Real(key->GetTime()).c_str());
            AddText(*k, "TRANSLATION", VectorText(key->GetTranslation()));
            AddText(*k, "ROTATION", QuaternionText(key->GetRotation()));
            t->LinkEndChild(k);
        }
        root->LinkEndChild(t);
    }
    return SaveDocument(root, filename);
}

// Steps:
//   1. the MESH element with its version and submesh count;
//   2. per submesh its counts, then its vertices (position, normal, texture coordinates,
//      influences), springs and faces;
//   3. the document written.
bool SkelSaver::SaveXmlCoreMesh(const std::string& filename, SkelCoreMesh* mesh)
{
    if (!mesh)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    auto* root = new TiXmlElement("MESH");
    root->SetAttribute("VERSION", kVersion);
    root->SetAttribute("NUMSUBMESH", mesh->GetCoreSubmeshCount());
    for (const SkelCoreSubmesh* submesh : mesh->GetVectorCoreSubmesh()) {
        if (!submesh) {
            delete root;
            return SaverError(SkelError::SKELERR_INTERNAL, filename, __LINE__);
        }
        const auto& sets = submesh->GetVectorVectorTextureCoordinate();
        const auto& properties = submesh->GetVectorPhysicalProperty();
        const bool springs = submesh->GetSpringCount() > 0;
        auto* s = new TiXmlElement("SUBMESH");
        s->SetAttribute("NUMVERTICES", submesh->GetVertexCount());
        s->SetAttribute("NUMFACES", submesh->GetFaceCount());
        s->SetAttribute("MATERIAL", submesh->GetCoreMaterialThreadId());
        s->SetAttribute("NUMLODSTEPS", submesh->GetLodCount());
        s->SetAttribute("NUMSPRINGS", submesh->GetSpringCount());
        s->SetAttribute("NUMTEXCOORDS", int(sets.size()));
        const auto& vertices = submesh->GetVectorVertex();
        for (size_t i = 0; i < vertices.size(); ++i) {
            const auto& vertex = vertices[i];
            auto* v = new TiXmlElement("VERTEX");
            v->SetAttribute("ID", int(i));
            v->SetAttribute("NUMINFLUENCES", int(vertex.vectorInfluence.size()));
            AddText(*v, "POS", VectorText(vertex.position));
            AddText(*v, "NORM", VectorText(vertex.normal));
            // Collapse data is written only for vertices that collapse, as the loader treats it as optional.
            if (vertex.collapseId != -1) {
                AddText(*v, "COLLAPSEID", std::to_string(vertex.collapseId));
                AddText(*v, "COLLAPSECOUNT", std::to_string(vertex.faceCollapseCount));
            }
            for (const auto& set : sets) {
                const SkelCoreSubmesh::TextureCoordinate tc = i < set.size() ? set[i] : SkelCoreSubmesh::TextureCoordinate();
                AddText(*v, "TEXCOORD", Reals({tc.u, tc.v}));
            }
            for (const auto& influence : vertex.vectorInfluence) {
                TiXmlElement* e = AddText(*v, "INFLUENCE", SkelXml::Real(influence.weight));
                e->SetAttribute("ID", influence.boneId);
            }
            if (springs)
                AddText(*v, "PHYSIQUE", SkelXml::Real(i < properties.size() ? properties[i].weight : 0.0f));
            s->LinkEndChild(v);
        }
        for (const auto& spring : submesh->GetVectorSpring()) {
            auto* e = new TiXmlElement("SPRING");
            e->SetAttribute("VERTEXID", (std::to_string(spring.vertexId[0]) + " " + std::to_string(spring.vertexId[1])).c_str());
            e->SetAttribute("COEF", SkelXml::Real(spring.springCoefficient).c_str());
            e->SetAttribute("LENGTH", SkelXml::Real(spring.idleLength).c_str());
            s->LinkEndChild(e);
        }
        for (const auto& face : submesh->GetVectorFace()) {
            auto* e = new TiXmlElement("FACE");
            e->SetAttribute("VERTEXID", (std::to_string(face.vertexId[0]) + " " + std::to_string(face.vertexId[1]) + " "
                                         + std::to_string(face.vertexId[2]))
                                            .c_str());
            s->LinkEndChild(e);
        }
        root->LinkEndChild(s);
    }
    return SaveDocument(root, filename);
}

// An XRF document: the three colours as "r g b a", shininess, then one MAP per texture.
bool SkelSaver::SaveXmlCoreMaterial(const std::string& filename, SkelCoreMaterial* material)
{
    if (!material)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    auto* root = new TiXmlElement("MATERIAL");
    root->SetAttribute("VERSION", kVersion);
    root->SetAttribute("NUMMAPS", material->GetMapCount());
    auto colour = [](const SkelCoreMaterial::Color& c) {
        return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + " "
               + std::to_string(c.alpha);
    };
    AddText(*root, "AMBIENT", colour(material->GetAmbientColor()));
    AddText(*root, "DIFFUSE", colour(material->GetDiffuseColor()));
    AddText(*root, "SPECULAR", colour(material->GetSpecularColor()));
    AddText(*root, "SHININESS", SkelXml::Real(material->GetShininess()));
    for (const auto& map : material->GetVectorMap())
        AddText(*root, "MAP", map.strFilename);
    return SaveDocument(root, filename);
}
