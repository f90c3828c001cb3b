#include "PowerUpWorld.h"
