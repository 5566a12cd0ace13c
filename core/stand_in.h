#pragma once
// Visible stand-ins for control characters in text that came from outside
// (a remote client's name or command): below 32 and 127 are written in caret
// form, "^J" for a newline, "^[" for an escape, "^?" for 127, so that such a
// text can neither start a line of its own nor send a terminal sequence, and
// the reader can still tell which character was sent.
#include <cstddef>

// Whether the text holds any control character.
bool has_control(const char* text);
// Copies text into out (size bytes with its NUL, size > 0) with every control
// character as its caret pair; a text that does not fit is cut, never inside a pair.
void stand_in_copy(char* out, size_t size, const char* text);
