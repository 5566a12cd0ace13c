#pragma once
// The values of a brush map's keys as the compiler uses them, read as far as
// they go: a level is never refused for what its entities say. A value that
// is not what the key takes ("angle" "-30 0 0", "light" "bright") gives the
// numbers that lead it, or leaves the key's default, and is noted; the notes
// come out as one warning for each class and key, with a count, so that a
// level with a thousand such items says it once.
#include "tools/mapgen/read/brush_map_reader.h"

#include <string>
#include <vector>

namespace mapgen {

class EntityValues {
public:
    // The key's numbers into values[0 .. most): how many were read, 0 when
    // the key is absent (the values then stay as they are). A value of
    // `least` to `most` numbers is read silently; any other gives the
    // numbers before its first word that is none (at most `most`), noted.
    int numbers(const BrushMapEntity& e, int number, const std::string& key, double* values, int least, int most);
    int numbers(const BrushMapEntity& e, int number, const std::string& key, double* values, int count)
    {
        return numbers(e, number, key, values, count, count);
    }

    // Notes that the key's value was taken otherwise than it stands: `what`
    // says how ("is a sky's name, not box or dome: the dome is drawn"). An
    // entity's key noted again (read by two parts of the compiler) counts once.
    void note(const BrushMapEntity& e, int number, const std::string& key, const std::string& what);

    // "line L: warning: entity N (CLASS): what" for the first of each class
    // and key, with the count of the others, in the order first met.
    std::vector<std::string> warnings() const;

private:
    struct Note {
        std::string classname;
        std::string key;
        std::string first; // the message of the first, without "line L: "
        int line = 0;
        int count = 0; // entities, each once however many parts read the key
        int last = 0;  // the number of the entity counted last
    };
    std::vector<Note> notes_;
};

} // namespace mapgen
