// failure_line.h - the one line a run that cannot go on says before it ends with status 1.
// On Linux and in a web page it goes to stderr; a Windows program has no console, so the same
// line is shown in a message box (and written to stderr too where one was given it, as from
// a console with 2>file). Allocates nothing: it also says that memory ran out.
#pragma once

#include <cstddef>

// line: length bytes of UTF-8 ending in a newline; title: the program's name.
void sayFailureLine(const char* title, const char* line, std::size_t length);
