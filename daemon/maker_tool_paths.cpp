/*
 * Builds paths into the maker's tool folder under Program Files on the system directory's drive,
 * choosing the x86 folder on 64-bit Windows.
 */
#include "maker_tool_paths.h"

#include <windows.h>

#include <stdio.h>

#include "token_manager_loader.h"

typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO info);

int Is64BitSystem(void)
{
    // Looked up at run time: systems before XP lack the function.
    GetNativeSystemInfoFn getNativeSystemInfo = FindEntryPoint<GetNativeSystemInfoFn>(
        GetModuleHandleA("Kernel32.dll"), "GetNativeSystemInfo");
    if (getNativeSystemInfo == nullptr)
        return 0;
    SYSTEM_INFO info = {};
    getNativeSystemInfo(&info);
    // 1 for x64 or Itanium processors; 0 for others, such as 32-bit x86.
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

void BuildMakerToolPath(char* path, const char* fileName)
{
    char systemDirectory[MAX_PATH] = "";
    // The path stays empty when the system directory cannot be had.
    path[0] = '\0';
    if (GetSystemDirectoryA(systemDirectory, MAX_PATH) == 0)
        return;
    const char* programFiles = Is64BitSystem() ? "Program Files (x86)" : "Program Files";
    // For example, C:\Windows\system32 on a 64-bit system with trust_chain.p7b gives C:\Program
    // Files (x86)\KALDRON\KALDRON tool\trust_chain.p7b. The buffer must hold MAX_PATH bytes, and
    // longer results are cut.
    snprintf(path, MAX_PATH, "%c:\\%s\\KALDRON\\KALDRON tool\\%s", systemDirectory[0],
             programFiles, fileName);
}
