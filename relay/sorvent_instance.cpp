#include "sorvent_instance.h"

HINSTANCE g_instance;
