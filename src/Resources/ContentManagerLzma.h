#pragma once
#include "Resources/ContentManager.h"

namespace vossik {

// The content manager the pack-file layer installs. Additional-content packs are not looked
// for yet: it answers as the default, with no additional content.
class CONTENTMANAGERLZMA : public CONTENTMANAGER {
public:
    static ICONTENTMANAGER* Create() { return new CONTENTMANAGERLZMA(); }
};

} // namespace vossik
