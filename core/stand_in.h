#pragma once
// Visible stand-ins for what text from outside (a remote client's name or
// command, a line typed at the host's console) must not write raw: control
// characters below 32 and 127 in caret form, "^J" for a newline, "^[" for an
// escape, "^?" for 127, so that such a text can neither start a line of its
// own nor send a terminal sequence, and the reader can still tell which
// character was sent; bytes that are no valid UTF-8, and the UTF-8 forms of
// the controls 128 to 159 (which some terminals obey), as U+FFFD; the
// characters that turn the text's direction, break its line or are
// invisible (U+200E/F, U+202A-202E, U+2066-2069, U+2028/9, U+FEFF) by their
// code, as "<U+202E>".
#include <cstddef>

// The most bytes one byte of the text may become.
constexpr size_t STAND_IN_GROWTH = 3;

// Whether the text holds any control character.
bool has_control(const char* text);
// Whether the text holds anything stand_in_copy would replace.
bool needs_stand_ins(const char* text);
// Copies text into out (size bytes with its NUL, size > 0) with every control
// character as its caret pair, every byte of invalid UTF-8 as U+FFFD and each
// of the characters above by its code; a
// text that does not fit is cut, never inside a pair or a character.
void stand_in_copy(char* out, size_t size, const char* text);
