#pragma once
#include "core/objects/CmdBase.h"

namespace vossik {

// The precache object (sets of templates loaded ahead of use).
class IPRECACHE : public CMDBASE {};

// Created and deleted by the kernel.
extern IPRECACHE* g_Precache;

} // namespace vossik
