// stop_signals.h - SIGINT and SIGTERM, the ways to stop the program from outside, handled by
// the display service itself instead of by SDL.
//
// SDL's handlers only queue a quit event, which nothing reads while SDL_Init is still
// connecting: to an X server that accepts and never answers, that is forever. So until the
// screen is open a stop signal ends the process at once, with status 0 as the quit event
// gives later; from then on it asks the loop to end, as SDL's would. A signal the program
// was started with ignored (a background job's SIGINT) stays ignored.
#pragma once

// Before SDL starts: a stop signal ends the process at once.
void catchStopSignals();
// Once the screen is open: a stop signal is a request that stopRequested reports.
void stopSignalsEndTheLoop();
bool stopRequested();
// A descriptor that polls readable (POLLIN) once a stop is requested, so that a wait on the
// window system can wait on it too and miss no signal, whenever it comes; -1 where none
// could be made (a wait then cannot count on it).
int stopRequestFd();
// The handling the process had before catchStopSignals. Safe to call twice.
void releaseStopSignals();
