// Blocks that system libraries keep for the life of the process: fontconfig's
// parser of the system configuration loses one, the GL driver (with the
// sanitizer runtime's records of the code it loads) keeps a few, and D-Bus,
// which the video library opens on an X display, keeps its connection's. The leak
// checker is told so that it reports only our own leaks. Each library that
// loads such code defines the hook (weak, so any one of them serves).
#pragma once
#include "Host/OS/Sanitizers.h"

#if ZK_ASAN
#define ZK_DEFINE_LEAK_SUPPRESSIONS                                                                                    \
    extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()                                         \
    {                                                                                                                  \
        return "leak:libfontconfig.so\n"                                                                               \
               "leak:libdbus-1.so\n"                                                                                   \
               "leak:libubsan\n"                                                                                       \
               "leak:swrast_dri\n"                                                                                     \
               "leak:libgallium\n"                                                                                     \
               "leak:libLLVM\n"                                                                                        \
               "leak:libEGL\n"                                                                                         \
               "leak:libGLX\n";                                                                                        \
    }
#else
#define ZK_DEFINE_LEAK_SUPPRESSIONS
#endif
