#pragma once
// TESSARY_PREFETCH(address, forWrite): starts loading the cache line at address, to be read
// (forWrite 0) or written (1), and changes nothing else. The address is only computed, never
// read, so it may lie past an array's end. Where the compiler has no such hint, or
// TESSARY_NO_PREFETCH_HINT is defined, it does nothing; its arguments are then not evaluated.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(TESSARY_NO_PREFETCH_HINT)
#define TESSARY_PREFETCH(address, forWrite) __builtin_prefetch((address), (forWrite))
#else
#define TESSARY_PREFETCH(address, forWrite) ((void)sizeof(address), (void)sizeof(forWrite))
#endif
