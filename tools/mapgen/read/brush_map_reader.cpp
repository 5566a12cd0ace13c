/*
 * Turns a brush map's text into a BrushMap in two passes. tokenise cuts the whole text into words,
 * quoted strings and single-character brackets, each with its line, and ends the list with an END
 * token. Parser then walks that list once: each entity is read as key pairs and braced brushes,
 * and each brush as faces. Parser's counters of entity, class and brush let every message say
 * where it happened. The first error stops the read, and the message goes into the caller's
 * string. The free helpers at the end read key values and sniff the format for the rest of the
 * compiler.
 */
#include "tools/mapgen/read/brush_map_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace mapgen {

namespace {

enum class TokenKind { WORD, STRING, OPEN_BRACE, CLOSE_BRACE, OPEN_PAREN, CLOSE_PAREN, OPEN_BRACKET, CLOSE_BRACKET, END };

struct Token {
    TokenKind kind = TokenKind::END;
    std::string text;
    int line = 0;
};

// Words of the file quoted in messages: printable ASCII, and not too long.
constexpr size_t QUOTED_MAX = 40;

// Copies at most 40 bytes and turns each byte outside printable ASCII into '?'. The "..." is added
// only when a 41st byte remains, so a 41-byte name prints as its first 40 bytes plus "...", while
// a 40-byte name prints whole.
std::string printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (out.size() == QUOTED_MAX) {
            out += "...";
            break;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7F ? c : '?';
    }
    return out;
}

// Strings are shown in double quotes and words or brackets in single quotes, so a message shows
// whether the file quoted what was found.
std::string describe(const Token& t)
{
    switch (t.kind) {
    case TokenKind::END:
        return "the end of the file";
    case TokenKind::STRING:
        return "\"" + printable(t.text) + "\"";
    default:
        return "'" + printable(t.text) + "'";
    }
}

bool is_space(const char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Only a word of exactly one character can be a bracket token, so "{fence" or "}x" stays a WORD;
// this is how a texture name that starts with a brace survives.
TokenKind kind_of(const std::string& word)
{
    if (word.size() == 1) {
        switch (word[0]) {
        case '{':
            return TokenKind::OPEN_BRACE;
        case '}':
            return TokenKind::CLOSE_BRACE;
        case '(':
            return TokenKind::OPEN_PAREN;
        case ')':
            return TokenKind::CLOSE_PAREN;
        case '[':
            return TokenKind::OPEN_BRACKET;
        case ']':
            return TokenKind::CLOSE_BRACKET;
        default:
            break;
        }
    }
    return TokenKind::WORD;
}

// The tokens of the whole text, ending with an END token.
bool tokenise(const std::string& text, std::vector<Token>& tokens, std::string& error)
{
    // Only '\n' advances the line count, so the CR of a CR LF ending is skipped as plain white
    // space.
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (is_space(c)) {
            ++i;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = "line " + std::to_string(line) + ": a control character (byte " +
                    std::to_string(static_cast<unsigned char>(c)) + ") where text was expected";
            return false;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
        } else if (c == '"') {
            // The search stops at a quote or a line end, so a string can never span lines, and an
            // unclosed string is reported at the line where it opened.
            const size_t close = text.find_first_of("\"\n", i + 1);
            if (close == std::string::npos || text[close] != '"') {
                error = "line " + std::to_string(line) + ": a string is not closed on its line";
                return false;
            }
            // Tab is the only control byte a string may hold.
            for (size_t k = i + 1; k < close; ++k) {
                const unsigned char u = static_cast<unsigned char>(text[k]);
                if ((u < 0x20 && u != '\t') || u == 0x7F) {
                    error = "line " + std::to_string(line) + ": a control character (byte " + std::to_string(u) +
                            ") in a string";
                    return false;
                }
            }
            tokens.push_back({TokenKind::STRING, text.substr(i + 1, close - i - 1), line});
            i = close + 1;
        } else {
            const size_t start = i;
            // A word ends at white space or at a quote, so abc"def" gives the word abc and then
            // the string def.
            while (i < text.size() && !is_space(text[i]) && text[i] != '"') {
                ++i;
            }
            std::string word = text.substr(start, i - start);
            tokens.push_back({kind_of(word), std::move(word), line});
        }
    }
    // The END token carries the last line, so an "end of the file" error names a real line.
    tokens.push_back({TokenKind::END, "", line});
    return true;
}

} // namespace

bool parse_map_number(const std::string& word, double& value)
{
    const char* first = word.data();
    const char* const last = word.data() + word.size();
    // std::from_chars takes no leading '+', so a single one is skipped here. The whole word must
    // then be used up and the value must be finite. For example, "16" and "+16" both give 16,
    // "16u" fails, "1e999" fails as out of range, and "inf" or "nan" parse but are refused by
    // isfinite.
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

namespace {

// Holds a position in the token list and three counters that where() uses to name the entity and
// brush being read. The error string belongs to the caller and is written only through fail().
class Parser {
public:
    Parser(const std::vector<Token>& tokens, std::string& error) : tokens_(tokens), error_(error) {}

    bool read(BrushMap& map)
    {
        // At the top level only braced entities may follow one another; any other token there
        // fails.
        while (peek().kind != TokenKind::END) {
            const Token& open = next();
            if (open.kind != TokenKind::OPEN_BRACE) {
                return fail(open, "expected '{' to open an entity, found " + describe(open));
            }
            BrushMapEntity entity;
            entity.line = open.line;
            if (!read_entity(entity)) {
                return false;
            }
            map.entities.push_back(std::move(entity));
        }
        return true;
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    // next() never steps past END, so reading on at the end keeps returning END. Each loop then
    // reaches its own END case instead of indexing past the vector.
    const Token& next()
    {
        const Token& t = tokens_[pos_];
        if (t.kind != TokenKind::END) {
            ++pos_;
        }
        return t;
    }

    // Gives, for example, "entity 3 (light), brush 0", with both counted from 0.
    std::string where() const
    {
        std::string w = "entity " + std::to_string(entity_number_);
        if (!classname_.empty()) {
            w += " (" + printable(classname_) + ")";
        }
        if (brush_number_ >= 0) {
            w += ", brush " + std::to_string(brush_number_);
        }
        return w;
    }

    bool fail(const Token& at, const std::string& what)
    {
        error_ = "line " + std::to_string(at.line) + ": " + what;
        return false;
    }

    bool fail_here(const Token& at, const std::string& what) { return fail(at, where() + ": " + what); }

    bool read_entity(BrushMapEntity& entity)
    {
        // The class and brush number are reset for each entity so the previous entity's class or
        // brush cannot appear in this entity's messages. entity_number_ is not reset, because it
        // counts closed entities.
        classname_.clear();
        brush_number_ = -1;
        for (;;) {
            const Token& t = next();
            switch (t.kind) {
            case TokenKind::STRING: {
                const Token& value = next();
                if (value.kind != TokenKind::STRING) {
                    return fail_here(value, "the key \"" + printable(t.text) + "\" has no quoted value; found " +
                                                describe(value));
                }
                // Only the first "classname" names the entity in messages, just as
                // BrushMapEntity::find returns the first pair. Every pair, duplicates included, is
                // still kept in order with its line.
                if (t.text == "classname" && classname_.empty()) {
                    classname_ = value.text;
                }
                entity.keys.emplace_back(t.text, value.text);
                entity.key_lines.push_back(t.line);
                break;
            }
            case TokenKind::OPEN_BRACE: {
                // The brush number is set before the brush is read so that errors inside it name
                // it.
                brush_number_ = static_cast<int>(entity.brushes.size());
                BrushMapBrush brush;
                brush.line = t.line;
                if (!read_brush(brush)) {
                    return false;
                }
                entity.brushes.push_back(std::move(brush));
                break;
            }
            case TokenKind::CLOSE_BRACE:
                ++entity_number_;
                return true;
            case TokenKind::END:
                // Cleared so the unclosed-entity message does not name the brush read last.
                brush_number_ = -1;
                return fail_here(t, "the entity that opens at line " + std::to_string(entity.line) +
                                        " is not closed: a '}' is missing");
            default:
                return fail_here(t, "expected a \"key\" \"value\" pair, '{' or '}', found " + describe(t));
            }
        }
    }

    bool read_brush(BrushMapBrush& brush)
    {
        for (;;) {
            // peek leaves the '(' in place for read_face to expect. An empty brush "{ }" is
            // accepted with no faces.
            const Token& t = peek();
            if (t.kind == TokenKind::CLOSE_BRACE) {
                next();
                return true;
            }
            if (t.kind == TokenKind::END) {
                return fail_here(t, "the brush that opens at line " + std::to_string(brush.line) +
                                        " is not closed: a '}' is missing");
            }
            if (t.kind != TokenKind::OPEN_PAREN) {
                return fail_here(t, "expected a face '( x y z ) ( x y z ) ( x y z ) TEXTURE ...' or '}', found " +
                                        describe(t));
            }
            BrushMapFace face;
            face.line = t.line;
            if (!read_face(face)) {
                return false;
            }
            brush.faces.push_back(std::move(face));
        }
    }

    bool expect(TokenKind kind, const char* what)
    {
        const Token& t = next();
        // Short-circuits: true when the kind matches, otherwise fail_here records the message and
        // yields false.
        return t.kind == kind || fail_here(t, std::string("expected ") + what + ", found " + describe(t));
    }

    bool number(double& value, const char* what)
    {
        const Token& t = next();
        // Only WORD tokens count as numbers, so a quoted "16" is refused here.
        if (t.kind == TokenKind::WORD && parse_map_number(t.text, value)) {
            return true;
        }
        return fail_here(t, std::string("expected ") + what + ", found " + describe(t));
    }

    bool numbers(double* values, int count, const char* what)
    {
        for (int i = 0; i < count; ++i) {
            if (!number(values[i], what)) {
                return false;
            }
        }
        return true;
    }

    bool read_face(BrushMapFace& face)
    {
        for (std::array<double, 3>& p : face.points) {
            if (!expect(TokenKind::OPEN_PAREN, "'(' of a plane point") ||
                !numbers(p.data(), 3, "a coordinate of a plane point") ||
                !expect(TokenKind::CLOSE_PAREN, "')' after a plane point's three coordinates")) {
                return false;
            }
        }
        // A texture name may be a bare word or a quoted string.
        const Token& texture = next();
        if (texture.kind != TokenKind::WORD && texture.kind != TokenKind::STRING) {
            return fail_here(texture, "expected a texture name after the plane points, found " + describe(texture));
        }
        face.texture = texture.text;
        // A '[' after the texture selects the Valve 220 form, where two axes "[ x y z offset ]"
        // replace the two offsets, as in "WALL [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1". Rotation and both
        // scales follow in either form.
        if (peek().kind == TokenKind::OPEN_BRACKET) {
            face.valve = true;
            for (std::array<double, 4>* axis : {&face.u, &face.v}) {
                if (!expect(TokenKind::OPEN_BRACKET, "'[' of a texture axis") ||
                    !numbers(axis->data(), 4, "a number of a texture axis '[ x y z offset ]'") ||
                    !expect(TokenKind::CLOSE_BRACKET, "']' after a texture axis's four numbers")) {
                    return false;
                }
            }
        } else if (!number(face.x_offset, "the texture's x offset") || !number(face.y_offset, "the texture's y offset")) {
            return false;
        }
        if (!number(face.rotation, "the texture's rotation") || !number(face.x_scale, "the texture's x scale") ||
            !number(face.y_scale, "the texture's y scale")) {
            return false;
        }
        // pos_ is at least 1 here, and tokens_[pos_ - 1] is the y scale just read.
        const int last_line = tokens_[pos_ - 1].line;
        int trailing = 0;
        double ignored = 0.0;
        // Extra numbers are taken only from the y scale's own line, so a token on the next line
        // always ends the face. Three extra numbers such as "0 0 0" are read and dropped; a fourth
        // fails.
        while (peek().kind == TokenKind::WORD && peek().line == last_line && parse_map_number(peek().text, ignored)) {
            if (++trailing > FACE_TRAILING_NUMBERS_MAX) {
                return fail_here(peek(), "a face line ends in more than " +
                                             std::to_string(FACE_TRAILING_NUMBERS_MAX) + " extra numbers");
            }
            next();
        }
        return true;
    }

    const std::vector<Token>& tokens_;
    std::string& error_;
    size_t pos_ = 0;
    int entity_number_ = 0;
    int brush_number_ = -1;
    std::string classname_;
};

} // namespace

// A linear search in file order, so the first of any duplicate keys wins.
const std::string* BrushMapEntity::find(const std::string& key) const
{
    for (const std::pair<std::string, std::string>& kv : keys) {
        if (kv.first == key) {
            return &kv.second;
        }
    }
    return nullptr;
}

// When the key is absent, the entity's opening line is used, so every message still has a line.
int BrushMapEntity::line_of(const std::string& key) const
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].first == key) {
            return key_lines[i];
        }
    }
    return line;
}

std::string BrushMapEntity::classname() const
{
    const std::string* c = find("classname");
    return c != nullptr ? *c : std::string();
}

std::string entity_name(const BrushMapEntity& entity, const int number)
{
    const std::string c = entity.classname();
    return "entity " + std::to_string(number) + (c.empty() ? std::string() : " (" + printable(c) + ")");
}

// An absent key returns true and leaves the values as they were. The value is split on spaces and
// tabs. Any word that is not a number clears what was read, so the count check fails. Values are
// copied out only on success: with count 3, "0 -16 24" fills three values, while "0 -16" and "0 x
// 24" both fail.
bool key_numbers(const BrushMapEntity& entity, const int number, const std::string& key, double* values,
                 const int count, std::string& error)
{
    const std::string* value = entity.find(key);
    if (value == nullptr) {
        return true;
    }
    std::vector<double> read;
    size_t i = 0;
    while (i < value->size()) {
        if (is_space((*value)[i])) {
            ++i;
            continue;
        }
        const size_t end = std::min(value->find_first_of(" \t", i), value->size());
        double v = 0.0;
        if (!parse_map_number(value->substr(i, end - i), v)) {
            read.clear();
            break;
        }
        read.push_back(v);
        i = end;
    }
    if (read.size() != static_cast<size_t>(count)) {
        error = "line " + std::to_string(entity.line_of(key)) + ": " + entity_name(entity, number) + ": \"" +
                printable(key) + "\" \"" + printable(*value) + "\" is not " +
                (count == 1 ? std::string("a number") : std::to_string(count) + " numbers");
        return false;
    }
    std::copy(read.begin(), read.end(), values);
    return true;
}

bool read_brush_map(const std::string& text, BrushMap& map, std::string& error)
{
    // The map is cleared at the start and again on failure, so the caller never sees a partly read
    // map.
    map.entities.clear();
    std::vector<Token> tokens;
    if (!tokenise(text, tokens, error)) {
        return false;
    }
    Parser parser(tokens, error);
    if (!parser.read(map)) {
        map.entities.clear();
        return false;
    }
    return true;
}

// Skips white space and "//" lines; the first other byte must be a '{' that stands alone. Empty or
// comment-only text gives false, and so does text starting with "{fence".
bool looks_like_brush_map(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            const size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end;
        } else {
            return text[i] == '{' && (i + 1 == text.size() || is_space(text[i + 1]));
        }
    }
    return false;
}

} // namespace mapgen
