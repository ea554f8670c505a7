#include "core/PreloadShaders.h"
