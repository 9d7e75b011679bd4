// Starts a program, waits the given milliseconds and ends it with TerminateProcess, as a task
// manager does: terminate_helper MILLISECONDS COMMAND-LINE...
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    DWORD wait = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    std::wstring line;
    for (int i = 2; i < argc; ++i) {
        if (i > 2) line += L' ';
        line += L'"';
        line += argv[i];
        line += L'"';
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
        return 3;
    // 0 when the program ended by itself before the wait was over.
    int result = WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT ? 1 : 0;
    if (result == 1) TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
