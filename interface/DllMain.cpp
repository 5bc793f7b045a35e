// The library sets up nothing on load and releases nothing on unload. This
// is the DLL's entry point itself: no C runtime start-up code runs before it
// (see CMakeLists.txt), so it may call nothing that needs any.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
