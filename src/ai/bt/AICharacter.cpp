#include "ai/bt/AICharacter.h"

#include "Scene/net/NetMan.h"
#include "core/Kernel.h"

namespace vossik {

bool IsNetworkGameActive()
{
    const auto* net = dynamic_cast<const NETMAN*>(g_NetMan);
    return net && net->IsConnected();
}

int32_t LocalPeerIndex()
{
    const auto* net = dynamic_cast<const NETMAN*>(g_NetMan);
    return net ? net->GetLocalPeerIdx() : 0;
}

} // namespace vossik
