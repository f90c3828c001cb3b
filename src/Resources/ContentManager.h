#pragma once
#include "core/IContentManager.h"

namespace vossik {

struct CONTENTINFO;
struct CONTENTLIST;
// Told once per accepted request whether it succeeded.
using CONTENTCALLBACK = void (*)(bool result);

// Additional content. The default has none: every request is a harmless no-op, the expansion
// steps succeed and the manager is never busy.
class CONTENTMANAGER : public ICONTENTMANAGER {
public:
    virtual bool ReSet() { return false; }
    virtual bool IsContentAvailable(const CONTENTINFO* content) { return false; }
    virtual bool CheckAdditionalContent(CONTENTLIST* list, CONTENTCALLBACK callback) { return false; }
    virtual bool LoadContent(CONTENTLIST* list, CONTENTCALLBACK callback) { return false; }
    virtual bool UnloadContent(CONTENTLIST* list) { return false; }
    void Update() override {}
    virtual void OnContentHook() {}
    virtual bool LoadExpansionMasters() { return true; }
    virtual bool LoadExpansionShaders() { return true; }
    virtual void ClearContentList() {}
    virtual bool IsBusy() { return false; }
};

} // namespace vossik
