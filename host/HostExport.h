#pragma once
// Symbol visibility of the host API library. Everything else in the project is built with
// hidden visibility; only what is marked HOST_API crosses the library boundary.
#if defined(_WIN32)
#if defined(TESSARY_HOST_BUILDING)
#define HOST_API __declspec(dllexport)
#else
#define HOST_API __declspec(dllimport)
#endif
#else
#define HOST_API __attribute__((visibility("default")))
#endif
