// Talks to a running Dalmere from outside, as other processes of the machine would:
//   daemonctl find [SECONDS]     wait for the daemon's hidden dialog, print its window and process
//   daemonctl request TEXT       clipboard insert request: TEXT as CF_TEXT on the clipboard,
//                                then the registered message "WM_HM_KEY_SETPIN_SHOW" to the dialog;
//                                prints the value the daemon returned (the event library's result,
//                                0 when no report was made)
//   daemonctl close [SECONDS]    ask the dialog to close (WM_SYSCOMMAND SC_CLOSE), as its system
//                                menu would, and wait for the daemon to end
// Exit code 0 on success, 1 when the step did not happen, 2 on a usage error.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kDialogTitle[] = "HMKeyDaemon";
const char kRequestMessage[] = "WM_HM_KEY_SETPIN_SHOW";
// The daemon's UI thread may sleep several seconds inside a device-change message.
const UINT kSendTimeoutMs = 30000;

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != nullptr)
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The dialog is a top-level window with the title "HMKeyDaemon"; it stays hidden.
HWND FindDaemonDialog(DWORD waitMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND dialog = FindWindowA("#32770", kDialogTitle);
        if (dialog == nullptr)
            dialog = FindWindowA(nullptr, kDialogTitle);
        if (dialog != nullptr || GetTickCount() - start >= waitMs)
            return dialog;
        Sleep(100);
    }
}

DWORD SecondsArgument(int argc, char** argv, int index, DWORD fallback)
{
    if (argc <= index)
        return fallback * 1000;
    return static_cast<DWORD>(strtoul(argv[index], nullptr, 10)) * 1000;
}

bool PutClipboardText(HWND owner, const char* text)
{
    const size_t size = strlen(text) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr)
        return false;
    void* data = GlobalLock(memory);
    if (data == nullptr) {
        GlobalFree(memory);
        return false;
    }
    memcpy(data, text, size);
    GlobalUnlock(memory);

    // Another process may hold the clipboard for a moment.
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
        opened = OpenClipboard(owner) != FALSE;
        if (!opened)
            Sleep(100);
    }
    if (!opened) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_TEXT, memory) != nullptr;
    CloseClipboard();
    if (!placed)
        GlobalFree(memory);  // the clipboard owns it only when the call succeeded
    return placed;
}

int Find(DWORD waitMs)
{
    HWND dialog = FindDaemonDialog(waitMs);
    if (dialog == nullptr) {
        printf("no \"%s\" dialog found\n", kDialogTitle);
        return 1;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(dialog, &processId);
    printf("dialog \"%s\": window %p, process %lu, %s\n", kDialogTitle,
           static_cast<void*>(dialog), processId, IsWindowVisible(dialog) ? "visible" : "hidden");
    return 0;
}

int Request(const char* text)
{
    HWND dialog = FindDaemonDialog(0);
    if (dialog == nullptr) {
        printf("no \"%s\" dialog found\n", kDialogTitle);
        return 1;
    }
    const UINT message = RegisterWindowMessageA(kRequestMessage);
    if (message == 0) {
        printf("RegisterWindowMessage(\"%s\") failed: error %lu\n", kRequestMessage, GetLastError());
        return 1;
    }
    // The clipboard's owner must be a window of this process; a message-only window will do.
    HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    const bool placed = PutClipboardText(owner, text);
    if (owner != nullptr)
        DestroyWindow(owner);
    if (!placed) {
        printf("could not put the text on the clipboard: error %lu\n", GetLastError());
        return 1;
    }
    printf("clipboard (CF_TEXT): \"%s\"\n", text);
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(dialog, message, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result) == 0) {
        printf("sending \"%s\" (0x%04X) failed: error %lu\n", kRequestMessage, message,
               GetLastError());
        return 1;
    }
    printf("sent \"%s\" (0x%04X) to window %p: result %ld (%s)\n", kRequestMessage, message,
           static_cast<void*>(dialog), static_cast<long>(result),
           result == 0 ? "no insert report" : "the event library's answer to the insert report");
    return 0;
}

int Close(DWORD waitMs)
{
    HWND dialog = FindDaemonDialog(0);
    if (dialog == nullptr) {
        printf("no \"%s\" dialog found\n", kDialogTitle);
        return 1;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(dialog, &processId);
    Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0)) {
        printf("posting WM_SYSCOMMAND SC_CLOSE failed: error %lu\n", GetLastError());
        return 1;
    }
    printf("posted WM_SYSCOMMAND SC_CLOSE to window %p (process %lu)\n",
           static_cast<void*>(dialog), processId);
    if (process.get() == nullptr || WaitForSingleObject(process.get(), waitMs) != WAIT_OBJECT_0) {
        printf("process %lu has not ended\n", processId);
        return 1;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    printf("process %lu ended with exit code %lu\n", processId, exitCode);
    return 0;
}

int Usage()
{
    fprintf(stderr,
            "usage: daemonctl find [SECONDS]\n"
            "       daemonctl request TEXT\n"
            "       daemonctl close [SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return Usage();
    if (strcmp(argv[1], "find") == 0 && argc <= 3)
        return Find(SecondsArgument(argc, argv, 2, 0));
    if (strcmp(argv[1], "request") == 0 && argc == 3)
        return Request(argv[2]);
    if (strcmp(argv[1], "close") == 0 && argc <= 3)
        return Close(SecondsArgument(argc, argv, 2, 10));
    return Usage();
}
