#include "ka.h"
