// failure_line_posix.cpp - the failure line on stderr.
#include <unistd.h>

#include "display/failure_line.h"

// Repeats write, since one call may accept only part of the line.
void sayFailureLine(const char* /*title*/, const char* line, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, line, length);
        // Zero stops too: without progress the loop might never end.
        if (written <= 0) {
            return;
        }
        line += written;
        length -= static_cast<std::size_t>(written);
    }
}
