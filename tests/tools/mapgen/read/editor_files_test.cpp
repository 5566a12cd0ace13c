// The level editor's game files of docs/editor/ offer what the compiler
// reads: every class of the entity definitions is one it knows, with the
// role the definitions promise, and the configuration names them.
#include "tools/mapgen/read/brush_map_light.h"
#include "tools/mapgen/read/level_from_brush_map.h"

#include "tools/mapgen/brush_map_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// Reads a page under docs/ below the source root named by the environment variable, or below the
// working directory when it is unset. Binary mode keeps any carriage returns. A missing file
// yields an empty string, which the count and parse checks below then fail on.
std::string docs_page(const std::string& name)
{
    const char* const root = std::getenv("OSTREL_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/docs/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string editor_file(const std::string& name) { return docs_page("editor/" + name); }

struct DefinedClass {
    bool solid;
    std::string name;
};

// Lists the solid and point classes the definitions declare, skipping base classes: the regex
// passes over whatever follows the @ word on its line up to '=', then takes the name, so
// '@PointClass base(X) = light : "..."' gives a point class named light.
std::vector<DefinedClass> defined_classes(const std::string& fgd)
{
    std::vector<DefinedClass> out;
    const std::regex declaration(R"(@(SolidClass|PointClass)[^=\n]*=\s*([A-Za-z0-9_]+))");
    for (auto m = std::sregex_iterator(fgd.begin(), fgd.end(), declaration); m != std::sregex_iterator(); ++m) {
        out.push_back({(*m)[1] == "SolidClass", (*m)[2]});
    }
    return out;
}

} // namespace

TEST(EditorFiles, EveryDefinedClassIsOneTheCompilerKnows)
{
    // Fifteen is a floor showing the file was found and read, not the exact count.
    const std::vector<DefinedClass> classes = defined_classes(editor_file("Ostrel.fgd"));
    ASSERT_GE(classes.size(), 15u) << "the definitions were not read";
    for (const DefinedClass& c : classes) {
        SCOPED_TRACE(c.name);
        // The test map already holds a worldspawn from maptext::world, so that class is not added
        // a second time.
        if (c.name == "worldspawn") {
            continue;
        }
        // A solid class gets a 32-unit rock box as its brush, a point class an origin instead;
        // each goes into a map with a world and a player start and is then compiled.
        const std::string brush = c.solid ? maptext::box({0, 0, 0}, {32, 32, 32}, "rock") : "";
        const std::string origin = c.solid ? "" : "\"origin\" \"0 0 64\"\n";
        mapgen::BrushMap map;
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(mapgen::read_brush_map(maptext::world("") + maptext::entity("\"classname\" \"" + c.name + "\"\n" + origin, brush) +
                                               maptext::start(0, 0, 0),
                                           map, error) &&
                    mapgen::level_from_brush_map(map, level, error))
            << error;
        // The compiler must not warn that it does not know the class.
        EXPECT_TRUE(std::none_of(level.warnings.begin(), level.warnings.end(),
                                 [](const std::string& w) { return w.find("does not know") != std::string::npos; }));
        if (c.solid) {
            ASSERT_EQ(level.brushes.size(), 1u);
            // Among solid classes only func_group keeps the structural role of world brushes;
            // every other one must yield some other role.
            EXPECT_EQ(level.brushes[0].role == mapgen::BrushRole::STRUCTURAL, c.name == "func_group")
                << "only groups seal the level as the world does";
        }
    }
}

TEST(EditorFiles, EveryDeclarationIsOfTheEditorsFormAndItsBasesAreDeclared)
{
    const std::string fgd = editor_file("Ostrel.fgd");
    // A declaration starts its line with @ and a kind, may carry word(...) properties, then '=',
    // the class name, an optional quoted description and '['; group 2 holds the properties and
    // group 4 the name.
    const std::regex declaration(R"(^@(BaseClass|SolidClass|PointClass)((\s+\w+\([^)]*\))*)\s*=\s*(\w+)(\s*:\s*"[^"]*")?\s*\[)");
    const std::regex base(R"(base\(([^)]*)\))");
    std::vector<std::string> bases;
    std::istringstream lines(fgd);
    // Lines are read in file order and bases are recorded as they appear, so a base must be
    // declared above every class that uses it.
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '@') {
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, declaration)) << line;
        std::smatch b;
        const std::string properties = m[2];
        if (std::regex_search(properties, b, base)) {
            std::istringstream names(b[1]);
            for (std::string name; std::getline(names, name, ',');) {
                // Only leading spaces are stripped from each comma-separated name, so "A, B" gives
                // A and B.
                name.erase(0, name.find_first_not_of(' '));
                EXPECT_NE(std::find(bases.begin(), bases.end(), name), bases.end()) << name << " in " << line;
            }
        }
        if (m[1] == "BaseClass") {
            bases.push_back(m[4]);
        }
    }
    // At least five base classes must have been seen for the file to count as read.
    EXPECT_GE(bases.size(), 5u);
}

TEST(EditorFiles, TheLightsDefaultIsTheCompilers)
{
    const std::string fgd = editor_file("Ostrel.fgd");
    std::smatch m;
    // Takes the digits after the last colon on the first light(integer) line; the digits must be
    // followed directly by the newline, and their value must equal the compiler's default light.
    ASSERT_TRUE(std::regex_search(fgd, m, std::regex(R"(light\(integer\)[^\n]*:\s*(\d+)\n)")));
    EXPECT_EQ(std::stod(m[1]), mapgen::EDITOR_LIGHT_DEFAULT);
}

TEST(EditorFiles, TheDefinitionsHoldEveryClassAndWorldKeyTheCompilerReads)
{
    const std::string fgd = editor_file("Ostrel.fgd");
    std::vector<std::string> declared;
    for (const DefinedClass& c : defined_classes(fgd)) {
        declared.push_back(c.name);
    }
    // Every class the compiler names must be declared, and at least five declared classes must
    // start with trigger_ and five with light_.
    for (const std::string& c : mapgen::named_classes()) {
        EXPECT_NE(std::find(declared.begin(), declared.end(), c), declared.end()) << c;
    }
    for (const char* prefix : {"trigger_", "light_"}) {
        EXPECT_GE(std::count_if(declared.begin(), declared.end(),
                                [prefix](const std::string& c) { return c.rfind(prefix, 0) == 0; }),
                  5)
            << prefix;
    }
    // The world's block, from its declaration to the next.
    const size_t world = fgd.find("= worldspawn");
    ASSERT_NE(world, std::string::npos);
    // With no later line starting with '@', the subtraction gives a huge count and substr runs to
    // the end of the file.
    const std::string block = fgd.substr(world, fgd.find("\n@", world) - world);
    std::vector<std::string> keys = {"id", "sky", "_wateralpha", "light", "_minlight", "_sunlight", "_sun_mangle",
                                     "_sunlight2", "_dirt", "_bounce"};
    for (int h = 1; h <= mapgen::HULLS_MOST; ++h) {
        keys.push_back("hull" + std::to_string(h));
    }
    for (const std::string& k : keys) {
        // A key counts only as a property line of the world's block: a newline, four spaces, the
        // name and its opening parenthesis, so hull1 is not found inside hull10.
        EXPECT_NE(block.find("\n    " + k + "("), std::string::npos) << k;
    }
    for (const char* k : {"delay(", "_light(", "lamp(", "mangle(", "_softangle(", "_surface(", "target3(", "target4("}) {
        // These keys need only appear somewhere in the file, followed by their parenthesis.
        EXPECT_NE(fgd.find(k), std::string::npos) << k;
    }
}

namespace {

// A JSON value, as much of one as the editor's configuration uses.
struct Json {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;       // of an array, or an object's values
    std::vector<std::string> keys; // of an object, in the order of its values
    // Linear search in key order; the reader refuses duplicate keys, so at most one entry matches.
    // Returns null when the value is not an object or lacks the key.
    const Json* at(const std::string& key) const
    {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                return &items[i];
            }
        }
        return nullptr;
    }
};

// Recursive-descent reader over a borrowed string: it holds the text by reference and walks it
// with i_, so the text must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}
    bool whole(Json& out)
    {
        // After the value only whitespace may remain; the comma operator skips it before the index
        // is compared with the length.
        return value(out) && (space(), i_ == s_.size());
    }

private:
    void space()
    {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])) != 0) {
            ++i_;
        }
    }
    bool take(char c)
    {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Appends to out rather than replacing it. Raw control bytes are refused; an escape picks its
    // character at the same index of a parallel table, so backslash-n, n being at index 5 of the
    // escape letters, adds a newline.
    bool string(std::string& out)
    {
        if (!take('"')) {
            return false;
        }
        for (; i_ < s_.size() && s_[i_] != '"'; ++i_) {
            if (static_cast<unsigned char>(s_[i_]) < 0x20) {
                return false;
            }
            if (s_[i_] == '\\') {
                if (++i_ >= s_.size() || std::string("\"\\/bfnrt").find(s_[i_]) == std::string::npos) {
                    return false; // no \u in these files
                }
                const char* const plain = "\"\\/\b\f\n\r\t";
                out += plain[std::string("\"\\/bfnrt").find(s_[i_])];
                continue;
            }
            out += s_[i_];
        }
        return take('"');
    }
    bool value(Json& v)
    {
        space();
        if (i_ >= s_.size()) {
            return false;
        }
        const char c = s_[i_];
        if (c == '"') {
            v.kind = Json::STRING;
            return string(v.text);
        }
        if (c == '[') {
            v.kind = Json::ARRAY;
            ++i_;
            // An empty array closes at once; otherwise items are read for as long as a comma
            // follows.
            if (take(']')) {
                return true;
            }
            do {
                v.items.emplace_back();
                if (!value(v.items.back())) {
                    return false;
                }
            } while (take(','));
            return take(']');
        }
        if (c == '{') {
            v.kind = Json::OBJECT;
            ++i_;
            if (take('}')) {
                return true;
            }
            do {
                std::string key;
                Json member;
                // A member fails on a bad key, a missing colon, a bad value, or a key the object
                // already holds.
                if (!string(key) || !take(':') || !value(member) || v.at(key) != nullptr) {
                    return false;
                }
                v.keys.push_back(key);
                v.items.push_back(std::move(member));
            } while (take(','));
            return take('}');
        }
        // The words are matched as a prefix at the current index; true and false both give BOOL,
        // with no record of which one it was.
        for (const char* word : {"true", "false", "null"}) {
            if (s_.compare(i_, std::strlen(word), word) == 0) {
                i_ += std::strlen(word);
                v.kind = word[0] == 'n' ? Json::NUL : Json::BOOL;
                return true;
            }
        }
        char* end = nullptr;
        // Anything else is a number if strtod consumes at least one character at the current
        // index; the index then moves to where strtod stopped.
        v.number = std::strtod(s_.c_str() + i_, &end);
        if (end == s_.c_str() + i_) {
            return false;
        }
        v.kind = Json::NUMBER;
        i_ = static_cast<size_t>(end - s_.c_str());
        return true;
    }

    const std::string& s_;
    size_t i_ = 0;
};

// The editor's patterns: '*' any run of characters, '?' one, '\' takes the
// next as it stands; letters of any case.
bool glob(const char* p, const char* s)
{
    // Matches recursively from the pattern's first character; an empty pattern matches only an
    // empty name.
    if (*p == '\0') {
        return *s == '\0';
    }
    if (*p == '*') {
        // A star first tries to match nothing, then swallows one character of the name and tries
        // again, so sky* matches sky_day once s, k and y have matched and the star takes _day.
        return glob(p + 1, s) || (*s != '\0' && glob(p, s + 1));
    }
    // A backslash before another character makes that character literal, so a literal '*' or '?'
    // can be matched; a lone trailing backslash is taken as itself.
    const bool escaped = *p == '\\' && p[1] != '\0';
    const char want = escaped ? p[1] : *p;
    if (*s == '\0') {
        return false;
    }
    const bool any = want == '?' && !escaped;
    // Characters compare after tolower, so the pattern tools/clip matches Tools/CLIP.
    if (!any && std::tolower(static_cast<unsigned char>(want)) != std::tolower(static_cast<unsigned char>(*s))) {
        return false;
    }
    return glob(p + (escaped ? 2 : 1), s + 1);
}

// Whether mapgen gives the texture a meaning of its own: a face not drawn as
// a plain texture, or a brush it takes otherwise than as a wall.
bool special_to_the_compiler(const std::string& texture)
{
    // Compiles one world holding a single 32-unit box of the texture, with the start above it, and
    // judges by the first brush and its first face: special when no brush comes out, its role is
    // not structural, or the face is not drawn.
    mapgen::BrushMap map;
    mapgen::LevelModel level;
    std::string error;
    EXPECT_TRUE(mapgen::read_brush_map(maptext::world(maptext::box({0, 0, 0}, {32, 32, 32}, texture)) +
                                           maptext::start(0, 0, 64),
                                       map, error) &&
                mapgen::level_from_brush_map(map, level, error))
        << error;
    return level.brushes.empty() || level.brushes[0].role != mapgen::BrushRole::STRUCTURAL ||
           level.brushes[0].faces[0].look != mapgen::FaceLook::DRAWN;
}

} // namespace

TEST(EditorFiles, EachReleaseHasAConfigurationOfItsVersionWithTagsOfExactlyTheSpecialNames)
{
    // The two editor releases differ in their version number, in the key holding the pictures'
    // settings and in the word naming how tags match.
    const struct {
        const char* file;
        int version;
        const char* pictures; // the key of the pictures' settings
        const char* match;    // how tags match a face's texture
    } releases[] = {
        {"GameConfig.cfg", 9, "materials", "material"},
        {"GameConfig-2024.1.cfg", 8, "textures", "texture"},
    };
    // The names mix special-looking names with near misses such as tools/skipper, origin_wall and
    // plain water, plus one in other case, so patterns that match too much or too little both
    // fail.
    const char* const names[] = {"clip",          "tools/clip",       "Tools/CLIP",  "playerclip", "tools/playerclip",
                                 "skip",          "tools/skip",       "hint",        "tools/hint", "tools/hintskip",
                                 "trigger",       "tools/trigger",    "*water",      "liquids/*lava1",
                                 "sky_day",       "sky/sky_day",      "bluesky",     "skies/bluesky", "stone/wall",
                                 "water",         "tools/skipper",    "origin_wall"};
    for (const auto& r : releases) {
        SCOPED_TRACE(r.file);
        Json config;
        // The reader borrows the temporary returned by editor_file, which lives until the end of
        // the full expression.
        ASSERT_TRUE(JsonReader(editor_file(r.file)).whole(config)) << "not JSON";
        ASSERT_EQ(config.kind, Json::OBJECT);
        ASSERT_NE(config.at("version"), nullptr);
        EXPECT_EQ(config.at("version")->number, r.version);
        // A version 9 file must lack textures, and a version 8 file must lack materials.
        EXPECT_EQ(config.at(r.version == 9 ? "textures" : "materials"), nullptr) << "the other release's key";
        const Json* pictures = config.at(r.pictures);
        ASSERT_NE(pictures, nullptr);
        ASSERT_NE(pictures->at("root"), nullptr);
        EXPECT_EQ(pictures->at("root")->text, "textures");
        ASSERT_NE(config.at("entities"), nullptr);
        ASSERT_NE(config.at("entities")->at("definitions"), nullptr);
        EXPECT_EQ(config.at("entities")->at("definitions")->items.at(0).text, "Ostrel.fgd");
        std::vector<std::string> formats;
        for (const Json& f : config.at("fileformats")->items) {
            formats.push_back(f.at("format")->text);
        }
        // The file formats must be listed in exactly this order.
        EXPECT_EQ(formats, (std::vector<std::string>{"Valve", "Standard"}));
        const Json* tags = config.at("tags");
        ASSERT_NE(tags, nullptr);
        // Every face tag matches by texture and shows its faces see-through.
        std::vector<std::string> patterns;
        for (const Json& t : tags->at("brushface")->items) {
            EXPECT_EQ(t.at("match")->text, r.match) << t.at("name")->text;
            ASSERT_NE(t.at("attribs"), nullptr) << t.at("name")->text;
            // The first attribute of each face tag must be transparent.
            EXPECT_EQ(t.at("attribs")->items.at(0).text, "transparent") << t.at("name")->text;
            patterns.push_back(t.at("pattern")->text);
        }
        for (const char* name : names) {
            const bool tagged = std::any_of(patterns.begin(), patterns.end(),
                                            [name](const std::string& p) { return glob(p.c_str(), name); });
            // A name is tagged exactly when the compiler gives it a meaning of its own, so neither
            // a missing tag nor an extra one passes.
            EXPECT_EQ(tagged, special_to_the_compiler(name)) << name;
        }
        // The trigger brushes' tag gives them the texture the pages name.
        const Json* trigger = nullptr;
        for (const Json& t : tags->at("brush")->items) {
            // If several brush tags are named Trigger, the last one is kept.
            trigger = t.at("name")->text == "Trigger" ? &t : trigger;
        }
        ASSERT_NE(trigger, nullptr);
        ASSERT_NE(trigger->at(r.match), nullptr) << "the texture a trigger is given";
        // The tag's key named like the match word, material or texture, gives the trigger's
        // texture, whose .png must appear on the levels page.
        EXPECT_NE(docs_page("levels.md").find(trigger->at(r.match)->text + ".png"), std::string::npos)
            << trigger->at(r.match)->text;
        // The levels page must also name each configuration file.
        EXPECT_NE(docs_page("levels.md").find(r.file), std::string::npos) << "the page says which release takes it";
    }
}
