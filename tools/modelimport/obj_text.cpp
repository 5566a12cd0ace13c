#include "tools/modelimport/obj_text.h"

#include "core/stand_in.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace modelimport {

const tools::InputKind OBJ_FILE{"an OBJ model", OBJ_MAX_BYTES};
const tools::InputKind MTL_FILE{"a material library", MTL_MAX_BYTES};

namespace {

// How far into a file its form is judged: a zero byte there, or a tenth of
// its bytes control characters, make it no text.
constexpr size_t SNIFF_BYTES = 65536;
// Indices ahead of their points are kept to check at the end; real files
// have none or few, and past this many the rest go unchecked here (the
// model's own check still finds them, without the line).
constexpr size_t MAX_LATE = 4096;

struct Signature {
    const char* bytes;
    size_t size;
    const char* form;
};

// Files that people take for models: images, binary model forms and archives.
constexpr Signature SIGNATURES[] = {
    {"\x89PNG\r\n\x1a\n", 8, "a PNG image"},
    {"\xff\xd8\xff", 3, "a JPEG image"},
    {"GIF8", 4, "a GIF image"},
    {"II*\0", 4, "a TIFF image"},
    {"MM\0*", 4, "a TIFF image"},
    {"8BPS", 4, "a Photoshop image"},
    {"RIFF", 4, "a RIFF file (WAV, AVI or WebP)"},
    {"glTF", 4, "a binary glTF model"},
    {"Kaydara FBX Binary", 18, "a binary FBX model"},
    {"BLENDER", 7, "a Blender file"},
    {"PK\x03\x04", 4, "a ZIP archive"},
    {"\x1f\x8b", 2, "a gzip archive"},
    {"7z\xbc\xaf\x27\x1c", 6, "a 7-Zip archive"},
    {"Rar!", 4, "a RAR archive"},
    {"%PDF", 4, "a PDF document"},
    {"BM", 2, "a BMP image"},
    {"MM", 2, "a 3DS model"},
};

bool control_byte(unsigned char c)
{
    return (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 127;
}

// The zero bytes of UTF-16 text without a byte order mark stand in every
// other place: 0 for big-endian, 1 for little-endian, -1 for neither.
int utf16_order(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        return 1;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        return 0;
    }
    const size_t n = std::min(bytes.size(), SNIFF_BYTES) & ~size_t{1};
    if (n < 4) {
        return -1;
    }
    size_t zero[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        zero[i & 1] += bytes[i] == '\0' ? 1 : 0;
    }
    for (int odd = 0; odd < 2; ++odd) {
        if (zero[odd] * 10 >= n / 2 * 9 && zero[1 - odd] == 0) {
            return odd;
        }
    }
    return -1;
}

void put_utf8(uint32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16_to_utf8(const std::string& bytes, int low_byte_first)
{
    size_t i = 0;
    const auto unit = [&](size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return low_byte_first ? static_cast<uint32_t>(a | (b << 8)) : static_cast<uint32_t>((a << 8) | b);
    };
    if (bytes.size() >= 2 && unit(0) == 0xFEFF) {
        i = 2;
    }
    std::string out;
    for (; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        put_utf8(c, out);
    }
    return out;
}

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are none.
size_t utf8_length(const std::string& text, size_t at)
{
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || at + n > text.size() || (n == 2 && c < 0xC2)) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return n;
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) {
            return out;
        }
        const size_t end = line.find_first_of(" \t\r", at);
        out.push_back(line.substr(at, end - at));
        at = end;
    }
}

// An OBJ index: from 1 counting up, or below 0 counting back from the last
// given so far; -1 for none or 0. One beyond an int is past any file's
// points, never wrapped onto one of them.
int obj_index(const char* text, size_t given)
{
    const long i = std::strtol(text, nullptr, 10);
    if (i > 0) {
        return static_cast<int>(std::min<long>(i - 1, std::numeric_limits<int>::max()));
    }
    const long back = static_cast<long>(given) + i; // given counts lines: no overflow
    return i < 0 && back >= 0 ? static_cast<int>(back) : -1;
}

// "p", "p/t", "p//n" or "p/t/n".
ObjCorner obj_corner(const std::string& word, const size_t given[3])
{
    ObjCorner c;
    c.position = obj_index(word.c_str(), given[0]);
    const size_t first = word.find('/');
    if (first == std::string::npos) {
        return c;
    }
    const size_t second = word.find('/', first + 1);
    if (second != first + 1) {
        c.texcoord = obj_index(word.c_str() + first + 1, given[1]);
    }
    if (second != std::string::npos) {
        c.normal = obj_index(word.c_str() + second + 1, given[2]);
    }
    return c;
}

enum class Word { Number, NoNumber, NotFinite, TooLarge };

Word number_word(const std::string& word, float& value)
{
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    value = 0.0f; // as the reader takes a word that is no number
    if (end == word.c_str()) {
        return Word::NoNumber;
    }
    value = static_cast<float>(v);
    if (std::isfinite(v) && !std::isfinite(value)) {
        return Word::TooLarge;
    }
    return std::isfinite(v) ? Word::Number : Word::NotFinite;
}

// Text model forms people take for OBJ, by how their text begins.
struct TextForm {
    const char* begins; // the first word, or a part of the first lines
    bool first_word;
    const char* form;
};

constexpr TextForm TEXT_FORMS[] = {
    {"ply", true, "a PLY model"},
    {"OFF", true, "an OFF model"},
    {"COFF", true, "an OFF model"},
    {"NOFF", true, "an OFF model"},
    {"<COLLADA", false, "a COLLADA model"},
    {"\"asset\"", false, "a glTF model"},
    {"; FBX ", false, "an ASCII FBX model"},
    {"FBXHeaderExtension", false, "an ASCII FBX model"},
};

// The first index of a corner word's part (p, p/t/n), or 0 when none.
long long index_part(const std::string& word, size_t part)
{
    size_t at = 0;
    for (size_t k = 0; k < part; ++k) {
        at = word.find('/', at);
        if (at == std::string::npos) {
            return 0;
        }
        ++at;
    }
    return std::strtoll(word.c_str() + at, nullptr, 10);
}

// A corner's index past the points (texture coordinates, normals) given so far.
struct LateIndex {
    int line;
    std::string word;
    size_t kind;
    long long value;
};

const char* const KIND_NAMES[3] = {"point", "texture coordinate", "normal"};
const char* const KIND_PLURALS[3] = {"points", "texture coordinates", "normals"};

std::string index_fault(const std::string& path, const LateIndex& late, size_t given)
{
    const size_t k = late.kind;
    return path + ", line " + std::to_string(late.line) + ": '" + shown(late.word) + "' names " + KIND_NAMES[k] + " " +
           std::to_string(late.value) + ", but the file has " + std::to_string(given) + " " +
           (given == 1 ? KIND_NAMES[k] : KIND_PLURALS[k]);
}

} // namespace

std::string binary_form(const std::string& bytes)
{
    for (const Signature& s : SIGNATURES) {
        if (bytes.size() >= s.size && std::memcmp(bytes.data(), s.bytes, s.size) == 0) {
            // "BM" and "MM" begin text as well: only bytes that are no text make them forms.
            if (s.size > 2 || s.bytes[0] == '\x1f' || !binary_form(bytes.substr(2)).empty()) {
                return std::string(s.form) + " (it begins with that form's signature)";
            }
        }
    }
    const size_t n = std::min(bytes.size(), SNIFF_BYTES);
    size_t control = 0;
    size_t first = n;
    for (size_t i = 0; i < n; ++i) {
        if (control_byte(static_cast<unsigned char>(bytes[i]))) {
            first = std::min(first, i);
            control += bytes[i] == '\0' ? n : 1;
        }
    }
    if (control * 10 <= n) {
        return {};
    }
    char where[64];
    std::snprintf(where, sizeof where, "byte %zu is 0x%02X", first, static_cast<unsigned char>(bytes[first]));
    return std::string("binary data, no text (") + where + ")";
}

std::string shown(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8_length(text, i);
        if (n == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += hex;
            ++i;
            continue;
        }
        const std::string one = text.substr(i, n);
        if (n == 1 && has_control(one.c_str())) {
            char pair[3];
            stand_in_copy(pair, sizeof pair, one.c_str());
            out += pair;
        } else if (one[0] == '\0') {
            out += "^@";
        } else {
            out += one;
        }
        i += n;
    }
    return out;
}

bool read_obj_text(const std::string& path, ObjText& out, std::string& error)
{
    std::string bytes;
    std::string fault;
    if (!tools::read_input(path, OBJ_FILE, bytes, fault)) {
        error = tools::quoted(path, fault);
        return false;
    }
    out = ObjText{};
    if (const int order = utf16_order(bytes); order >= 0) {
        bytes = utf16_to_utf8(bytes, order);
        out.encoding = order == 1 ? "UTF-16 (little-endian)" : "UTF-16 (big-endian)";
    } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
    }
    if (const std::string form = binary_form(bytes); !form.empty()) {
        error = path + ": no OBJ file: it looks like " + form;
        return false;
    }
    if (const std::string form = text_model_form(bytes); !form.empty()) {
        error = path + ": no OBJ file: it looks like " + form + "; modelimport reads OBJ (Wavefront): export the model "
                "as OBJ";
        return false;
    }
    size_t given[3] = {0, 0, 0}; // points, texture coordinates and normals so far
    std::vector<LateIndex> late;
    std::string text;
    int number = 0;
    for (size_t at = 0; at < bytes.size(); ++number) {
        // Lines end as the reader ends them: "\n", "\r\n" or "\r" alone.
        size_t end = bytes.find_first_of("\r\n", at);
        end = end == std::string::npos ? bytes.size() : end;
        std::string line = bytes.substr(at, end - at);
        at = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const std::vector<std::string> w = words(line);
        const std::string key = w.empty() ? "" : w[0];
        const auto where = [&] { return path + ", line " + std::to_string(number + 1) + ": "; };
        if (key == "v" || key == "vt" || key == "vn") {
            float value[6] = {};
            size_t numbers = 0; // the words that are numbers, from the first on
            for (size_t k = 1; k < w.size(); ++k) {
                const Word read = number_word(w[k], value[std::min<size_t>(k - 1, 5)]);
                if (read == Word::NotFinite) {
                    error = where() + "'" + shown(w[k]) + "' is no finite number; a coordinate must be one";
                    return false;
                }
                if (read == Word::TooLarge) {
                    error = where() + "'" + shown(w[k]) + "' is too large for a model's coordinate";
                    return false;
                }
                numbers += read == Word::Number && numbers + 1 == k ? 1 : 0;
            }
            const size_t kind = key == "v" ? 0 : key == "vt" ? 1 : 2;
            given[kind] += 1;
            out.lines[kind].push_back(number + 1);
            if (key == "v") {
                // As the reader: three numbers after the point are its colour.
                const bool colour = numbers >= 6;
                out.coloured.push_back(colour);
                out.colours.push_back(colour ? std::array<float, 3>{value[3], value[4], value[5]}
                                             : std::array<float, 3>{1.0f, 1.0f, 1.0f});
            }
        } else if (key == "usemtl") {
            line = whole_name_line(line, "usemtl");
        }
        if (key == "f" || key == "l" || key == "p") {
            // Every index within the file's points, texture coordinates and
            // normals: the reader would wrap one past 2^31 onto another.
            for (size_t k = 1; k < w.size(); ++k) {
                for (size_t kind = 0; kind < 3; ++kind) {
                    const long long i = index_part(w[k], kind);
                    if (i < -static_cast<long long>(given[kind])) {
                        error = index_fault(path, {number + 1, w[k], kind, i}, given[kind]);
                        return false;
                    }
                    if (i > static_cast<long long>(given[kind]) && late.size() < MAX_LATE) {
                        late.push_back({number + 1, w[k], kind, i});
                    }
                }
            }
        }
        if (key == "l") {
            ++out.line_elements;
        } else if (key == "p") {
            ++out.point_elements;
        } else if (key == "f" && w.size() < 4) {
            out.notes.push_back(where() + "'" + shown(line) + "' has " + std::to_string(w.size() - 1) +
                                " corners; a polygon has 3 or more: it is left out");
        } else if (key == "f") {
            if (w.size() - 1 > READER_MAX_CORNERS) {
                LongPolygon p;
                p.face = out.polygons;
                p.line = number + 1;
                for (size_t k = 1; k < w.size(); ++k) {
                    p.corners.push_back(obj_corner(w[k], given));
                }
                out.long_polygons.push_back(std::move(p));
                line = "f " + w[1] + " " + w[2] + " " + w[3];
            }
            ++out.polygons;
        }
        text += line;
        text += '\n';
    }
    // An index may name what a later line gives, but not what none does.
    for (const LateIndex& l : late) {
        if (l.value > static_cast<long long>(given[l.kind])) {
            error = index_fault(path, l, given[l.kind]);
            return false;
        }
    }
    out.text = std::move(text);
    return true;
}

std::string whole_name_line(const std::string& line, const char* key)
{
    const std::vector<std::string> w = words(line);
    if (w.size() < 3 || w[0] != key) {
        return line;
    }
    std::string out = w[0] + " " + w[1];
    for (size_t k = 2; k < w.size(); ++k) {
        out += NAME_SPACE + w[k];
    }
    return out;
}

std::string name_as_given(std::string name)
{
    std::replace(name.begin(), name.end(), NAME_SPACE, ' ');
    return name;
}

std::string text_model_form(const std::string& text)
{
    const std::string start = text.substr(0, std::min<size_t>(text.size(), SNIFF_BYTES));
    const std::vector<std::string> first = words(start.substr(0, start.find_first_of("\r\n")));
    for (const TextForm& f : TEXT_FORMS) {
        if (f.first_word ? !first.empty() && first[0] == f.begins : start.find(f.begins) != std::string::npos) {
            return f.form;
        }
    }
    // ASCII STL: "solid NAME", then facets.
    if (!first.empty() && first[0] == "solid" && start.find("facet normal") != std::string::npos) {
        return "an ASCII STL model";
    }
    return {};
}

} // namespace modelimport
