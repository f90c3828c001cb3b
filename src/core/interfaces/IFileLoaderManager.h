#pragma once

namespace vossik {

// The file-loader manager; stepped once per frame.
class IFILELOADERMANAGER {
public:
    virtual ~IFILELOADERMANAGER() = default;
    virtual void Update() {}
};

// Created and deleted by the kernel.
extern IFILELOADERMANAGER* g_FileLoaderManager;

} // namespace vossik
