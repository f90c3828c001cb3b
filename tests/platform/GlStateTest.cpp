#include "GlTestUtil.h"
