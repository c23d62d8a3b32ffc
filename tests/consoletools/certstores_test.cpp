// certstores lists what the current user's system stores hold; the tests add a
// known certificate and read the listing back.
#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>

#include <string>

#include "gtest/gtest.h"
#include "test_cert_stores.h"
#include "test_support.h"
#include "tool_process.h"

namespace {

// The display name of the intermediate certificate in the fixture bundle. Setup picks the
// certificate by it, and the tests look for it in the output.
const char kIntermediate[] = "Corvane Test Intermediate A";

// Runs certstores.exe with the given arguments and a 30 second limit. A failed run is recorded as
// a test failure, but whatever output was captured is still returned.
std::string Certstores(const std::string& arguments, DWORD* exitCode)
{
    std::string output;
    const std::string command = "\"" + tooltest::ToolPath("certstores.exe") + "\" " + arguments;
    EXPECT_TRUE(tooltest::RunCapturing(command, 30000, exitCode, &output)) << command;
    return output;
}

// Adds the intermediate of the fixture bundle to the user's "ca" store and
// returns its SHA-1 thumbprint in lower-case hex; removed again at the end.
class IntermediateInCaStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Leftovers are removed first, so the count checked at the end is exactly 1.
        testsupport::RemoveTestCertificates();
        const std::string bundle = testsupport::ReadFileText(
            testsupport::ExecutableDirectory() + "fixtures\\chain.p7b");
        ASSERT_FALSE(bundle.empty());
        // The blob points into bundle, which must stay alive while the store is opened. The
        // const_cast is there because CRYPT_DATA_BLOB takes a non-const pointer.
        CRYPT_DATA_BLOB blob = {static_cast<DWORD>(bundle.size()),
                                reinterpret_cast<BYTE*>(const_cast<char*>(bundle.data()))};
        HCERTSTORE source = CertOpenStore(CERT_STORE_PROV_PKCS7, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          0, 0, &blob);
        ASSERT_NE(source, nullptr);
        HCERTSTORE ca = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                                      L"ca");
        ASSERT_NE(ca, nullptr);
        PCCERT_CONTEXT certificate = nullptr;
        // Passing the previous context back to the enumeration also frees it.
        while ((certificate = CertEnumCertificatesInStore(source, certificate)) != nullptr) {
            char name[256] = "";
            CertGetNameStringA(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                               sizeof name);
            // Only the intermediate is added; the bundle's other certificates are skipped.
            if (std::string(name) != kIntermediate)
                continue;
            BYTE hash[20];
            DWORD size = sizeof hash;
            ASSERT_TRUE(CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash,
                                                          &size));
            // Two lower-case hex digits per byte, e.g. byte 0x0a gives "0a", so the 20-byte hash
            // gives 40 characters.
            for (DWORD i = 0; i < size; ++i) {
                char digits[3];
                snprintf(digits, sizeof digits, "%02x", hash[i]);
                thumbprint_ += digits;
            }
            // REPLACE_EXISTING keeps the add from failing on a copy already in the store.
            EXPECT_TRUE(CertAddCertificateContextToStore(ca, certificate,
                                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
        }
        CertCloseStore(ca, 0);
        CertCloseStore(source, 0);
        ASSERT_EQ(testsupport::CountCertificates(L"ca", kIntermediate), 1);
    }
    void TearDown() override { testsupport::RemoveTestCertificates(); }

    std::string thumbprint_;
};

TEST_F(IntermediateInCaStore, ListsStoreSubjectIssuerAndThumbprint)
{
    DWORD exitCode = 99;
    const std::string output = Certstores("--match \"Intermediate A\"", &exitCode);
    EXPECT_EQ(exitCode, 0u) << output;
    // rfind with position 0 finds only a match at the start, so this checks that the output begins
    // with "ca ".
    EXPECT_EQ(output.rfind("ca ", 0), 0u) << output;
    EXPECT_NE(output.find(kIntermediate), std::string::npos) << output;
    EXPECT_NE(output.find("issued by Corvane Test Root"), std::string::npos) << output;
    EXPECT_NE(output.find("sha1 " + thumbprint_), std::string::npos) << output;
}

TEST_F(IntermediateInCaStore, OnlyTheNamedStoresAreListed)
{
    DWORD exitCode = 99;
    const std::string inRoot = Certstores("--match \"Intermediate A\" root", &exitCode);
    // With a store named, certstores looks only there. The intermediate is in "ca", not "root", so
    // the run finds nothing and exits 1.
    EXPECT_EQ(exitCode, 1u) << inRoot;
    EXPECT_EQ(inRoot.find(kIntermediate), std::string::npos) << inRoot;

    const std::string inCa = Certstores("--match \"Intermediate A\" ca", &exitCode);
    EXPECT_EQ(exitCode, 0u) << inCa;
    EXPECT_NE(inCa.find(kIntermediate), std::string::npos) << inCa;
}

TEST(Certstores, NoMatchExitsWith1AndAUsageErrorWith2)
{
    DWORD exitCode = 99;
    const std::string output = Certstores("--match \"Corvane Test No Such Name\"", &exitCode);
    EXPECT_EQ(exitCode, 1u);
    // No match prints nothing at all.
    EXPECT_TRUE(output.empty()) << output;
    Certstores("--bogus", &exitCode);
    EXPECT_EQ(exitCode, 2u);
}

}  // namespace
