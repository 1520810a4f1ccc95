// program_file.h - the path of the program's own file, for its name (program_name.h): argv[0]
// on POSIX systems. On Windows argv[0] is whatever the caller typed (often without .exe) in
// the ANSI code page, so the module's own path is asked for instead, as UTF-8.
#pragma once

#if defined(_WIN32)
// The program's file as Windows knows it, in UTF-8; argv0 where Windows cannot say. Made once,
// in a buffer of its own: allocates nothing.
const char* programFile(const char* argv0);
#else
inline const char* programFile(const char* argv0) { return argv0; }
#endif
