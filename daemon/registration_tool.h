// Start of the maker's PKCS#11 registration tools.
#pragma once

// Starts KALDRONPKCSUtil.exe -install hidden and, on a 64-bit system, 5 s
// later KALDRONPKCSUtil64.exe -install, both from the maker's tool folder.
// Neither is waited for. Always 1.
int RunRegistrationTool(void);
