/*
 * Reads key values leniently and gathers the notes that become warnings. numbers() takes the
 * leading numbers of a value. When the value is not the expected shape, numbers() reuses
 * key_numbers' strict message, drops its "line L: " part, and adds what was kept. note() merges
 * notes by class and key, and warnings() prints each merged note once with its count.
 */
#include "tools/mapgen/read/entity_values.h"

#include "tools/mapgen/common/file_text.h"

#include <algorithm>

namespace mapgen {

namespace {

// The numbers that lead the value, and whether that is all of it.
std::vector<double> leading_numbers(const std::string& value, bool& whole)
{
    std::vector<double> out;
    whole = true;
    size_t i = 0;
    while (i < value.size()) {
        if (value[i] == ' ' || value[i] == '\t') {
            ++i;
            continue;
        }
        const size_t end = std::min(value.find_first_of(" \t", i), value.size());
        double v = 0.0;
        if (!parse_map_number(value.substr(i, end - i), v)) {
            whole = false;
            break;
        }
        out.push_back(v);
        i = end;
    }
    return out;
}

} // namespace

int EntityValues::numbers(const BrushMapEntity& e, const int number, const std::string& key, double* values,
                          const int least, const int most)
{
    const std::string* value = e.find(key);
    if (value == nullptr) {
        return 0;
    }
    bool whole = true;
    std::vector<double> read = leading_numbers(*value, whole);
    // The check is made before truncating. With least = most = 1, "angle" "-30 0 0" reads three
    // numbers, so it does not fit, and only -30 is kept.
    const bool fits = whole && static_cast<int>(read.size()) >= least && static_cast<int>(read.size()) <= most;
    if (read.size() > static_cast<size_t>(most)) {
        read.resize(static_cast<size_t>(most));
    }
    // The leading numbers are written even when the value does not fit, so a partial value still
    // overrides the default.
    std::copy(read.begin(), read.end(), values);
    if (!fits) {
        // The reader's own message says what the value is not, in its words.
        std::vector<double> scratch(static_cast<size_t>(most));
        std::string why;
        key_numbers(e, number, key, scratch.data(), most, why);
        // Everything up to the first ": " is the "line L" prefix; the note stores the line
        // separately.
        const size_t colon = why.find(": ");
        std::string how = read.empty() ? ": left at its default" : ": read as";
        for (const double v : read) {
            how += " " + mapgen::number(v);
        }
        note(e, number, key, (colon == std::string::npos ? why : why.substr(colon + 2)) + how);
    }
    return static_cast<int>(read.size());
}

void EntityValues::note(const BrushMapEntity& e, const int number, const std::string& key, const std::string& what)
{
    const std::string c = e.classname();
    for (Note& n : notes_) {
        if (n.classname == c && n.key == key) {
            // A new entity is counted only when its number differs from the one counted last, so
            // two reads of one entity's key in a row count once.
            n.count += n.last == number ? 0 : 1;
            n.last = number;
            return;
        }
    }
    const std::string named = entity_name(e, number) + ": ";
    // The entity's name is prefixed unless the message already starts with it, as the messages
    // built from key_numbers do.
    notes_.push_back({c, key, what.rfind(named, 0) == 0 ? what : named + what, e.line_of(key), 1, number});
}

std::vector<std::string> EntityValues::warnings() const
{
    std::vector<std::string> out;
    for (const Note& n : notes_) {
        std::string line = "line " + std::to_string(n.line) + ": warning: " + n.first;
        // A count above 1 adds a suffix such as (3 "light" of light read so).
        if (n.count > 1) {
            line += " (" + std::to_string(n.count) + " \"" + n.key + "\" of " +
                    (n.classname.empty() ? std::string("entities without a class") : n.classname) + " read so)";
        }
        out.push_back(line);
    }
    return out;
}

} // namespace mapgen
