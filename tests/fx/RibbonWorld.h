/*
 * Builds a small effects world that tests can draw ribbons, bolts and trails in, and takes it down
 * again after each test. SetUp fills a registry with managers and points the engine's globals at
 * it, at the fixture's renderer and at its kernel, so code under test finds them the usual way.
 * Tests then make a template with one of the helpers, acquire an instance through Copy and drive
 * it with the frame time in kernel. The test ribbon takes its point count from its template, so
 * the count has to be set before an instance chooses its points. TearDown runs in the opposite
 * sense: the registry goes while the globals still point at live objects.
 */
#pragma once
// Ribbons on the Direct3D 9 renderer over the recording device: a registry with materials,
// mesh templates, lightning, trails and a test ribbon kind whose copies take the count they
// are given and the points a test writes. Loads run on the calling thread.
#include "../math/MathTestUtil.h"
#include "../render/Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "fx/meshes/Curve.h"
#include "fx/FxKinds.h"
#include "fx/meshes/PolyTrail.h"
#include "fx/meshes/Tesla.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/shaders/ShaderManager.h"
#include "render/dx9/RenderBuffersDX9.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ribbontest {

using namespace vossik;

// A ribbon template that records its setter calls (in CopyFrom order tests) and whose copies
// take `count` points.
class TESTRIBBONMASTER : public CURVEMASTER {
public:
    using CURVEMASTER::CURVEMASTER;
    RESOURCE* CreateNewCopy() override;
    void SetWidth(float w) override { Log("Width"); CURVEMASTER::SetWidth(w); }
    void SetTexture(const TEXTUREVALUE& t) override { Log("Texture"); CURVEMASTER::SetTexture(t); }
    void SetLookCamera(bool on) override { Log("LookCamera"); CURVEMASTER::SetLookCamera(on); }
    // The end's number is part of the logged name, so end 1 gives "ColorUp1" and a test can tell
    // the order of the two ends as well as of the setters.
    void SetColorUp(int32_t e, RGB c) override { Log("ColorUp" + std::to_string(e)); CURVEMASTER::SetColorUp(e, c); }
    void SetAlphaUp(int32_t e, float a) override { Log("AlphaUp" + std::to_string(e)); CURVEMASTER::SetAlphaUp(e, a); }
    void SetColorDown(int32_t e, RGB c) override
    {
        Log("ColorDown" + std::to_string(e));
        CURVEMASTER::SetColorDown(e, c);
    }
    void SetAlphaDown(int32_t e, float a) override
    {
        Log("AlphaDown" + std::to_string(e));
        CURVEMASTER::SetAlphaDown(e, a);
    }
    void Log(const std::string& call)
    {
        // Nothing is logged until a test sets recording, which keeps the setter calls that prepare
        // a template out of the list that is compared.
        if (recording)
            calls.push_back(call);
    }

    int32_t count = 2;
    bool recording = false;
    std::vector<std::string> calls;
};

class TESTRIBBON : public CURVERESOURCE {
public:
    explicit TESTRIBBON(TESTRIBBONMASTER* master) : CURVERESOURCE(master), m_test(master) {}
    // Reads the count from the template at the moment of the call. Changing count later does not
    // resize an instance until it chooses its points again.
    void ChoosePointCount() override { SetPointCount(m_test->count); }
    void Write(const std::vector<VECTOR3>& p)
    {
        // Points beyond kMaxPoints are dropped, and entries past the end of p keep their old
        // values. Only the positions are written here: PointCount stays as it was and the mesh has
        // to be updated separately.
        for (size_t i = 0; i < p.size() && i < size_t(kMaxPoints); ++i)
            points[i] = p[i];
    }

private:
    TESTRIBBONMASTER* m_test;
};

// Defined after TESTRIBBON because creating one needs the complete class, while the template's
// class has to come first for the ribbon's constructor.
inline RESOURCE* TESTRIBBONMASTER::CreateNewCopy() { return new TESTRIBBON(this); }

class TESTRIBBONMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "RIBN"; }
    int32_t GetTypeId() const override { return runner::CURVEMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TESTRIBBONMASTER(name, this); }
};

// Makes plain ribbon templates, which have no copies of their own.
class PLAINCURVEMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "PCRV"; }
    int32_t GetTypeId() const override { return runner::RESOURCEMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new CURVEMASTER(name, this); }
};

// Registers the engine's classes with the effects' tables once per process.
inline void RegisterClassesOnce()
{
    // The static's initialiser runs on the first call only, so later fixtures in the same process
    // skip the registration.
    static const bool done = [] {
        InstallRenderKinds();
        InstallFxKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)done;
}

class RIBBONTEST : public dx9test::DX9STATETEST {
protected:
    void SetUp() override
    {
        RegisterClassesOnce();
        DX9STATETEST::SetUp();
        // The loader environment outlives the test, so its processor count function is kept here
        // and put back in TearDown.
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        // Reporting no processors is what keeps loading on the calling thread, so a template is
        // ready when the call that asked for it returns.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        shaders = new SHADERMANAGER();
        // With a template file an unknown material name makes no material.
        registry->AddManager(shaders, "SHADER", kKindKeepsCopies | kKindHasTemplateFile);
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        ribbons = new TESTRIBBONMANAGER();
        registry->AddManager(ribbons, "RIBBON", 0x02);
        bolts = new TESLAMANAGER();
        registry->AddManager(bolts, "TESLA", 0x02);
        trails = new POLYTRAILMANAGER();
        registry->AddManager(trails, "POLYTRAIL", 0x02);
        plain = new PLAINCURVEMANAGER();
        registry->AddManager(plain, "PLAINCURVE", 0x02);
        // The previous registry pointer is saved, not assumed to be null, so TearDown can restore
        // whatever the base fixture had left there.
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        camera = renderer.GetMainCamera();
        // Drops the messages of the set-up, so a test that compares the error list sees only what
        // it caused itself.
        errors.Take();
    }
    void TearDown() override
    {
        // Destroying the registry destroys its managers, templates and instances. That has to come
        // before the globals are cleared and before the base class takes its device down, since
        // releasing mesh buffers still needs the renderer.
        registry.reset();
        g_Kernel = nullptr;
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        DX9STATETEST::TearDown();
    }

    SHADERMASTER* Material(const char* name) { return static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster(name)); }
    static TEXTUREVALUE Texture(const char* name, int32_t frame = 0)
    {
        TEXTUREVALUE t;
        t.name.Assign(name);
        t.frame = frame;
        return t;
    }
    // A test ribbon template of n points drawn with the material of that name.
    TESTRIBBONMASTER* RibbonTemplate(const char* name, int32_t n, const char* material)
    {
        auto* t = static_cast<TESTRIBBONMASTER*>(ribbons->CreateAndAddMaster(name));
        t->count = n;
        t->SetTexture(Texture(material));
        return t;
    }
    template <class T = TESTRIBBON> T* Copy(RESOURCEMASTER* master, bool activate = true)
    {
        // Null when the master's copy is of another kind than T. Activation is then skipped and
        // the null goes back to the caller, which is why tests assert on the result.
        auto* c = dynamic_cast<T*>(registry->GetResourceById(master->id));
        // Tests acquire without precaching: the template loads on the spot, as reported.
        errors.Forget("(bad precaching!!)");
        if (c && activate)
            c->SetActive(true);
        return c;
    }
    TESLAMASTER* BoltTemplate(const char* name, const char* material)
    {
        auto* t = static_cast<TESLAMASTER*>(bolts->CreateAndAddMaster(name));
        t->SetTexture(Texture(material));
        return t;
    }
    POLYTRAILMASTER* TrailTemplate(const char* name, const char* material)
    {
        auto* t = static_cast<POLYTRAILMASTER*>(trails->CreateAndAddMaster(name));
        t->SetTexture(Texture(material));
        return t;
    }
    MESHMASTER* MeshTemplate(const SAFEID& id) { return dynamic_cast<MESHMASTER*>(registry->GetMasterById(id)); }
    void LookFrom(const VECTOR3& position)
    {
        // Setting the position alone leaves the camera's matrices as they were; the update makes
        // the new view count for ribbons that face the camera.
        camera->SetPos(position);
        camera->UpdateMatrices(true);
    }
    // The index buffer of the template's last rebuild.
    std::vector<uint16_t> Indices(MESHMASTER* mesh)
    {
        auto* ib = static_cast<RenderFaceBufferDx9*>(renderer.GetFaceBuffer(mesh->FaceBuffer()));
        // A mesh without a face buffer, or one whose device buffer does not exist yet, gives an
        // empty list, as does a failed lock.
        if (!ib || !ib->GetDeviceBuffer())
            return {};
        void* memory = nullptr;
        if (ib->GetDeviceBuffer()->Lock(0, 0, &memory, D3DLOCK_READONLY) != D3D_OK)
            return {};
        const auto* i = static_cast<const uint16_t*>(memory);
        // Three indices per face, so 2 faces give 6 values. They are copied out before Unlock
        // because the pointer is valid only while the buffer is locked.
        std::vector<uint16_t> out(i, i + 3 * mesh->TotalFaces());
        ib->GetDeviceBuffer()->Unlock();
        return out;
    }

    KERNEL kernel;
    CAMERA* camera = nullptr;
    std::unique_ptr<RESOURCES> registry;
    // Plain pointers into the registry: they dangle once TearDown has reset it.
    SHADERMANAGER* shaders = nullptr; // all managers owned by the registry
    MESHMANAGER* meshes = nullptr;
    TESTRIBBONMANAGER* ribbons = nullptr;
    TESLAMANAGER* bolts = nullptr;
    POLYTRAILMANAGER* trails = nullptr;
    PLAINCURVEMANAGER* plain = nullptr;

private:
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

// k counts vertices, not points. A ribbon has two vertices per point, so point 8 lies between
// vertices 16 and 17.
inline VECTOR3 VertexAt(const CURVERESOURCE& c, int32_t k)
{
    const MESHVERTEX& v = c.Vertices()[k];
    return VECTOR3(v.x, v.y, v.z);
}

} // namespace ribbontest
