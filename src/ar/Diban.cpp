#include "ar/Diban.h"
