// Installs the maker's certificate chain (a DER PKCS #7 bundle) into the current
// user's certificate stores: self-issued certificates into "root", the others
// into "ca". Silent; the caller ignores the outcome.
#pragma once

#include <windows.h>

// Reads the bundle file whole and imports it. 1 once the file was read and
// handed to ImportCertificateBundle (whatever that reported); 0 when the path is
// empty or the file cannot be found, opened, read or buffered.
int ImportTrustChainFile(const char* path);

// Adds every certificate of an encoded bundle. 0 when every certificate was
// added; else the Windows error of the step that ended the walk or of the last
// certificate that was not added.
DWORD ImportCertificateBundle(const BYTE* data, DWORD size);

// Adds one DER certificate to "root" when its issuer name equals its subject
// name, else to "ca"; a certificate the store already holds is reused.
BOOL AddCertificateToSystemStore(const BYTE* data, DWORD size);
