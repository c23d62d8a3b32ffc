// The current user's "root" and "ca" stores as the trust chain tests see them.
// Test certificates all have subjects starting with "Corvane Test"; the Wine
// prefix outlives a test run, so every test removes them again.
#pragma once

#include <string>

namespace testsupport {

// Number of certificates in the current user's system store whose subject's
// simple display name is exactly `subject`.
int CountCertificates(const wchar_t* storeName, const std::string& subject);

// Deletes every certificate whose subject starts with "Corvane Test" from the
// current user's "root" and "ca" stores.
void RemoveTestCertificates();

}  // namespace testsupport
