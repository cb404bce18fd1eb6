// Where the build has vector kernels, and how a region of code is compiled
// for a wider instruction set than the build's baseline.
//
// KIV_X86_64 is 1 on x86-64, where SSE2 is the baseline and the kernels have
// SSE2, SSSE3, AVX2 and AVX-512 variants; elsewhere only the scalar kernels
// are built.
//
// Every function defined between KIV_BEGIN_TARGET("isa") and
// KIV_END_TARGET(), lambdas and member functions included, is compiled for
// the named extensions, with GCC and with clang alike. Such code runs only
// where a kernel table installed it for a processor that has them. No
// standard header may be included inside a region: its inline functions
// would be compiled for the wider set and could then be shared with the rest
// of the library.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define KIV_X86_64 1
#else
#define KIV_X86_64 0
#endif

#if defined(__clang__)
#define KIV_BEGIN_TARGET(isa) \
    _Pragma(KIV_TARGET_STR(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define KIV_END_TARGET() _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define KIV_BEGIN_TARGET(isa) _Pragma("GCC push_options") _Pragma(KIV_TARGET_STR(GCC target(isa)))
#define KIV_END_TARGET() _Pragma("GCC pop_options")
#else
#define KIV_BEGIN_TARGET(isa)
#define KIV_END_TARGET()
#endif

#define KIV_TARGET_STR(x) #x
