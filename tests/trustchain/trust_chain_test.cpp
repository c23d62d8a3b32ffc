/*
 * Tests the trust chain import against fixture bundles next to the test executable. Each test
 * starts and ends with the test certificates removed, and counts results in the current user's
 * root and ca stores. ImportCertificateBundle reports 0 on success or an error code.
 * ImportTrustChainFile returns 1 or 0 according to whether the file could be read.
 * AddCertificateToSystemStore returns a bool.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "test_cert_stores.h"
#include "test_support.h"
#include "trust_chain.h"

namespace {

using testsupport::CountCertificates;

std::string Fixture(const char* name)
{
    return testsupport::ExecutableDirectory() + "fixtures\\" + name;
}

// Every test starts and ends without test certificates in the user's stores.
class TrustChain : public ::testing::Test {
protected:
    void SetUp() override { testsupport::RemoveTestCertificates(); }
    void TearDown() override { testsupport::RemoveTestCertificates(); }

    static DWORD ImportBundle(const char* fixture)
    {
        const std::string bytes = testsupport::ReadFileText(Fixture(fixture));
        return ImportCertificateBundle(reinterpret_cast<const BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()));
    }

    // Sums over every fixture subject. A store that fails to open adds -1, so a sum of 0 also
    // shows that both stores opened.
    static int TestCertificatesIn(const wchar_t* store)
    {
        int total = 0;
        for (const char* subject : {"Corvane Test Root", "Corvane Test Intermediate A",
                                    "Corvane Test Intermediate B", "Corvane Test Long Before",
                                    "Corvane Test Long", "Corvane Test Long After",
                                    "Corvane Test Twin"}) {
            total += CountCertificates(store, subject);
        }
        return total;
    }
};

TEST_F(TrustChain, RootGoesToRootStoreAndIntermediatesToCaStore)
{
    // ImportTrustChainFile reports success as 1, unlike ImportBundle, where 0 means success.
    ASSERT_EQ(1, ImportTrustChainFile(Fixture("chain.p7b").c_str()));

    EXPECT_EQ(1, CountCertificates(L"root", "Corvane Test Root"));
    EXPECT_EQ(0, CountCertificates(L"ca", "Corvane Test Root"));
    for (const char* intermediate : {"Corvane Test Intermediate A", "Corvane Test Intermediate B"}) {
        SCOPED_TRACE(intermediate);
        EXPECT_EQ(1, CountCertificates(L"ca", intermediate));
        EXPECT_EQ(0, CountCertificates(L"root", intermediate));
    }
}

TEST_F(TrustChain, SecondImportAddsNoCopiesAndStillSucceeds)
{
    ASSERT_EQ(0u, ImportBundle("chain.p7b"));
    // A repeat import still returns 0, and the counts below stay at exactly one each.
    EXPECT_EQ(0u, ImportBundle("chain.p7b"));

    EXPECT_EQ(1, CountCertificates(L"root", "Corvane Test Root"));
    EXPECT_EQ(1, CountCertificates(L"ca", "Corvane Test Intermediate A"));
    EXPECT_EQ(1, CountCertificates(L"ca", "Corvane Test Intermediate B"));
}

TEST_F(TrustChain, OverLongCertificateEndsTheWalkKeepingEarlierOnes)
{
    // The over-long certificate stops the walk with ERROR_MORE_DATA. The certificate before it
    // stays imported, while the long one and the one after it are never added.
    EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), ImportBundle("long.p7b"));

    EXPECT_EQ(1, CountCertificates(L"ca", "Corvane Test Long Before"));
    EXPECT_EQ(0, CountCertificates(L"ca", "Corvane Test Long"));
    EXPECT_EQ(0, CountCertificates(L"ca", "Corvane Test Long After"));
}

// Matching issuer and subject names are enough to go to the root store, even without a self
// signature.
TEST_F(TrustChain, IssuerEqualToSubjectWithoutSelfSignatureCountsAsRoot)
{
    EXPECT_EQ(0u, ImportBundle("twin.p7b"));

    EXPECT_EQ(1, CountCertificates(L"root", "Corvane Test Twin"));
    EXPECT_EQ(0, CountCertificates(L"ca", "Corvane Test Twin"));
}

TEST_F(TrustChain, BundleThatIsNotDerIsRefusedByTheDecoder)
{
    EXPECT_NE(0u, ImportBundle("chain-base64.txt"));
    EXPECT_EQ(0, TestCertificatesIn(L"root") + TestCertificatesIn(L"ca"));
}

// Each case also checks that nothing reached either store; only the return value changes, with 1
// for a file that was read and 0 for one that could not be read.
TEST_F(TrustChain, FileOperationResultDependsOnReadingNotOnTheImport)
{
    // Created for its case and removed at the end; a directory cannot be read as a file.
    CreateDirectoryA(Fixture("a-directory").c_str(), nullptr);
    struct Case {
        std::string path;
        int expected;
    } cases[] = {
        {Fixture("chain-base64.txt"), 1},
        {Fixture("empty.p7b"), 1},
        {Fixture("a-directory"), 0},
        {Fixture("missing.p7b"), 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.expected, ImportTrustChainFile(c.path.c_str()));
        EXPECT_EQ(0, TestCertificatesIn(L"root") + TestCertificatesIn(L"ca"));
    }
    RemoveDirectoryA(Fixture("a-directory").c_str());
}

TEST_F(TrustChain, FileHeldOpenByAnotherOpenerIsNotRead)
{
    // Held with read sharing only, and the import still fails to read, so it must ask for access
    // or sharing that this handle rules out.
    HANDLE held = CreateFileA(Fixture("chain.p7b").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    EXPECT_EQ(0, ImportTrustChainFile(Fixture("chain.p7b").c_str()));
    EXPECT_EQ(0, CountCertificates(L"root", "Corvane Test Root"));
    CloseHandle(held);
}

TEST_F(TrustChain, AddRefusesMissingOrEmptyOrMalformedCertificates)
{
    const BYTE zeroFirst[] = {0x00, 0x30, 0x03};
    const BYTE garbage[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    // A null pointer, zero length, data whose first byte is zero, and malformed bytes are each
    // refused.
    EXPECT_FALSE(AddCertificateToSystemStore(nullptr, 10));
    EXPECT_FALSE(AddCertificateToSystemStore(garbage, 0));
    EXPECT_FALSE(AddCertificateToSystemStore(zeroFirst, sizeof zeroFirst));
    EXPECT_FALSE(AddCertificateToSystemStore(garbage, sizeof garbage));
}

}  // namespace
