#pragma once
// The X display going away under the program (its server ended, its
// connection broke). Xlib's own answer is exit(), whose hooks would run the
// engine's shutdown, and SDL's closing of the window waits for an answer
// from the display that never comes: the program spun for ever. Instead the
// program ends at once, making no further call to the display.

namespace host {

// Hears the display's name (as Xlib gives it) and reports the loss; must not
// call the display. The program then ends with code 1.
using DisplayLost = void (*)(const char* display);

// The hook that reports the loss; without one the loss is told on stderr.
void on_display_lost(DisplayLost hook);

// Called once the video subsystem has started: when it talks to an X
// display, the loss of that display (or any other the program holds) from
// now on ends the program as above.
void watch_display_loss();

} // namespace host
