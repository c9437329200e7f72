#pragma once
// The one export macro of the plug-in library; every other symbol is hidden.
#if defined(_WIN32)
#define TESSARY_EXPORT extern "C" __declspec(dllexport)
#else
#define TESSARY_EXPORT extern "C" __attribute__((visibility("default")))
#endif
