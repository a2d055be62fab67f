#include "kdf.h"
