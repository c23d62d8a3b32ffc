/*
 * Inspects and cleans the current user's certificate stores for the trust chain tests.
 * CountCertificates opens a system store and counts exact subject name matches.
 * RemoveTestCertificates opens the registry-backed store, collects duplicates of the matching
 * certificates and deletes them after the walk.
 */
#include "test_cert_stores.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

namespace testsupport {

namespace {

HCERTSTORE OpenUserStore(const wchar_t* storeName, LPCSTR provider = CERT_STORE_PROV_SYSTEM_W)
{
    // The location is always the current user's, so the tests need no administrator rights.
    return CertOpenStore(provider, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                         CERT_SYSTEM_STORE_CURRENT_USER, storeName);
}

std::string SubjectOf(PCCERT_CONTEXT certificate)
{
    // Names longer than the buffer are cut to fit, which only matters for comparing subject names
    // longer than 255 characters.
    char name[256] = {};
    CertGetNameStringA(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof name);
    return name;
}

}  // namespace

int CountCertificates(const wchar_t* storeName, const std::string& subject)
{
    HCERTSTORE store = OpenUserStore(storeName);
    if (store == nullptr) {
        return -1;
    }
    int count = 0;
    PCCERT_CONTEXT certificate = nullptr;
    // Each call frees the context it was handed, so the walk needs no explicit free and ends at
    // nullptr.
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        if (SubjectOf(certificate) == subject) {
            ++count;
        }
    }
    CertCloseStore(store, 0);
    // -1 means the store could not be opened, which is kept apart from a count of 0.
    return count;
}

void RemoveTestCertificates()
{
    for (const wchar_t* storeName : {L"root", L"ca"}) {
        // Wine's system store accepts a deletion without writing it through to
        // the registry; the registry store beneath it does.
        HCERTSTORE store = OpenUserStore(storeName, CERT_STORE_PROV_SYSTEM_REGISTRY_W);
        if (store == nullptr) {
            continue;
        }
        std::vector<PCCERT_CONTEXT> doomed;
        PCCERT_CONTEXT certificate = nullptr;
        while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
            // rfind with position 0 only compares at the start, so this is a prefix test.
            if (SubjectOf(certificate).rfind("Corvane Test", 0) == 0) {
                doomed.push_back(CertDuplicateCertificateContext(certificate));
            }
        }
        // Deleting frees the context, so the walk above works on duplicates.
        for (PCCERT_CONTEXT entry : doomed) {
            CertDeleteCertificateFromStore(entry);
        }
        CertCloseStore(store, 0);
    }
}

}  // namespace testsupport
