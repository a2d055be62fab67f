#include "kh.h"
