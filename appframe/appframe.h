// The application and dialog framework Dalmere is built on.
#pragma once

#include "dialog.h"
#include "message_map.h"
#include "win_app.h"
#include "wnd.h"
