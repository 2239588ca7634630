/* Stops a program abruptly (SIGKILL) just before its Nth change under a
 * folder, as a pulled card or a power cut would: preloaded into the program
 * under test, it counts the renames, removals and openings for writing of
 * paths below QND_CRASH_ROOT and kills the process at number QND_CRASH_AT
 * (0 or unset: never). At a normal end the count goes to QND_CRASH_COUNT_FILE
 * when that is set, so that a test learns how many points there are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long g_count;

static int Below(const char* path)
{
    const char* root = getenv("QND_CRASH_ROOT");
    size_t length;
    if (!root || !*root || !path)
        return 0;
    length = strlen(root);
    return strncmp(path, root, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static void Change(const char* path)
{
    const char* at;
    if (!Below(path))
        return;
    ++g_count;
    at = getenv("QND_CRASH_AT");
    if (at && atol(at) == g_count)
        raise(SIGKILL);
}

static int Writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

__attribute__((destructor)) static void TellCount(void)
{
    const char* file = getenv("QND_CRASH_COUNT_FILE");
    FILE* out;
    if (!file || !*file || !(out = fopen(file, "w")))
        return;
    fprintf(out, "%ld\n", g_count);
    fclose(out);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

int rename(const char* from, const char* to)
{
    Change(Below(from) ? from : to);
    return REAL("rename", int (*)(const char*, const char*))(from, to);
}

int unlink(const char* path)
{
    Change(path);
    return REAL("unlink", int (*)(const char*))(path);
}

int remove(const char* path)
{
    Change(path);
    return REAL("remove", int (*)(const char*))(path);
}

int rmdir(const char* path)
{
    Change(path);
    return REAL("rmdir", int (*)(const char*))(path);
}

static mode_t ModeOf(int flags, va_list* arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(*arguments, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    mode_t mode;
    va_start(arguments, flags);
    mode = ModeOf(flags, &arguments);
    va_end(arguments);
    if (Writes(flags))
        Change(path);
    return REAL("open", int (*)(const char*, int, ...))(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    mode_t mode;
    va_start(arguments, flags);
    mode = ModeOf(flags, &arguments);
    va_end(arguments);
    if (Writes(flags))
        Change(path);
    return REAL("open64", int (*)(const char*, int, ...))(path, flags, mode);
}
