#include "platform/tethering/Tethering.h"
