#pragma once
// The termination signals of the shell and of service managers (SIGINT,
// SIGTERM). One asks the program to end through its orderly shutdown, which
// the engine's next frame starts. When that cannot work, a signal ends the
// program at once instead: one that comes before the first frame (start-up
// may wait on a file for ever), one that comes while a frame has run for
// seconds (a script that never waits holds its frame for ever), or one that
// comes while the program is still there well after an earlier one. A
// request still not taken when a frame has run for seconds ends it at once too.

namespace host {

// A frame that has run this long takes no more orders: a signal ends the
// program at once.
constexpr double SIGNAL_STUCK_FRAME_SECONDS = 3.0;
// Signals that come this soon after the first are the same request: a
// terminal's Ctrl+C reaches every program of its job, a wrapper that passes
// signals on and the program alike, and held down it repeats.
constexpr double SIGNAL_SAME_REQUEST_SECONDS = 0.5;

// Ends the program at once; called on a thread of its own, never in a signal
// handler, with the signal that asked. Should it return, the program ends
// with code 128 + signal.
using EndAtOnce = void (*)(int signal);

// From now on SIGINT and SIGTERM raise the request that
// take_termination_signal reports, or call end_at_once; SDL installs no
// handlers of its own for them. SIGPIPE is ignored: a write to a peer that
// went away reports an error instead of ending the program.
void catch_termination_signals(EndAtOnce end_at_once);

// Whether a termination signal came since the last call.
bool take_termination_signal();

// The main loop's frames, which the signals measure: one begins, one ends.
void frame_begins();
void frame_ends();

} // namespace host
