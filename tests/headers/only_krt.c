#include "krt.h"
