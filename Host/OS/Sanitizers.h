// ZK_ASAN is 1 in a build with the address sanitizer, with either compiler
// (g++ defines __SANITIZE_ADDRESS__, clang answers __has_feature), else 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_ASAN 1
#endif
#endif
#ifndef ZK_ASAN
#define ZK_ASAN 0
#endif
