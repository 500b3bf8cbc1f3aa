#pragma once
// DORVAN_API marks what the core library exports: its public classes, free
// functions and globals. Everything else stays inside the library.

#if defined(__GNUC__) || defined(__clang__)
#define DORVAN_API __attribute__((visibility("default")))
#else
#define DORVAN_API
#endif
