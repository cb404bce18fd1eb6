// Regions of code compiled for a wider instruction set than the build's
// baseline, for kernels that run only where the processor has it. GCC and
// clang spell this differently; both forms apply the target to every
// function defined between BEGIN and END.
#pragma once

// One function compiled for a wider instruction set.
#if defined(__GNUC__) || defined(__clang__)
#define KIV_TARGET(features) __attribute__((target(features)))
#else
#define KIV_TARGET(features)
#endif

#if defined(__clang__)
#define KIV_BEGIN_TARGET(isa) _Pragma(KIV_TARGET_STR(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define KIV_END_TARGET() _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define KIV_BEGIN_TARGET(isa) _Pragma("GCC push_options") _Pragma(KIV_TARGET_STR(GCC target(isa)))
#define KIV_END_TARGET() _Pragma("GCC pop_options")
#else
#define KIV_BEGIN_TARGET(isa)
#define KIV_END_TARGET()
#endif

#define KIV_TARGET_STR(x) #x
