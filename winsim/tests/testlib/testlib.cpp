// A small library for the module tests: one function and one data export.
#include <windows.h>

extern "C" __declspec(dllexport) int winsimTestLibAnswer() { return 42; }
extern "C" {
__declspec(dllexport) int winsimTestLibData = 7;
}
