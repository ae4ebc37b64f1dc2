// The operating system's own calls, for what the standard library cannot do:
// exclusive creation, flushing to disk, locks, signals, file identities, the
// limits on memory.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h; version 2 declares kernel32's K32 functions, so no psapi library is needed
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif
#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
