#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelVector.h"

class SkelModel;
class SkelSubmesh;

// Cloth: the vertices of spring weight above 0 of submeshes with springs and internal data
// move by a damped Verlet step under gravity (times the weight) plus a constant force
// (divided by the weight), then two relaxation passes over the springs pull them toward their
// idle lengths; weight-0 vertices stay where the skinning put them and anchor the cloth. With
// collision on, vertices are pushed out of the bones' current boxes. Springs whose ends lie
// outside the vertex list are skipped. Borrows its model. Thread: the one that updates it.
class SkelSpringSystem : public Skel::pool_allocated<SkelSpringSystem> {
public:
    explicit SkelSpringSystem(SkelModel* model) : m_model(model) {}

    const SkelVector& GetGravityVector() const { return m_gravity; }
    void SetGravityVector(const SkelVector& gravity) { m_gravity = gravity; }
    const SkelVector& GetForceVector() const { return m_force; }
    void SetForceVector(const SkelVector& force) { m_force = force; }
    void SetCollisionDetection(bool collision) { m_isCollision = collision; }

    // Force of every weighted vertex := force + gravity * weight (the time step is unused).
    void ComputeForces(SkelSubmesh* submesh, float deltaTime);
    // The Verlet step, collision, then the relaxation passes.
    void ComputeVertices(SkelSubmesh* submesh, float deltaTime);
    // Both steps on every submesh with springs and internal data, meshes and submeshes in order.
    void Update(float deltaTime);

private:
    // Puts a position that ended inside a bone box onto its nearest face, and back to
    // `before` when it then lies on or inside all six planes.
    void Collide(SkelVector& position, const SkelVector& before) const;
    void Relax(SkelSubmesh* submesh) const;

    SkelModel* m_model;
    SkelVector m_gravity{0.0f, 0.0f, -98.1f};
    SkelVector m_force{0.0f, 0.5f, 0.0f};
    bool m_isCollision = false;
};
