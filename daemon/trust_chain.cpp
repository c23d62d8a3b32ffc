/*
 * Reads a certificate bundle file into a heap buffer, decodes it as a PKCS #7 message and adds
 * each embedded certificate to a current-user system store. The store is chosen separately for
 * each certificate. ImportTrustChainFile owns the file handle and buffer, ImportCertificateBundle
 * owns the message handle, and each call of AddCertificateToSystemStore owns one certificate
 * context and one store. Each function releases what it owns on a single exit path. Failures
 * travel as Windows error codes, which is why the store step saves and restores the last error
 * around its cleanup.
 */
#include "trust_chain.h"

#include <shlwapi.h>
#include <wincrypt.h>

namespace {

// Passed wherever the CryptoAPI takes a message or certificate encoding type.
const DWORD kMessageEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The walk fetches each certificate into one fixed buffer; a longer certificate
// ends it with ERROR_MORE_DATA.
const DWORD kCertificateBufferSize = 4096;

}  // namespace

int ImportTrustChainFile(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    if (!PathFileExistsA(path)) {
        return 0;
    }

    int result = 0;
    BYTE* buffer = nullptr;
    DWORD length = 0;
    // Share mode 0 opens the file exclusively, so no other handle can write the bundle while it is
    // read.
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        goto cleanup;
    }

    {
        // A bundle of 4 GiB or more is no certificate chain; it is refused
        // rather than read in part.
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file, &size) || size.QuadPart > MAXDWORD - 1) {
            goto cleanup;
        }
        length = static_cast<DWORD>(size.QuadPart);
    }

    // A zero-byte file still gets a valid block here and counts as read, so it returns 1; its
    // decode failure stays inside ImportCertificateBundle.
    buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length));
    if (buffer == nullptr) {
        goto cleanup;
    }

    {
        DWORD read = 0;
        if (!ReadFile(file, buffer, length, &read, nullptr)) {
            goto cleanup;
        }
    }
    // The file is closed before the import so it is not held while the stores are written. Setting
    // INVALID_HANDLE_VALUE keeps the cleanup from closing it a second time.
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;

    ImportCertificateBundle(buffer, length);
    result = 1;

cleanup:
    if (buffer != nullptr) {
        HeapFree(GetProcessHeap(), 0, buffer);
    }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return result;
}

DWORD ImportCertificateBundle(const BYTE* data, DWORD size)
{
    DWORD result = 0;
    DWORD count = 0;
    DWORD countLength = sizeof count;

    // A message type of 0 makes the decoder take the type from the data itself.
    HCRYPTMSG message = CryptMsgOpenToDecode(kMessageEncoding, 0, 0, 0, nullptr, nullptr);
    if (message == nullptr) {
        return GetLastError();
    }
    // TRUE marks this as the final and only block, so the whole bundle must be in data.
    if (!CryptMsgUpdate(message, data, size, TRUE)) {
        result = GetLastError();
        goto cleanup;
    }
    if (!CryptMsgGetParam(message, CMSG_CERT_COUNT_PARAM, 0, &count, &countLength)) {
        result = GetLastError();
        goto cleanup;
    }

    for (DWORD index = 0; index < count; ++index) {
        BYTE certificate[kCertificateBufferSize] = {};
        // Reset on each pass because CryptMsgGetParam overwrites it with the length it wrote.
        DWORD certificateLength = sizeof certificate;
        if (!CryptMsgGetParam(message, CMSG_CERT_PARAM, index, certificate, &certificateLength)) {
            result = GetLastError();
            goto cleanup;
        }
        // A failed certificate does not stop the walk; its code stays the result
        // unless a later failure replaces it.
        if (!AddCertificateToSystemStore(certificate, certificateLength)) {
            result = GetLastError();
        }
    }

cleanup:
    CryptMsgClose(message);
    return result;
}

BOOL AddCertificateToSystemStore(const BYTE* data, DWORD size)
{
    // A DER certificate begins with a nonzero tag byte, so a leading 0 is refused before any
    // decoding.
    if (data == nullptr || size == 0 || data[0] == 0) {
        return FALSE;
    }

    PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, data, size);
    if (context == nullptr) {
        return FALSE;
    }

    // Root or not is decided by the names alone; signature and extensions are
    // not consulted.
    const bool selfIssued = CertCompareCertificateName(kMessageEncoding,
                                                       &context->pCertInfo->Issuer,
                                                       &context->pCertInfo->Subject) != FALSE;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, kMessageEncoding, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER,
                                     selfIssued ? L"root" : L"ca");
    if (store == nullptr) {
        // The error is saved before the context is freed and then restored, so
        // ImportCertificateBundle reads the store's error.
        const DWORD error = GetLastError();
        CertFreeCertificateContext(context);
        SetLastError(error);
        return FALSE;
    }

    // With CERT_STORE_ADD_USE_EXISTING, a certificate the store already holds counts as a success
    // and is not added twice.
    const BOOL added = CertAddCertificateContextToStore(store, context,
                                                        CERT_STORE_ADD_USE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertFreeCertificateContext(context);
    // The force flag also frees every context still obtained from the store.
    CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
    SetLastError(error);
    return added;
}
