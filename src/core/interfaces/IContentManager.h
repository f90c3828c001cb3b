#pragma once

namespace vossik {

// The content manager (additional content packs); stepped once per frame.
class ICONTENTMANAGER {
public:
    virtual ~ICONTENTMANAGER() = default;
    virtual void Update() {}
};

// Created and deleted by the kernel.
extern ICONTENTMANAGER* g_ContentManager;

} // namespace vossik
