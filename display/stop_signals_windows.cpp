// stop_signals_windows.cpp - a Windows program with a window and no console gets no SIGINT or
// SIGTERM: it is stopped from outside by a close message to its window (taskkill without /f),
// which SDL turns into the same quit event as the close button. Nothing to catch.
#include "display/stop_signals.h"

void catchStopSignals() {}

void stopSignalsEndTheLoop() {}

bool stopRequested() { return false; }

int stopRequestFd() { return -1; }

void releaseStopSignals() {}
