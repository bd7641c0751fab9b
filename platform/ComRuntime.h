// The client side of the component runtime; its interface is the public velmora/Runtime.h.
#pragma once

#include "velmora/Runtime.h"
