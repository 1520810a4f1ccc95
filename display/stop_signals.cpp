// stop_signals.cpp - SIGINT and SIGTERM: at once before the screen is open, a request after.
#include "display/stop_signals.h"

#include <errno.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM};

volatile sig_atomic_t endAtOnce = 1;
volatile sig_atomic_t requested = 0;
volatile sig_atomic_t requestFd = -1;  // an eventfd the handler counts up once the loop runs
struct sigaction previous[2];
bool caught[2] = {false, false};

void onStopSignal(int /*signal*/) {
    if (endAtOnce != 0) {
        _exit(0);
    }
    requested = 1;
    if (requestFd >= 0) {
        const int saved = errno;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(requestFd, &one, sizeof one);
        errno = saved;
    }
}

}  // namespace

void catchStopSignals() {
    endAtOnce = 1;
    requested = 0;
    for (int k = 0; k < 2; ++k) {
        if (caught[k] || sigaction(stopSignals[k], nullptr, &previous[k]) != 0 || previous[k].sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // a read or write goes on, not EINTR; the loop looks at the request
        caught[k] = sigaction(stopSignals[k], &action, nullptr) == 0;
    }
}

void stopSignalsEndTheLoop() {
    if (requestFd < 0) {
        requestFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    endAtOnce = 0;
}

bool stopRequested() { return requested != 0; }

int stopRequestFd() { return requestFd; }

void releaseStopSignals() {
    for (int k = 0; k < 2; ++k) {
        if (caught[k]) {
            sigaction(stopSignals[k], &previous[k], nullptr);
            caught[k] = false;
        }
    }
    endAtOnce = 1;
    requested = 0;
    // Taken out of the handler's reach before it is closed, so no late handler on another
    // thread writes to a descriptor that number may name next.
    const int fd = requestFd;
    requestFd = -1;
    if (fd >= 0) {
        close(fd);
    }
}
