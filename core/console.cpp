/*
 * Shows print output on the text screen and edits the typed command line. Print lines reach a
 * fixed scrollback through output_handler; tagged lines fill a few slots that a later line with
 * the same tag overwrites. update stamps new lines with an expiry and redraws: while hidden, it
 * shows unexpired tagged and recent lines as an overlay, and while shown, the scrollback and the
 * input row. Keys edit the input, walk the history, scroll and complete names, and Enter queues
 * the line on the ConsCmd given to init.
 */
#include "core/console.h"

#include "core/compare_nocase.h"
#include "core/config_variable.h"
#include "core/cons_cmd.h"
#include "core/input_event.h"
#include "core/kassert.h"
#include "core/key_codes.h"
#include "core/key_names.h"
#include "core/numerics.h"
#include "core/print.h"
#include "core/text_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t MOD_LSHIFT = 0x1;
constexpr uint32_t MOD_RSHIFT = 0x2;
constexpr int MAX_TEXT = CONSOLE_LINE_SIZE - 1;

// The commands after which Tab completes variable names.
constexpr const char* variable_commands[] = {"Set", "Toggle", "Cv_Copy", "Cv_Add", "Cv_Mul", "Cv_Div", "Cv_Clip"};

// Truncates to MAX_TEXT characters, so the terminator always fits the line.
void copy_line(char (&dst)[CONSOLE_LINE_SIZE], const char* text, size_t length)
{
    const size_t n = std::min(length, static_cast<size_t>(MAX_TEXT));
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

} // namespace

Console::Console() { reset(); }

Console::~Console()
{
    if (print_installed_) {
        release_print();
    }
}

// An expiry of -1 marks a line not yet timed, which the next update stamps; a tag of 0 marks a
// free tagged slot.
void Console::reset()
{
    std::memset(lines_, 0, sizeof lines_);
    std::fill(std::begin(expiry_), std::end(expiry_), -1);
    line_count_ = 0;
    std::memset(tagged_, 0, sizeof tagged_);
    std::fill(std::begin(tags_), std::end(tags_), 0u);
    std::fill(std::begin(tagged_expiry_), std::end(tagged_expiry_), -1);
    std::memset(history_, 0, sizeof history_);
    history_count_ = 0;
    history_cursor_ = 0;
    set_input("");
    completion_base_[0] = '\0';
    input_text_id_ = -1;
    shown_ = 0;
    modifiers_ = 0;
    clear_flag_ = 0;
    std::fill(std::begin(text_ids_), std::end(text_ids_), -1);
    text_count_ = 0;
    scroll_ = 0;
}

// The first call installs the print handler and tagged hook, with this object as their context.
// Later calls must pass the same command set and only move to a new screen, re-adding the input
// row when shown; they return 0 if it cannot be added.
int Console::init(TextScreen* screen, ConsCmd* command_set)
{
    if (command_set_ == nullptr) {
        K_ASSERT(!screen_);
        K_ASSERT(command_set);
        reset();
        screen_ = screen;
        command_set_ = command_set;
        set_stream_handler(&Console::output_handler, reinterpret_cast<uintptr_t>(this));
        (void)set_tagged_hook(&Console::tagged_hook, reinterpret_cast<uintptr_t>(this));
        print_installed_ = true;
        return 1;
    }
    K_ASSERT(command_set_ == command_set);
    K_ASSERT(screen);
    // The old ids belonged to the old screen.
    text_count_ = 0;
    input_text_id_ = -1;
    screen_ = screen;
    if (shown_ != 0) {
        input_text_id_ = screen_->add_text(0, screen_->text_rows() - 1, input_);
        if (input_text_id_ < 0) {
            input_text_id_ = -1;
            return 0;
        }
    }
    return 1;
}

void Console::release_print()
{
    set_stream_handler(default_print_handler, 0);
    (void)set_tagged_hook(nullptr, 0);
    print_installed_ = false;
}

void Console::output_handler(int stream, const char* text, uintptr_t context)
{
    // Important lines (a join, a refusal, a kick, a map loading) reach
    // standard output as well: a host running a player reads them there.
    if (!error_line_to_stderr(stream, text) && stream == P_IMPORTANT) {
        std::fputs(text, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    reinterpret_cast<Console*>(context)->add_message(text);
}

void Console::tagged_hook(uint32_t tag, const char* text, uintptr_t context)
{
    reinterpret_cast<Console*>(context)->set_tagged(tag, text);
}

// Each newline starts a new line, and the part after the last newline is added too, so a, newline,
// b, newline adds a, b and an empty line.
void Console::add_message(const char* text)
{
    for (;;) {
        const char* const end = std::strchr(text, '\n');
        if (end == nullptr) {
            add_line(text, std::strlen(text));
            return;
        }
        add_line(text, static_cast<size_t>(end - text));
        text = end + 1;
    }
}

void Console::add_line(const char* text, size_t length)
{
    // When full, the oldest CONSOLE_DROP_LINES go at once, so the move happens once per that many
    // lines. A new line is untimed and scrolls the view back to the bottom.
    if (line_count_ == CONSOLE_LINES) {
        const int kept = CONSOLE_LINES - CONSOLE_DROP_LINES;
        std::memmove(lines_[0], lines_[CONSOLE_DROP_LINES], sizeof lines_[0] * kept);
        std::memmove(expiry_, expiry_ + CONSOLE_DROP_LINES, sizeof expiry_[0] * kept);
        line_count_ = kept;
    }
    copy_line(lines_[line_count_], text, length);
    expiry_[line_count_] = -1;
    ++line_count_;
    scroll_ = 0;
}

// Picks the slot already holding tag, else the free slot nearest the end, else the slot whose set
// expiry is earliest, starting from slot 0. Resetting the expiry to -1 makes the next update time
// the text anew.
void Console::set_tagged(uint32_t tag, const char* text)
{
    int slot = -1;
    for (int i = 0; i < CONSOLE_TAGGED && slot < 0; ++i) {
        if (tags_[i] == tag) {
            slot = i;
        }
    }
    for (int i = CONSOLE_TAGGED - 1; i >= 0 && slot < 0; --i) {
        if (tags_[i] == 0) {
            slot = i;
        }
    }
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < CONSOLE_TAGGED; ++i) {
            if (tagged_expiry_[i] != -1 && tagged_expiry_[i] < tagged_expiry_[slot]) {
                slot = i;
            }
        }
    }
    copy_line(tagged_[slot], text, std::strlen(text));
    tagged_expiry_[slot] = -1;
    tags_[slot] = tag;
}

// Takes up to CONSOLE_OVERLAY_TAGGED live tagged lines, live meaning an expiry at or after now.
// The first loop counts back from the newest live line to find how many more fit in
// CONSOLE_OVERLAY_ROWS and where they begin; the second emits them oldest first.
int Console::fill_overlay(const char** rows, int32_t now) const
{
    int count = 0;
    for (int i = 0; i < CONSOLE_TAGGED && count < CONSOLE_OVERLAY_TAGGED; ++i) {
        if (tags_[i] != 0 && tagged_expiry_[i] >= now) {
            rows[count++] = tagged_[i];
        }
    }
    // The newest live lines, shown oldest first.
    int first = line_count_;
    int taken = 0;
    for (int i = line_count_ - 1; i >= 0 && count + taken < CONSOLE_OVERLAY_ROWS; --i) {
        if (expiry_[i] >= now) {
            first = i;
            ++taken;
        }
    }
    for (int i = first; i < line_count_ && taken > 0; ++i) {
        if (expiry_[i] >= now) {
            rows[count++] = lines_[i];
            --taken;
        }
    }
    return count;
}

int Console::fill_scrollback(const char** rows)
{
    const int count = std::max(0, std::min({line_count_, screen_->text_rows() - 6, CONSOLE_ROWS}));
    scroll_ = std::clamp(scroll_, 0, line_count_ - count);
    const int first = line_count_ - count - scroll_;
    for (int r = 0; r < count; ++r) {
        rows[r] = lines_[first + r];
    }
    return count;
}

// Row r always uses text_ids_[r]. Existing entries get new text, and missing ones are added until
// the screen refuses one. Entries past the last row drawn are removed, so text_count_ ends as the
// number of rows on screen.
void Console::draw_rows(const char* const* rows, int count)
{
    int r = 0;
    for (; r < count; ++r) {
        if (r < text_count_) {
            screen_->set_text(text_ids_[r], rows[r]);
            continue;
        }
        const int id = screen_->add_text(0, r, rows[r]);
        if (id < 0) {
            break;
        }
        text_ids_[text_count_++] = id;
    }
    for (int k = r; k < text_count_; ++k) {
        screen_->remove_text(text_ids_[k]);
    }
    text_count_ = std::min(text_count_, r);
}

void Console::update(int32_t now)
{
    // A clear request expires every live or untimed line at now minus one, so they leave the
    // overlay at once; tagged lines keep theirs.
    if (clear_flag_ != 0) {
        for (int i = 0; i < line_count_; ++i) {
            if (expiry_[i] == -1 || expiry_[i] >= now) {
                expiry_[i] = wrap_sub(now, 1);
            }
        }
    }
    // Untimed lines are stamped before drawing, so fill_overlay sees a real expiry and a new line
    // shows for CONSOLE_LINE_TICKS.
    for (int i = 0; i < line_count_; ++i) {
        if (expiry_[i] == -1) {
            expiry_[i] = wrap_add(now, CONSOLE_LINE_TICKS);
        }
    }
    for (int i = 0; i < CONSOLE_TAGGED; ++i) {
        if (tags_[i] != 0 && tagged_expiry_[i] == -1) {
            tagged_expiry_[i] = wrap_add(now, CONSOLE_TAGGED_TICKS);
        }
    }
    if (screen_ != nullptr) {
        const char* rows[CONSOLE_ROWS];
        int count = 0;
        if (shown_ == 0) {
            count = fill_overlay(rows, now);
        } else {
            count = fill_scrollback(rows);
            if (input_text_id_ >= 0) {
                screen_->set_text(input_text_id_, input_);
            }
        }
        draw_rows(rows, count);
    }
    clear_flag_ = 0;
}

// Returns the state after the call. Showing adds the input row at the bottom and fails without a
// screen or that row; it also puts the history cursor past the newest entry.
int Console::show(int on)
{
    const int want = on != 0 ? 1 : 0;
    if (want == shown_) {
        return shown_;
    }
    if (want != 0) {
        if (screen_ == nullptr) {
            return shown_;
        }
        input_text_id_ = screen_->add_text(0, screen_->text_rows() - 1, input_);
        if (input_text_id_ < 0) {
            input_text_id_ = -1;
            return shown_;
        }
        shown_ = 1;
        history_cursor_ = history_count_;
    } else {
        if (input_text_id_ >= 0) {
            screen_->remove_text(input_text_id_);
        }
        input_text_id_ = -1;
        shown_ = 0;
    }
    return shown_;
}

// Slot 0 always holds the prompt, so text is cut to MAX_TEXT-1 characters to leave room for it and
// the terminator.
void Console::set_input(const char* text)
{
    input_[0] = CONSOLE_PROMPT;
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(MAX_TEXT - 1));
    std::memcpy(input_ + 1, text, n);
    input_[n + 1] = '\0';
}

// History entries keep their prompt and are copied whole; a cursor of -1 or history_count_ shows
// an empty prompt.
void Console::show_history()
{
    if (history_cursor_ < 0 || history_cursor_ >= history_count_) {
        set_input("");
    } else {
        std::memcpy(input_, history_[history_cursor_], sizeof input_);
    }
}

// Ignores a line that is only the prompt, and queues the text without the prompt, to run when the
// command set's buffer is next executed. A full history drops its oldest entry, and a line equal
// to the newest entry is not stored again.
void Console::enter_line()
{
    if (std::strlen(input_) <= 1) {
        return;
    }
    print_format(P_MESSAGE, "%s", input_);
    K_ASSERT(command_set_);
    (void)command_set_->add_text(input_ + 1);
    if (history_count_ == CONSOLE_HISTORY) {
        std::memmove(history_[0], history_[1], sizeof history_[0] * (CONSOLE_HISTORY - 1));
        --history_count_;
    }
    if (history_count_ == 0 || std::strcmp(history_[history_count_ - 1], input_) != 0) {
        std::memcpy(history_[history_count_], input_, sizeof input_);
        ++history_count_;
    }
    set_input("");
    history_cursor_ = history_count_;
}

// Returns 1 when the key was used. Shift is tracked on press and release even while hidden, so it
// is right when the console opens; any other key is ignored while hidden or on release.
int Console::input_key(const InputEvent& event)
{
    const uint32_t key = event.key_code;
    if (key == KEY_LSHIFT || key == KEY_RSHIFT) {
        const uint32_t bit = key == KEY_LSHIFT ? MOD_LSHIFT : MOD_RSHIFT;
        if (event.kind == INPUT_KEY_UP) {
            modifiers_ &= ~bit;
        } else {
            modifiers_ |= bit;
        }
        return 0;
    }
    if (shown_ == 0 || event.kind == INPUT_KEY_UP) {
        return 0;
    }
    switch (key) {
    case KEY_BACKSPACE: {
        const size_t n = std::strlen(input_);
        if (n > 1) {
            input_[n - 1] = '\0';
        }
        completion_base_[0] = '\0';
        return 1;
    }
    case KEY_TAB:
        complete();
        return 1;
    case KEY_UP:
    case KEY_PAD8:
        completion_base_[0] = '\0';
        // The cursor stops at -1 and at history_count_, so going past either end shows an empty
        // prompt.
        if (history_cursor_ >= 0) {
            --history_cursor_;
        }
        show_history();
        return 1;
    case KEY_DOWN:
    case KEY_PAD2:
        completion_base_[0] = '\0';
        if (history_cursor_ < history_count_) {
            ++history_cursor_;
        }
        show_history();
        return 1;
    case KEY_PAGEUP:
    case KEY_PAD9:
        scroll_ = std::min(scroll_ + 1, CONSOLE_LINES);
        return 1;
    case KEY_PAGEDN:
    case KEY_PAD3:
        scroll_ = std::max(scroll_ - 1, 0);
        return 1;
    case KEY_HOME:
    case KEY_PAD7:
        scroll_ = CONSOLE_LINES;
        return 1;
    case KEY_END:
    case KEY_PAD1:
        scroll_ = 0;
        return 1;
    case KEY_ENTER:
    case KEY_PADENTER:
        completion_base_[0] = '\0';
        enter_line();
        return 1;
    default:
        break;
    }
    // Any other key types the character it maps to with shift applied; a key with no character
    // goes unused, and a character typed on a full line is dropped.
    const char c = static_cast<char>(key_to_char(key, (modifiers_ & (MOD_LSHIFT | MOD_RSHIFT)) != 0 ? 1 : 0));
    if (c == '\0') {
        return 0;
    }
    completion_base_[0] = '\0';
    const size_t n = std::strlen(input_);
    if (n < static_cast<size_t>(MAX_TEXT)) {
        input_[n] = c;
        input_[n + 1] = '\0';
    }
    return 1;
}

// The first Tab, or one on an empty line, saves the input as the base and takes the first matching
// name. Later Tabs keep the base and ask for the name after the one shown, so Tab cycles: for the
// prompt plus Bind and a space, length 5 drops to 4 and current is Bind. When no command or alias
// fits, variable names are tried.
void Console::complete()
{
    K_ASSERT(command_set_);
    const char* found = nullptr;
    if (completion_base_[0] == '\0' || input_[1] == '\0') {
        std::memcpy(completion_base_, input_, sizeof input_);
        found = command_set_->complete_command(completion_base_ + 1, nullptr, 0);
    } else {
        // The name now shown, without the space that completion appended.
        size_t length = std::strlen(input_ + 1);
        if (length > 0 && input_[length] == ' ') {
            --length;
        }
        found = command_set_->complete_command(completion_base_ + 1, input_ + 1, length);
    }
    const size_t found_length = found != nullptr ? std::strlen(found) : 0;
    if (found != nullptr && found_length < static_cast<size_t>(MAX_TEXT)) {
        set_input(format_temp("%s%s", found, found_length < static_cast<size_t>(MAX_TEXT - 1) ? " " : ""));
        return;
    }
    (void)complete_variable();
}

// Completes the word after a first word that begins one of variable_commands, so Tog counts as
// Toggle. at is that word's offset in the base, and the same offset in input_, which started as a
// copy of the base. The name found replaces the input from at on; a name that would not fit is
// refused.
bool Console::complete_variable()
{
    const char* const base = completion_base_ + 1;
    const char* const space = std::strchr(base, ' ');
    if (space == nullptr || cvar_list == nullptr) {
        return false;
    }
    const size_t word = static_cast<size_t>(space - base);
    bool known = false;
    for (const char* name : variable_commands) {
        if (word <= std::strlen(name) && compare_nocase_n(name, base, word) == 0) {
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    const char* prefix = space;
    while (*prefix == ' ') {
        ++prefix;
    }
    const size_t at = static_cast<size_t>(prefix - completion_base_);
    const char* const current = std::strlen(input_) >= at ? input_ + at : "";
    const ConfigVariable* const v = cvar_list->complete(prefix, current);
    if (v == nullptr || at + std::strlen(v->name()) >= static_cast<size_t>(CONSOLE_LINE_SIZE)) {
        return false;
    }
    std::snprintf(input_ + at, sizeof input_ - at, "%s", v->name());
    return true;
}
