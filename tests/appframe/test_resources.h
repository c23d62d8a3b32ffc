#pragma once

#define IDD_PROBE 200
// No template has this id.
#define IDD_MISSING 201
