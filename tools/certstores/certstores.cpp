// Lists the certificates of the current user's system stores, e.g. to see what
// Dalmere's trust chain import put there:
//   certstores [--match TEXT] [STORE...]     (default stores: root ca)
// One line per certificate: store, subject, issuer, SHA-1 thumbprint. With
// --match only certificates whose subject contains TEXT are listed.
// Exit code 0 when at least one certificate was listed, 1 when none, 2 on a usage error.
#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

std::string NameOf(PCCERT_CONTEXT certificate, DWORD flags)
{
    char name[512] = "";
    CertGetNameStringA(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, name,
                       sizeof name);
    return name;
}

std::string ThumbprintOf(PCCERT_CONTEXT certificate)
{
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash, &size))
        return "?";
    std::string text;
    for (DWORD i = 0; i < size; ++i) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02x", hash[i]);
        text += digits;
    }
    return text;
}

// Returns the number of certificates listed, or -1 when the store cannot be opened.
int ListStore(const std::string& storeName, const std::string& match)
{
    const std::wstring wideName(storeName.begin(), storeName.end());
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG,
                                     wideName.c_str());
    if (store == nullptr) {
        printf("%-5s (cannot be opened: error %lu)\n", storeName.c_str(), GetLastError());
        return -1;
    }
    int listed = 0;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        const std::string subject = NameOf(certificate, 0);
        if (!match.empty() && subject.find(match) == std::string::npos)
            continue;
        printf("%-5s %-32s issued by %-32s sha1 %s\n", storeName.c_str(), subject.c_str(),
               NameOf(certificate, CERT_NAME_ISSUER_FLAG).c_str(), ThumbprintOf(certificate).c_str());
        ++listed;
    }
    CertCloseStore(store, 0);
    return listed;
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::string match;
    std::vector<std::string> stores;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--match") == 0 && i + 1 < argc) {
            match = argv[++i];
        } else if (argv[i][0] == '-') {
            fprintf(stderr, "usage: certstores [--match TEXT] [STORE...]\n");
            return 2;
        } else {
            stores.push_back(argv[i]);
        }
    }
    if (stores.empty())
        stores = {"root", "ca"};
    int listed = 0;
    for (const std::string& store : stores) {
        const int count = ListStore(store, match);
        if (count > 0)
            listed += count;
    }
    return listed > 0 ? 0 : 1;
}
