/* Stands in for a running Shotcut in the setup's test: holds the mutex Shotcut holds while it runs,
 * writes READY once it does, and lets it go when STOP appears.
 * Usage: hold_mutex.exe NAME READY STOP */
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4)
        return 2;
    HANDLE mutex = CreateMutexW(NULL, TRUE, argv[1]);
    if (mutex == NULL)
        return 1;
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(ready);
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES)
        Sleep(50);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}
