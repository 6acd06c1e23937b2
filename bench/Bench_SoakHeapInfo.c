/* Preloaded into the runner by the soak benchmark: every ZK_HEAPINFO_INTERVAL
 * seconds (5) a thread writes the C heap's account (malloc_info) to the file
 * ZK_HEAPINFO_FILE names, whole each time (written beside it and renamed).
 * The stream and its buffer are made at load, on the main thread, so that the
 * thread asks the heap for nothing and makes no arena of its own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char g_path[4096], g_temporary[4200];
static char g_text[1 << 20];
static FILE* g_stream;
static unsigned g_interval = 5;

static void* Writer(void* unused)
{
    (void)unused;
    for (;;)
    {
        sleep(g_interval);
        rewind(g_stream);
        malloc_info(0, g_stream);
        fflush(g_stream);
        const long n = ftell(g_stream);
        if (n <= 0 || n >= (long)sizeof g_text) continue;
        const int fd = open(g_temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        const int whole = write(fd, g_text, (size_t)n) == n;
        close(fd);
        if (whole) rename(g_temporary, g_path);
    }
    return NULL;
}

__attribute__((constructor)) static void Start(void)
{
    const char* path = getenv("ZK_HEAPINFO_FILE");
    const char* interval = getenv("ZK_HEAPINFO_INTERVAL");
    if (path == NULL || path[0] == 0 || strlen(path) >= sizeof g_path) return;
    if (interval != NULL && atoi(interval) > 0) g_interval = (unsigned)atoi(interval);
    strcpy(g_path, path);
    snprintf(g_temporary, sizeof g_temporary, "%s.part", path);
    /* Children the runner starts do not write it again. */
    unsetenv("ZK_HEAPINFO_FILE");
    g_stream = fmemopen(g_text, sizeof g_text, "w");
    if (g_stream == NULL) return;
    setvbuf(g_stream, NULL, _IONBF, 0);
    pthread_t thread;
    if (pthread_create(&thread, NULL, Writer, NULL) == 0) pthread_detach(thread);
}
