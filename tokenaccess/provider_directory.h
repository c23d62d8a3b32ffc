// Location of the cryptographic provider's module, from its registry entry.
#pragma once

// Fills directory (MAX_PATH bytes) with the directory of the provider's
// "Image Path", final backslash included, or with the empty text when the
// registry gives none. The name is used unchanged, also when empty. Returns 1.
int GetProviderDirectory(const char* providerName, char* directory);
