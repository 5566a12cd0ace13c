#include "core/stand_in.h"

namespace {

bool is_control(unsigned char c) { return c < 32 || c == 127; }

} // namespace

bool has_control(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (is_control(static_cast<unsigned char>(*p))) {
            return true;
        }
    }
    return false;
}

void stand_in_copy(char* out, size_t size, const char* text)
{
    size_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!is_control(c)) {
            if (n + 1 >= size) {
                break;
            }
            out[n++] = static_cast<char>(c);
            continue;
        }
        if (n + 2 >= size) {
            break;
        }
        out[n++] = '^';
        out[n++] = static_cast<char>(c ^ 0x40); // 10 -> 'J', 27 -> '[', 127 -> '?'
    }
    out[n] = '\0';
}
