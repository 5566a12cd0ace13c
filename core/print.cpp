#include "core/print.h"

#include "core/config_variable.h"
#include "core/kassert.h"
#include "core/log_file.h"
#include "core/stand_in.h"
#include "host/host_process.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// mask holds the P_SHOW and P_TOLOG bits; context is passed back unchanged to handler.
struct StreamRow {
    uint32_t mask;
    char prefix[32];
    PrintHandler handler;
    uintptr_t context;
};

struct InitRow {
    char letter;
    const char* prefix;
    uint32_t mask;
};

// Streams 0 to 6 have filter letters; the masks are those the default filters give.
constexpr InitRow init_rows[7] = {
    {'m', "", 1}, {'M', "", 3}, {'w', "Warning: ", 3}, {'e', "Error: ", 3},
    {'d', "Debug: ", 0}, {'D', "Debug: ", 0}, {'l', "Log: ", 2},
};

// A letter in the print filter gives its stream P_SHOW, and a letter in the log filter gives it
// P_TOLOG; set_stream_letter uses these strings while the variables are not linked.
constexpr const char* PRINT_FILTER_DEFAULT = "mMwe";
constexpr const char* LOG_FILTER_DEFAULT = "Mwel";

// Agrees with init_rows so printing works before print_init; streams 7 to 15 start with mask 0.
StreamRow streams[P_STREAMS] = {
    {1, "", default_print_handler, 0}, {3, "", default_print_handler, 0},
    {3, "Warning: ", default_print_handler, 0}, {3, "Error: ", default_print_handler, 0},
    {0, "Debug: ", default_print_handler, 0}, {0, "Debug: ", default_print_handler, 0},
    {2, "Log: ", default_print_handler, 0}, {0, "", default_print_handler, 0},
    {0, "", default_print_handler, 0}, {0, "", default_print_handler, 0},
    {0, "", default_print_handler, 0}, {0, "", default_print_handler, 0},
    {0, "", default_print_handler, 0}, {0, "", default_print_handler, 0},
    {0, "", default_print_handler, 0}, {0, "", default_print_handler, 0},
};

TaggedHook tagged_hook = nullptr;
uintptr_t tagged_context = 0;
PrintGate print_gate = nullptr;
uintptr_t print_gate_context = 0;
PrintCopy print_copy = nullptr;
uintptr_t print_copy_context = 0;
int stand_in_scopes = 0; // ScopedStandIns in effect

// ring_pos is where the next text starts; older texts are overwritten as it wraps.
char ring[PRINT_RING_SIZE];
int ring_pos = 0;

ConfigVariable* print_filter = nullptr;
ConfigVariable* log_filter = nullptr;

// A zero letter is excluded because strchr would find the string's terminator; 'M' against "mMwe"
// and "Mwel" gives P_SHOW | P_TOLOG = 3.
uint32_t mask_from_letter(char letter, const char* shown, const char* logged)
{
    uint32_t mask = 0;
    if (letter != '\0' && std::strchr(shown, letter) != nullptr) {
        mask |= P_SHOW;
    }
    if (letter != '\0' && std::strchr(logged, letter) != nullptr) {
        mask |= P_TOLOG;
    }
    return mask;
}

void recompute_masks()
{
    if (cvar_list == nullptr || print_filter == nullptr || log_filter == nullptr) {
        return;
    }
    // Both are called, not short-circuited, so each variable is checked on every call.
    const bool print_changed = print_filter->check_changed();
    const bool log_changed = log_filter->check_changed();
    if (!print_changed && !log_changed) {
        return;
    }
    // Masks set on streams 0 to 6 by set_stream_mask or set_stream_letter are replaced whenever a
    // filter changes; streams 7 to 15 keep theirs.
    for (int i = 0; i < 7; ++i) {
        streams[i].mask = mask_from_letter(init_rows[i].letter, print_filter->string(), log_filter->string());
    }
}

// Formats aside first and then copies into the ring: an argument may be an
// earlier text of the ring itself (a prefixed line is formatted from the line
// just made), which the new text must not overwrite while it is read. A text
// that does not fit in the room left starts at the beginning of the ring; one
// longer than the whole ring is cut.
const char* ring_vformat(const char* format, va_list args)
{
    char text[PRINT_RING_SIZE];
    text[0] = '\0';
    // A negative result gives an empty text; a longer one is cut to PRINT_RING_SIZE - 1
    // characters.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    int len = n < 0 ? 0 : std::min(n, PRINT_RING_SIZE - 1);
    // Handlers add their own line break, so "a\n\n" is stored as "a".
    while (len > 0 && text[len - 1] == '\n') {
        --len;
    }
    // len + 1 counts the NUL: with ring_pos 1500 and len 40, 41 exceeds the 36 bytes left, so the
    // text starts at 0.
    if (len + 1 > PRINT_RING_SIZE - ring_pos) {
        ring_pos = 0;
    }
    char* const start = ring + ring_pos;
    std::memcpy(start, text, static_cast<size_t>(len));
    start[len] = '\0';
    ring_pos += len + 1;
    if (ring_pos >= PRINT_RING_SIZE) {
        ring_pos = 0;
    }
    return start;
}

const char* ring_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* const text = ring_vformat(format, args);
    va_end(args);
    return text;
}

bool stream_live(int stream)
{
    // A null handler or a zero mask drops a line before the gate is asked or anything is
    // formatted; a log-only mask still counts as live.
    return streams[stream].handler != nullptr && streams[stream].mask != 0;
}

// What a gate or a copy prints is neither gated nor copied.
class HooksOff {
public:
    HooksOff() : gate_(print_gate), copy_(print_copy)
    {
        print_gate = nullptr;
        print_copy = nullptr;
    }
    ~HooksOff()
    {
        print_gate = gate_;
        print_copy = copy_;
    }
    HooksOff(const HooksOff&) = delete;
    HooksOff& operator=(const HooksOff&) = delete;

private:
    PrintGate gate_;
    PrintCopy copy_;
};

bool gate_allows(int stream)
{
    if (print_gate == nullptr) {
        return true;
    }
    const uintptr_t context = print_gate_context;
    const PrintGate gate = print_gate;
    const HooksOff off;
    return gate(stream, context);
}

// Ignores mask and gate: a hidden or gated line below P_COPY_STREAMS still reaches the copy.
bool copy_takes(int stream) { return print_copy != nullptr && stream < P_COPY_STREAMS; }

// Hands the line to the copy; answers the line to show, kept aside: what the
// copy prints may take the ring's room of the text.
const char* copy_line(int stream, const char* text, char (&kept)[PRINT_RING_SIZE])
{
    // text may be a ring entry that the copy's own formatting overwrites; kept holds it, cut to
    // PRINT_RING_SIZE - 1 characters.
    std::snprintf(kept, sizeof kept, "%s", text);
    const uintptr_t context = print_copy_context;
    const PrintCopy copy = print_copy;
    const HooksOff off;
    copy(stream, kept, context);
    return kept;
}

void emit(int stream, const char* text)
{
    StreamRow& row = streams[stream];
    // Joining through the ring works when text is itself a ring entry, since ring_vformat formats
    // aside; prefix plus text is cut to PRINT_RING_SIZE - 1.
    const char* line = row.prefix[0] != '\0' ? ring_format("%s%s", row.prefix, text) : text;
    // A line is at most a ring long; each character may become two.
    char shown[STAND_IN_GROWTH * PRINT_RING_SIZE];
    if (stand_in_scopes > 0 && needs_stand_ins(line)) {
        stand_in_copy(shown, sizeof shown, line);
        line = shown;
    }
    if ((row.mask & P_TOLOG) != 0 && log_file != nullptr) {
        log_file->write_line(line, stream == P_ERROR ? LOG_FLUSH : 0);
    }
    if ((row.mask & P_SHOW) != 0) {
        row.handler(stream, line, row.context);
    }
}

} // namespace

void print_string(int stream, const char* text)
{
    K_ASSERT(stream >= 0 && stream < P_STREAMS && text);
    recompute_masks();
    // The gate is asked only for a live stream, and its answer does not stop the copy.
    const bool shown = stream_live(stream) && gate_allows(stream);
    char kept[PRINT_RING_SIZE];
    if (copy_takes(stream)) {
        text = copy_line(stream, text, kept);
    }
    if (shown) {
        emit(stream, text);
    }
}

void print_format(int stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_vformat(stream, format, args);
    va_end(args);
}

void print_vformat(int stream, const char* format, va_list args)
{
    K_ASSERT(stream >= 0 && stream < P_STREAMS && format);
    recompute_masks();
    const bool shown = stream_live(stream) && gate_allows(stream);
    const bool copied = copy_takes(stream);
    if (!shown && !copied) {
        return;
    }
    const char* text = ring_vformat(format, args);
    char kept[PRINT_RING_SIZE];
    if (copied) {
        text = copy_line(stream, text, kept);
    }
    if (shown) {
        emit(stream, text);
    }
}

const char* format_temp(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* const text = ring_vformat(format, args);
    va_end(args);
    return text;
}

const char* vformat_temp(const char* format, va_list args) { return ring_vformat(format, args); }

void print_tagged(uint32_t tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_tagged_string(tag, format, args);
    va_end(args);
}

void print_tagged_string(uint32_t tag, const char* format, va_list args)
{
    if (tagged_hook == nullptr) {
        return;
    }
    tagged_hook(tag, ring_vformat(format, args), tagged_context);
}

void set_stream_mask(int stream, uint32_t mask)
{
    K_ASSERT(stream >= 0 && stream < P_STREAMS);
    streams[stream].mask = mask;
}

uint32_t stream_mask(int stream)
{
    K_ASSERT(stream >= 0 && stream < P_STREAMS);
    return streams[stream].mask;
}

void set_stream_prefix(int stream, const char* prefix)
{
    K_ASSERT(stream >= 0 && stream < P_STREAMS);
    char* const dst = streams[stream].prefix;
    if (prefix == nullptr) {
        dst[0] = '\0';
        return;
    }
    // A prefix longer than 31 characters is cut to fit the 32-byte field.
    std::snprintf(dst, sizeof streams[stream].prefix, "%s", prefix);
}

// Returns the old handler for restoring; a null handler makes the stream drop its lines.
PrintHandler set_stream_handler(int stream, PrintHandler handler, uintptr_t context)
{
    K_ASSERT(stream >= 0 && stream < P_STREAMS);
    const PrintHandler previous = streams[stream].handler;
    streams[stream].handler = handler;
    streams[stream].context = context;
    return previous;
}

void set_stream_handler(PrintHandler handler, uintptr_t context)
{
    for (StreamRow& row : streams) {
        row.handler = handler;
        row.context = context;
    }
}

TaggedHook set_tagged_hook(TaggedHook hook, uintptr_t context)
{
    const TaggedHook previous = tagged_hook;
    tagged_hook = hook;
    tagged_context = context;
    return previous;
}

void set_stream_letter(int stream, char letter)
{
    K_ASSERT(stream >= 0 && stream < P_STREAMS);
    // The letter is not stored: on streams 0 to 6 the next filter change uses init_rows' letter
    // instead.
    const char* const shown = print_filter != nullptr ? print_filter->string() : PRINT_FILTER_DEFAULT;
    const char* const logged = log_filter != nullptr ? log_filter->string() : LOG_FILTER_DEFAULT;
    streams[stream].mask = mask_from_letter(letter, shown, logged);
}

void release_print_filters()
{
    if (print_filter == nullptr && log_filter == nullptr) {
        return;
    }
    // Linked variables came from cvar_list, which must still exist to release them.
    K_ASSERT(cvar_list);
    if (print_filter != nullptr) {
        cvar_list->release(print_filter);
        print_filter = nullptr;
    }
    if (log_filter != nullptr) {
        cvar_list->release(log_filter);
        log_filter = nullptr;
    }
}

void print_reset()
{
    // Masks, prefixes, gate and copy are left as they are; print_init resets the first two.
    for (StreamRow& row : streams) {
        row.handler = default_print_handler;
        row.context = 0;
    }
    tagged_hook = nullptr;
    tagged_context = 0;
    release_print_filters();
}

void print_init()
{
    // Handlers are not touched; streams 7 to 15 get mask 0 and no prefix.
    for (int i = 0; i < P_STREAMS; ++i) {
        streams[i].mask = i < 7 ? init_rows[i].mask : 0;
        set_stream_prefix(i, i < 7 ? init_rows[i].prefix : nullptr);
    }
}

void update_print_filters()
{
    if (cvar_list == nullptr) {
        return;
    }
    if (print_filter == nullptr) {
        // Linked once; later calls only reread them through recompute_masks, which does nothing
        // while either link is null.
        print_filter = cvar_list->link(CVTYPE_STRING, 0, "Print_Filter", PRINT_FILTER_DEFAULT, 0);
    }
    if (log_filter == nullptr) {
        log_filter = cvar_list->link(CVTYPE_STRING, 0, "Log_Filter", LOG_FILTER_DEFAULT, 0);
    }
    recompute_masks();
}

bool error_line_to_stderr(int stream, const char* text)
{
    if (stream != P_ERROR) {
        return false;
    }
    host::debug_output(text);
    return true;
}

void default_print_handler(int stream, const char* text, uintptr_t)
{
    // Error lines go only to host::debug_output, not also to standard output.
    if (error_line_to_stderr(stream, text)) {
        return;
    }
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

ScopedStandIns::ScopedStandIns(bool on) : on_(on) { stand_in_scopes += on ? 1 : 0; }

ScopedStandIns::~ScopedStandIns() { stand_in_scopes -= on_ ? 1 : 0; }

void print_shown(int stream, const char* format, ...)
{
    const ScopedStandIns shown;
    va_list args;
    va_start(args, format);
    print_vformat(stream, format, args);
    va_end(args);
}

// Scopes nest when destroyed in reverse order, each restoring the copy and context it replaced.
ScopedPrintCopy::ScopedPrintCopy(PrintCopy copy, uintptr_t context)
    : previous_copy_(print_copy), previous_context_(print_copy_context)
{
    print_copy = copy;
    print_copy_context = context;
}

ScopedPrintCopy::~ScopedPrintCopy()
{
    print_copy = previous_copy_;
    print_copy_context = previous_context_;
}

ScopedPrintGate::ScopedPrintGate(PrintGate gate, uintptr_t context)
    : previous_gate_(print_gate), previous_context_(print_gate_context)
{
    print_gate = gate;
    print_gate_context = context;
}

ScopedPrintGate::~ScopedPrintGate()
{
    print_gate = previous_gate_;
    print_gate_context = previous_context_;
}
