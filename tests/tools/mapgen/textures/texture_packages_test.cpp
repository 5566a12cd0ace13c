// Texture packages: the reader against packages our own writer makes (and
// damages), the palettes WAD2 needs, where packages are found, and whole
// levels of both package forms compiled, their textures read back from the
// files written: painted texels, a cut-out's holes, animation frames, the
// sky's layers and box.
#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/textures/palette_file.h"
#include "tools/mapgen/textures/texture_packages.h"
#include "tools/mapgen/textures/texture_sources.h"
#include "tools/mapgen/textures/wad_reader.h"

#include "tools/mapgen/brush_map_text.h"
#include "support/scratch_dir.h"
#include "support/wad_writer.h"
#include "tools/fsys/write_bytes.h"
#include "tools/import/image_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sys/wait.h>

namespace {

using Bytes = std::vector<uint8_t>;
using maptext::box;
using maptext::entity;

// A palette of distinct colours: index i is (i, 255 - i, i * 7 mod 256).
std::array<uint8_t, 768> test_palette(const int shift = 0)
{
    // Each index gets a different red and a different green, so no two of the 256 colours are
    // equal. Only blue takes the shift: index 10 is (10, 245, 70) with no shift and (10, 245, 73)
    // with shift 3. A texture drawn through the wrong one of two shifted palettes therefore shows
    // up in blue.
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        p[3 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(255 - i);
        p[3 * static_cast<size_t>(i) + 2] = static_cast<uint8_t>((i * 7 + shift) & 255);
    }
    return p;
}

// A texture whose texel (x, y) is index `paint(x, y)`.
wad_writer::Texture painted(const std::string& name, const int w, const int h,
                            const std::function<uint8_t(int, int)>& paint)
{
    // Texels are stored row by row, so texel (x, y) sits at index y * w + x. A 32 by 16 texture
    // holds 512 indices.
    wad_writer::Texture t;
    t.name = name;
    t.width = w;
    t.height = h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            t.index.push_back(paint(x, y));
        }
    }
    // Every painted texture carries the palette shifted by 3. The reading test shows only a WAD3
    // package keeps it as the texture's own palette.
    t.palette = test_palette(3);
    return t;
}

// Reads four bytes at `at` as a little-endian unsigned value. The caller must keep at + 3 inside
// `b`.
uint32_t get32(const Bytes& b, const size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
}

// Writes `v` little-endian into the four bytes at `at`, overwriting what the package had there.
// The damaging cases below are built on it.
void set32(Bytes& b, const size_t at, const uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A chunked file of the engine's, read back here: its form and chunks.
struct Chunked {
    // The first four bytes of the file, such as MIPT, MAPT or MIPS.
    std::string form;
    // Chunk data keyed by four-letter id. A repeated id keeps only the last one read.
    std::map<std::string, Bytes> chunks;
};

// The layout walked here: a four-byte form, then chunks of a four-byte id, a little-endian length
// and the data, each padded to a multiple of four bytes. A file under four bytes gives an empty
// form and no chunks.
Chunked chunks_of(const Bytes& b)
{
    Chunked c;
    if (b.size() < 4) {
        return c;
    }
    c.form.assign(b.begin(), b.begin() + 4);
    // The loop stops once fewer than eight bytes remain, too few for a chunk's id and length.
    for (size_t at = 4; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const size_t length = get32(b, at + 4);
        // A chunk whose length runs past the file ends the walk. The chunks before it are kept.
        if (at + 8 + length > b.size()) {
            break;
        }
        c.chunks[id] = Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             b.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        // Steps over the header and the padded data. A length of 5 is rounded up to 8, so the next
        // chunk begins 16 bytes on.
        at += 8 + (length + 3) / 4 * 4;
    }
    return c;
}

// A written texture's first level as colours and alpha.
struct Texels {
    std::string form;
    int width = 0;
    int height = 0;
    std::vector<std::array<uint8_t, 3>> colour;
    Bytes alpha; // empty for an opaque texture
};

// Rebuilds a texture's colours from three chunks. HEAD holds width then height, DATA holds one
// palette index per texel, and PAL8 holds three bytes per colour. Each index is looked up in PAL8.
Texels texels_of(const Bytes& file)
{
    const Chunked c = chunks_of(file);
    Texels t;
    t.form = c.form;
    // If any of the three chunks is missing, only the form is returned, with size 0 by 0 and no
    // colours. Every comparison of size then fails.
    if (c.chunks.count("HEAD") == 0 || c.chunks.count("PAL8") == 0 || c.chunks.count("DATA") == 0) {
        return t;
    }
    t.width = static_cast<int>(get32(c.chunks.at("HEAD"), 0));
    t.height = static_cast<int>(get32(c.chunks.at("HEAD"), 4));
    const Bytes& pal = c.chunks.at("PAL8");
    const Bytes& data = c.chunks.at("DATA");
    const size_t n = static_cast<size_t>(t.width) * static_cast<size_t>(t.height);
    // At most width * height texels are taken, and fewer if DATA is shorter. Later chunk data,
    // such as smaller levels, is never read.
    for (size_t i = 0; i < n && i < data.size(); ++i) {
        t.colour.push_back({pal[3 * data[i]], pal[3 * data[i] + 1], pal[3 * data[i] + 2]});
    }
    if (c.chunks.count("ALPH") != 0) {
        // Only the first width * height alpha bytes are kept, the ones matching the first level.
        t.alpha.assign(c.chunks.at("ALPH").begin(), c.chunks.at("ALPH").begin() + static_cast<std::ptrdiff_t>(n));
    }
    return t;
}

// The three bytes of palette entry `i`, in the same form as Texels::colour.
std::array<uint8_t, 3> colour(const std::array<uint8_t, 768>& p, const uint8_t i)
{
    return {p[3 * size_t{i}], p[3 * size_t{i} + 1], p[3 * size_t{i} + 2]};
}

// Every texel of the written texture as the package painted it.
void expect_painted(const Bytes& file, const wad_writer::Texture& t, const std::array<uint8_t, 768>& palette,
                    const bool cut_out = false)
{
    // Compares the written file texel by texel with the package's indices seen through `palette`.
    // Size mismatches stop the check at once, because the texel loop would be meaningless.
    const Texels got = texels_of(file);
    ASSERT_EQ(got.width, t.width) << t.name;
    ASSERT_EQ(got.height, t.height) << t.name;
    // A cut-out texture is written in the MAPT form and any other in MIPT.
    EXPECT_EQ(got.form, cut_out ? "MAPT" : "MIPT") << t.name;
    ASSERT_EQ(got.colour.size(), t.index.size()) << t.name;
    int wrong = 0;
    for (size_t i = 0; i < t.index.size(); ++i) {
        // In a cut-out texture, index 255 is a hole. Its colour is left unchecked and its alpha
        // must be 0, while every other texel must have alpha 255.
        const bool hole = cut_out && t.index[i] == 255;
        // Alpha is checked only when there is exactly one alpha byte per texel. Otherwise only the
        // colours are compared.
        if (cut_out && got.alpha.size() == t.index.size()) {
            wrong += got.alpha[i] != (hole ? 0 : 255) ? 1 : 0;
        }
        wrong += !hole && got.colour[i] != colour(palette, t.index[i]) ? 1 : 0;
    }
    // Mismatches are counted, not reported one by one, so a wrong texture fails with one message
    // instead of hundreds.
    EXPECT_EQ(wrong, 0) << t.name << ": texels not as painted";
}

// Finds a written texture file by its exact name with a linear search. It returns null when the
// build wrote nothing under that name.
const Bytes* written(const mapgen::MapFiles& files, const std::string& name)
{
    for (const mapgen::MapFile& f : files.textures) {
        if (f.name == name) {
            return &f.bytes;
        }
    }
    return nullptr;
}

// Counts the lines that contain `what` anywhere, so one note can match several patterns at once.
size_t count_with(const std::vector<std::string>& lines, const std::string& what)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&what](const std::string& l) {
        return l.find(what) != std::string::npos;
    }));
}

// Creates any missing parent folders before writing. A failed write fails the test, but an ASSERT
// inside a void helper only returns from the helper.
void write_file(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(tools::write_bytes(path.c_str(), bytes)) << path;
}

TEST(WadReader, ReadsWhatTheWriterWroteOfBothForms)
{
    // Index x + 32 * y wraps at 256, so the two 256-texel halves of Brick_A repeat the same
    // indices.
    const wad_writer::Texture a = painted("Brick_A", 32, 16, [](int x, int y) { return static_cast<uint8_t>(x + 32 * y); });
    const wad_writer::Texture b = painted("*water1", 16, 16, [](int x, int y) { return static_cast<uint8_t>(x ^ y); });
    for (const int version : {2, 3}) {
        // The extra lump, named "palette" with type 0x40, sits among the textures. The reader must
        // pass over it and still return exactly two textures.
        const Bytes bytes = wad_writer::wad_bytes(version, {a, b}, {{"palette", 0x40, Bytes(768, 7)}});
        mapgen::WadPackage wad;
        std::string error;
        ASSERT_TRUE(mapgen::read_wad(bytes.data(), bytes.size(), wad, error)) << error;
        EXPECT_EQ(wad.version, version);
        EXPECT_EQ(wad.damaged, 0u);
        ASSERT_EQ(wad.textures.size(), 2u) << "the palette lump is passed over";
        EXPECT_EQ(wad.textures[0].name, "Brick_A");
        EXPECT_EQ(wad.textures[0].width, 32);
        EXPECT_EQ(wad.textures[0].height, 16);
        EXPECT_EQ(wad.textures[0].index, a.index);
        EXPECT_EQ(wad.textures[1].name, "*water1");
        EXPECT_EQ(wad.textures[1].index, b.index);
        // Only WAD3 stores a palette with each texture. A WAD2 texture reports no palette of its
        // own, and its palette field is not compared.
        EXPECT_EQ(wad.textures[1].own_palette, version == 3);
        if (version == 3) {
            EXPECT_EQ(wad.textures[1].palette, b.palette);
        }
    }
}

TEST(WadReader, DamagedPackagesAreNamedAndTheRestRead)
{
    const wad_writer::Texture a = painted("first", 16, 16, [](int x, int) { return static_cast<uint8_t>(x); });
    const wad_writer::Texture b = painted("second", 16, 16, [](int, int y) { return static_cast<uint8_t>(y); });
    // The directory's place and the first texture's place in a package of the two.
    const auto dir = [](const Bytes& w) { return size_t{get32(w, 8)}; };
    // The first 32-bit field of the first directory entry gives the offset of the first texture.
    const auto tex = [&dir](const Bytes& w) { return size_t{get32(w, dir(w))}; };
    struct Case {
        const char* why;
        int version;
        std::function<void(Bytes&)> damage;
        bool read;         // the package is read at all
        const char* words; // in the error or the damage
        size_t textures;   // read of the two
    };
    // Each case damages only the first texture or its entry, or else the header. When the package
    // is still read, the second texture must come through whole. In "a palette of 300 colours",
    // the bytes 44 and 1 form the little-endian 16-bit count 1 * 256 + 44 = 300. They sit just
    // after the four levels of a 16 by 16 texture, stepped over as 40 + 256 + 64 + 16 + 4 bytes.
    const Case cases[] = {
        {"no package", 2, [](Bytes& w) { w[3] = 'X'; }, false, "begins with neither WAD2 nor WAD3", 0},
        {"cut in its name", 2, [](Bytes& w) { w.resize(3); }, false, "neither WAD2 nor WAD3", 0},
        {"cut in its header", 2, [](Bytes& w) { w.resize(10); }, false, "a WAD2 package cut short: 10 bytes", 0},
        {"cut to its name and count", 3, [](Bytes& w) { w.resize(8); }, false, "a WAD3 package cut short: 8 bytes", 0},
        {"a negative directory", 3, [](Bytes& w) { set32(w, 8, 0xFFFFFFF0); }, false, "lies past its end", 0},
        {"a directory past the end", 2, [](Bytes& w) { set32(w, 8, static_cast<uint32_t>(w.size() + 1)); }, false,
         "lies past its end", 0},
        {"an entry past the end", 2, [&dir](Bytes& w) { set32(w, dir(w), 0x7FFFFF00); }, true, "past the end", 1},
        {"an entry of a negative size", 3, [&dir](Bytes& w) { set32(w, dir(w) + 4, 0xFFFFFFFF); }, true, "past the end", 1},
        {"compressed", 2, [&dir](Bytes& w) { w[dir(w) + 13] = 1; }, true, "is compressed", 1},
        {"texels beyond the entry", 2, [&tex](Bytes& w) { set32(w, tex(w) + 16, 4096); }, true, "running past", 1},
        {"a side of 0", 3, [&tex](Bytes& w) { set32(w, tex(w) + 20, 0); }, true, "a side is 1 to 4096", 1},
        {"a huge side", 2, [&tex](Bytes& w) { set32(w, tex(w) + 16, 0x80000000); }, true, "a side is 1 to 4096", 1},
        {"texels kept elsewhere", 2, [&tex](Bytes& w) { set32(w, tex(w) + 24, 0); }, true, "holds no texels", 1},
        {"a palette of 300 colours", 3, [&tex](Bytes& w) { w[tex(w) + 40 + 256 + 64 + 16 + 4 + 1] = 1; w[tex(w) + 40 + 256 + 64 + 16 + 4] = 44; }, true, "300 colours", 1},
        {"a palette out of the entry", 3, [&tex](Bytes& w) { set32(w, tex(w) + 36, 0x10000); }, true, "no palette", 1},
    };
    for (const Case& c : cases) {
        // A fresh package is built for every case, so one case's damage never leaks into the next.
        Bytes w = wad_writer::wad_bytes(c.version, {a, b});
        c.damage(w);
        mapgen::WadPackage wad;
        std::string error;
        const bool read = mapgen::read_wad(w.data(), w.size(), wad, error);
        EXPECT_EQ(read, c.read) << c.why;
        // A package that is read reports its damage in wad.damage. A package that is refused
        // reports in `error`. The expected words are looked for in whichever applies.
        const std::string said = read ? wad.damage : error;
        EXPECT_NE(said.find(c.words), std::string::npos) << c.why << ": " << said;
        EXPECT_EQ(wad.textures.size(), c.textures) << c.why;
        if (read) {
            EXPECT_EQ(wad.damaged, 1u) << c.why;
            // The damage message names the spoiled texture, "first", in double quotes.
            EXPECT_NE(said.find("\"first\""), std::string::npos) << c.why << " names the texture: " << said;
            ASSERT_EQ(wad.textures.size(), 1u);
            // The surviving texture is "second", since the damage always strikes the first entry
            // or texture.
            EXPECT_EQ(wad.textures[0].index, b.index) << c.why << ": the other is read whole";
        }
    }
}

// Packages keep their directory last, so a download cut short cuts it: the
// entries before the cut are whole, and so are their textures.
TEST(WadReader, ADirectoryCutShortKeepsTheTexturesOfItsWholeEntries)
{
    std::vector<wad_writer::Texture> three;
    for (const char* name : {"first", "second", "third"}) {
        // All three textures are painted alike. The loop below tells them apart by name and
        // position, not by their texels.
        three.push_back(painted(name, 16, 16, [](int x, int y) { return static_cast<uint8_t>(x + y); }));
    }
    struct Case {
        const char* why;
        std::function<void(Bytes&)> damage;
        size_t textures; // read, from the first
        const char* words;
    } const cases[] = {
        {"cut by a byte", [](Bytes& w) { w.resize(w.size() - 1); }, 2, "the last is lost"},
        {"cut by 20 bytes", [](Bytes& w) { w.resize(w.size() - 20); }, 2, "the last is lost"},
        {"cut by an entry", [](Bytes& w) { w.resize(w.size() - 32); }, 2, "the last is lost"},
        {"cut into the second entry", [](Bytes& w) { w.resize(w.size() - 33); }, 1, "the last 2 are lost"},
        {"cut at the directory", [](Bytes& w) { w.resize(get32(w, 8)); }, 0, "the last 3 are lost"},
        {"a count past the end", [](Bytes& w) { set32(w, 4, 0x7FFFFFFF); }, 3, "the last 2147483644 are lost"},
    };
    // These cases show a directory entry is 32 bytes. Cutting 1, 20 or 32 bytes costs only the
    // last entry, while cutting 33 reaches into the second-to-last. A partial entry is dropped
    // whole. With the count set to 0x7FFFFFFF and three entries present, the message counts
    // 2147483647 - 3 = 2147483644 entries lost.
    for (const Case& c : cases) {
        Bytes w = wad_writer::wad_bytes(2, three);
        c.damage(w);
        mapgen::WadPackage wad;
        std::string error;
        // Every cut of the directory is still read. It is never refused, only reported.
        ASSERT_TRUE(mapgen::read_wad(w.data(), w.size(), wad, error)) << c.why << ": " << error;
        EXPECT_NE(wad.damage.find("its directory of "), std::string::npos) << c.why << ": " << wad.damage;
        EXPECT_NE(wad.damage.find(c.words), std::string::npos) << c.why << ": " << wad.damage;
        ASSERT_EQ(wad.textures.size(), c.textures) << c.why;
        // The textures kept are always the first ones in directory order, each whole.
        for (size_t t = 0; t < c.textures; ++t) {
            EXPECT_EQ(wad.textures[t].name, three[t].name) << c.why;
            EXPECT_EQ(wad.textures[t].index, three[t].index) << c.why;
        }
    }
}

TEST(PaletteFile, TakenFromRawBytesAndIndexedImages)
{
    const std::array<uint8_t, 768> p = test_palette();
    mapgen::Palette got{};
    std::string error;
    // A raw palette file is exactly 768 bytes, three per colour, taken as they stand.
    ASSERT_TRUE(mapgen::read_palette(Bytes(p.begin(), p.end()), got, error)) << error;
    EXPECT_EQ(got, p);

    // A PNG with its palette (PLTE) before the pixels.
    tools::RgbaImage one;
    one.width = one.height = 1;
    one.rgba = {1, 2, 3, 255};
    // A PNG written with no palette chunk. PLTE is then put in by hand before the image data.
    Bytes png = image_bytes::png_bytes(one, false);
    // chunk_data gives the offset of IDAT's data. Stepping back 8 bytes over its length and type
    // reaches the start of the chunk, where PLTE is inserted.
    const size_t idat = image_bytes::chunk_data(png, "IDAT") - 8;
    Bytes with;
    image_bytes::add_chunk(with, "PLTE", Bytes(p.begin(), p.end()));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(idat), with.begin(), with.end());
    ASSERT_TRUE(mapgen::read_palette(png, got, error)) << error;
    EXPECT_EQ(got, p);

    // An 8-bit BMP of ImageMagick's kind, with a colour table of 256.
    std::vector<uint32_t> table;
    for (size_t i = 0; i < 256; ++i) {
        // BMP colour-table entries are packed as 0x00RRGGBB, so the expected palette comes back
        // only if the reader unpacks red, green and blue in that order.
        table.push_back(uint32_t{p[3 * i]} << 16 | uint32_t{p[3 * i + 1]} << 8 | p[3 * i + 2]);
    }
    // A 2 by 1 image at 8 bits per pixel, run-length coded with indices 0 and 1, carrying the full
    // 256-colour table.
    ASSERT_TRUE(mapgen::read_palette(image_bytes::bmp_rle_bytes(2, 1, 8, table, image_bytes::rle8_rows({0, 1}, 2, 1)),
                                     got, error))
        << error;
    EXPECT_EQ(got, p);

    // A PCX keeps its palette in the last 769 bytes.
    Bytes pcx(128 + 4, 0);
    pcx[0] = 0x0A;
    pcx.push_back(0x0C);
    pcx.insert(pcx.end(), p.begin(), p.end());
    ASSERT_TRUE(mapgen::read_palette(pcx, got, error)) << error;
    EXPECT_EQ(got, p);

    // Each of these fails and sets an error: 767 raw bytes are one short, the PNG has no PLTE, and
    // a BMP stops after its signature.
    for (const Bytes& bad : {Bytes(767, 1), image_bytes::png_bytes(one, false), Bytes{'B', 'M', 0, 0}}) {
        EXPECT_FALSE(mapgen::read_palette(bad, got, error));
        EXPECT_FALSE(error.empty());
    }
    // The grey palette sets each channel of index i to i, so index 200 has green 200.
    EXPECT_EQ(mapgen::grey_palette()[3 * 200 + 1], 200);
}

TEST(PackagePaths, APathOfAnotherMachineFallsBackToItsFileName)
{
    scratch::ScratchDir dir("wad_paths");
    ASSERT_FALSE(dir.root().empty());
    const std::string maps = dir.path("maps");
    const std::string wads = dir.path("wads");
    write_file(maps + "/sub/near.wad", Bytes{1});
    write_file(wads + "/base.wad", Bytes{1});
    write_file(maps + "/Town.WAD", Bytes{1});
    struct Case {
        const char* entry;
        std::string found;
    };
    // Relative entries are taken from the map's folder, with backslashes or slashes. Absolute
    // paths of another machine fall back to their file name alone. That name is matched regardless
    // of case in the map folder and the listed folders: BASE.wad finds base.wad under wads, and
    // town.wad finds Town.WAD. The entry padded with spaces and naming another folder is not
    // found, nor is a missing name or an empty entry.
    const Case cases[] = {
        {"sub/near.wad", maps + "/sub/near.wad"},
        {"sub\\near.wad", maps + "/sub/near.wad"},
        {"C:\\Users\\maker\\Game\\base\\BASE.wad", wads + "/base.wad"},
        {"c:/game/town.wad", maps + "/Town.WAD"},
        {"/home/maker/game/town.wad", maps + "/Town.WAD"},
        {" other/place/near.wad ", ""},
        {"gone.wad", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The search folders are tried in order. The first one does not exist, which must not stop
        // the search from reaching `wads`.
        const std::string got = mapgen::find_package(c.entry, maps, {dir.path("nothing"), wads});
        // Paths are normalised before comparing, so different spellings of one path compare equal.
        // An empty result means not found.
        EXPECT_EQ(std::filesystem::path(got).lexically_normal(), std::filesystem::path(c.found).lexically_normal())
            << c.entry;
    }
}

TEST(TextureSources, ExportedPicturesAreFoundByTheirBareNameInSubfolders)
{
    scratch::ScratchDir dir("wad_exported");
    ASSERT_FALSE(dir.root().empty());
    tools::RgbaImage picture;
    picture.width = picture.height = 16;
    picture.rgba.assign(16 * 16 * 4, 255);
    // The exported file names stand for texture names. "star_" matches a leading '*' and "plus_" a
    // leading '+', and "#slime" is found by "*SLIME". Matching ignores case, and a picture several
    // folders deep is still found by its bare name.
    for (const char* file : {"liquids/star_water1.png", "liquids/#slime.png", "anim/plus_0lava.png", "deep/a/b/Wood.png"}) {
        write_file(dir.path(std::string("pictures/") + file), image_bytes::png_bytes(picture, false));
    }
    std::vector<std::string> warnings;
    const mapgen::TextureSources sources(dir.path("pictures"), {}, warnings);
    EXPECT_TRUE(warnings.empty());
    // "base/wood" finds Wood.png, so a folder before a relative name does not prevent the match.
    for (const char* name : {"*water1", "*SLIME", "+0lava", "wood", "base/wood"}) {
        mapgen::TextureSource found;
        std::string why;
        EXPECT_TRUE(sources.find(name, found)) << name;
        EXPECT_TRUE(mapgen::load_source(found, why)) << name << ": " << why;
        EXPECT_EQ(found.image.width, 16) << name;
    }
    mapgen::TextureSource found;
    // Only frame 0 of the lava was exported, so frame 1 is not found.
    EXPECT_FALSE(sources.find("+1lava", found));
    EXPECT_FALSE(sources.find("/etc/wood", found)) << "a path of its own is no texture's name";
    // A picture that cannot be read is found, and named when it is made a texture.
    write_file(dir.path("pictures/x/broken.png"), Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    // A fresh source list over the same folder, made after the broken picture was written.
    mapgen::TextureSources again(dir.path("pictures"), {}, warnings);
    ASSERT_TRUE(again.find("broken", found));
    tools::ImportedTexture imported;
    // The broken file is found but cannot be imported. `warnings` was checked empty above, so the
    // one warning must come from this import. It names the file and says the texture is drawn as a
    // checker.
    EXPECT_FALSE(mapgen::import_source(found, "broken", imported, warnings));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("broken.png' is "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("\"broken\" is drawn as a checker"), std::string::npos) << warnings[0];
}

// A sealed room whose ceiling is the sky, around what the test puts in it.
std::string level_text(const std::string& inside, const std::string& wall, const std::string& sky,
                       const std::string& world_keys, const bool valve, const std::string& entities = "")
{
    // The room's inside runs from -128 to 128 across and from 0 to 128 in height, with walls 16
    // thick.
    const int lo = -128;
    const int hi = 128;
    const int t = 16;
    // Four walls and a floor wear `wall`, and the ceiling wears `sky`. Each box is extended by t
    // so the corners overlap and the room stays sealed.
    const std::string walls = box({lo - t, lo - t, -t}, {lo, hi + t, hi + t}, wall, valve) +
                              box({hi, lo - t, -t}, {hi + t, hi + t, hi + t}, wall, valve) +
                              box({lo, lo - t, -t}, {hi, lo, hi + t}, wall, valve) +
                              box({lo, hi, -t}, {hi, hi + t, hi + t}, wall, valve) +
                              box({lo, lo, -t}, {hi, hi, 0}, wall, valve) + box({lo, lo, hi}, {hi, hi, hi + t}, sky, valve);
    // The player start sits at (0, 0, 32), inside the room and above the floor at height 0.
    return maptext::world(walls + inside, world_keys, valve) + entities + maptext::start(0, 0, 32);
}

struct Build {
    bool built = false;
    std::string error;
    mapgen::MapFiles files;
    std::vector<std::string> notes;
};

Build build(const std::string& text, const mapgen::TextureSearch& search)
{
    Build b;
    mapgen::CompileReport report;
    b.built = mapgen::build_brush_map(
        text, search, b.files, report, [&b](const std::string& n) { b.notes.push_back(n); }, b.error);
    return b;
}

// Returns the named output file as text, or an empty string if it was not written, so a find on it
// simply fails.
std::string file_text(const mapgen::MapFiles& files, const std::string& name)
{
    const mapgen::MapFile* f = files.find(name);
    return f != nullptr ? std::string(f->bytes.begin(), f->bytes.end()) : std::string();
}

class PackageLevel : public ::testing::Test {
protected:
    // Without a scratch folder, every path below would be wrong, so the test stops here.
    void SetUp() override { ASSERT_FALSE(dir_.root().empty()); }

    // Written textures go under textures/town/ because the resource is "town". Packages are looked
    // for from the levels folder and the base.
    mapgen::TextureSearch search() const
    {
        mapgen::TextureSearch s;
        s.base = dir_.path("base");
        s.pictures = dir_.path("levels/textures");
        s.resource = "town";
        s.packages.map_folder = dir_.path("levels");
        s.packages.base = s.base;
        return s;
    }

    scratch::ScratchDir dir_{"wad_level"};
};

TEST_F(PackageLevel, AWad2LevelReadsAsPaintedWithItsCutOutAnimationAndSky)
{
    const std::array<uint8_t, 768> palette = test_palette();
    // A checker of 4 by 4 cells in indices 17 and 230.
    const wad_writer::Texture brick =
        painted("BRICK", 32, 16, [](int x, int y) { return static_cast<uint8_t>((x / 4 + y / 4) % 2 == 0 ? 17 : 230); });
    // Bars two texels wide every eight, holes between them; and full bright indices lit as any.
    const wad_writer::Texture fence =
        painted("{fence", 16, 16, [](int x, int) { return static_cast<uint8_t>(x % 8 < 2 ? 240 : 255); });
    // The two lava frames differ: frame 0 runs along x from 40 and frame 1 down y from 80.
    const wad_writer::Texture lava0 = painted("+0lava", 16, 16, [](int x, int) { return static_cast<uint8_t>(40 + x); });
    const wad_writer::Texture lava1 = painted("+1lava", 16, 16, [](int, int y) { return static_cast<uint8_t>(80 + y); });
    const wad_writer::Texture water = painted("*water1", 16, 16, [](int x, int y) { return static_cast<uint8_t>(x * y); });
    // The sky: its left half index 5, its right half index 9.
    const wad_writer::Texture sky = painted("sky4", 32, 16, [](int x, int) { return static_cast<uint8_t>(x < 16 ? 5 : 9); });
    // The package lies in levels/game, not in the map's folder. It can only be found through the
    // folders set below.
    write_file(dir_.path("levels/game/town.wad"), wad_writer::wad_bytes(2, {brick, fence, lava0, lava1, water, sky}));
    // The palette sits beside the package. The note count below expects no palette warning because
    // of it.
    write_file(dir_.path("levels/game/palette.lmp"), Bytes(palette.begin(), palette.end()));

    // The fence box wears a cut-out texture and is part of the world. The water box lies flat on
    // the floor.
    const std::string inside = box({-100, -100, 0}, {-92, 100, 64}, "{fence") + box({40, 40, 0}, {96, 96, 16}, "*water1");
    const std::string detail = entity("\"classname\" \"func_detail\"\n", box({0, 0, 0}, {32, 32, 32}, "+1lava"));
    // The package as the maker's machine named it; one more that is nowhere.
    const std::string keys = "\"wad\" \"C:\\Games\\base\\TOWN.WAD;gfx/missing.wad\"\n";
    mapgen::TextureSearch s = search();
    s.packages.folders = {dir_.path("levels/game")};
    // The walls are named "brick" in lower case while the package holds "BRICK", so the lookup
    // must ignore case.
    const Build b = build(level_text(inside, "brick", "sky4", keys, false, detail), s);
    ASSERT_TRUE(b.built) << b.error;

    EXPECT_EQ(count_with(b.notes, "warning: texture package \"gfx/missing.wad\" not found"), 1u);
    EXPECT_EQ(count_with(b.notes, "texture package"), 1u) << "the one found is read without a word";
    EXPECT_EQ(count_with(b.notes, "drawn as a checker"), 0u);
    EXPECT_EQ(count_with(b.notes, "palette"), 0u) << "palette.lmp beside the package";
    // Only the fence brush counts as a world brush with a cut-out. The lava brush belongs to a
    // func_detail entity.
    EXPECT_EQ(count_with(b.notes, "1 brush of the world wearing a cut-out texture"), 1u);

    const Bytes* brick_file = written(b.files, "textures/town/brick.cmt");
    ASSERT_NE(brick_file, nullptr);
    expect_painted(*brick_file, brick, palette);
    // The water's name keeps a letter of its own: '*' is no letter of the engine's names.
    const std::string textures = file_text(b.files, "textures.txt");
    // textures.txt lists the water as "water1" under "town".
    EXPECT_NE(textures.find("town water1"), std::string::npos) << textures;
    expect_painted(*written(b.files, "textures/town/water1.cmt"), water, palette);

    const Bytes* fence_file = written(b.files, "textures/town/fence.cmt");
    ASSERT_NE(fence_file, nullptr);
    expect_painted(*fence_file, fence, palette, true);

    // The animation: a frame list of both frames, each as painted, looping.
    const Bytes* lava_file = written(b.files, "textures/town/lava.cmt");
    ASSERT_NE(lava_file, nullptr) << textures;
    const Chunked lava = chunks_of(*lava_file);
    // The animation is written as a MIPS file named by the frames' shared name, "lava". SQHD holds
    // the frame count and the frame to loop back to.
    EXPECT_EQ(lava.form, "MIPS");
    ASSERT_EQ(lava.chunks.count("SQHD"), 1u);
    EXPECT_EQ(get32(lava.chunks.at("SQHD"), 0), 2u);
    EXPECT_EQ(get32(lava.chunks.at("SQHD"), 4), 0u) << "looping from the first frame";
    const Bytes& frames = lava.chunks.at("FRAM");
    // 24 bytes means two frames of 12 bytes: an 8-byte name and a 4-byte float of seconds.
    ASSERT_EQ(frames.size(), 24u);
    // strnlen caps the name at 8 bytes, so a name that fills all 8 with no terminator is still
    // read.
    const std::string frame0(reinterpret_cast<const char*>(frames.data()), strnlen(reinterpret_cast<const char*>(frames.data()), 8));
    const std::string frame1(reinterpret_cast<const char*>(frames.data() + 12), strnlen(reinterpret_cast<const char*>(frames.data() + 12), 8));
    float seconds = 0.0f;
    // The first frame's duration is copied out with memcpy, not cast, since the float sits
    // unaligned inside a byte vector.
    std::memcpy(&seconds, frames.data() + 8, 4);
    EXPECT_FLOAT_EQ(seconds, 0.2f);
    ASSERT_NE(written(b.files, "textures/town/" + frame0 + ".cmt"), nullptr) << frame0;
    ASSERT_NE(written(b.files, "textures/town/" + frame1 + ".cmt"), nullptr) << frame1;
    expect_painted(*written(b.files, "textures/town/" + frame0 + ".cmt"), lava0, palette);
    expect_painted(*written(b.files, "textures/town/" + frame1 + ".cmt"), lava1, palette);
    EXPECT_NE(textures.find("town lava"), std::string::npos) << "faces of any frame show the animation";

    // The sky: the dome's layers of this map, the left half in front (faster), the right behind.
    const std::string info = file_text(b.files, "info.txt");
    EXPECT_NE(info.find("town skyx"), std::string::npos) << info;
    const Texels front = texels_of(*written(b.files, "textures/town/sky2.cmt"));
    const Texels back = texels_of(*written(b.files, "textures/town/sky1.cmt"));
    ASSERT_EQ(front.width, 16);
    ASSERT_EQ(back.width, 16);
    EXPECT_EQ(front.height, back.height) << "the layers are of one size";
    EXPECT_EQ(front.colour[0], colour(palette, 5));
    EXPECT_EQ(back.colour[0], colour(palette, 9));
    EXPECT_EQ(written(b.files, "textures/ostrel/sky1.cmt"), nullptr) << "mapgen's own sky is not written";
}

TEST_F(PackageLevel, AWad3LevelCarriesItsOwnPalettesAndABoxSkyByName)
{
    // The wall's texture carries test_palette(3) from `painted`. The grate has its own shift of
    // 100, so each WAD3 texture must be drawn with its own palette.
    wad_writer::Texture wall = painted("Wall_A", 16, 32, [](int x, int y) { return static_cast<uint8_t>(x * 16 + y % 16); });
    wad_writer::Texture grate =
        painted("{grate", 16, 16, [](int x, int y) { return static_cast<uint8_t>((x + y) % 4 == 0 ? 255 : 12); });
    grate.palette = test_palette(100);
    write_file(dir_.path("levels/wads/half.wad"), wad_writer::wad_bytes(3, {wall, grate}));
    // The six pictures of the named sky, each of its own grey, under the pictures' folder.
    const char* sides[] = {"rt", "bk", "lf", "ft", "up", "dn"};
    for (int i = 0; i < 6; ++i) {
        tools::RgbaImage side;
        side.width = side.height = 64;
        side.rgba.assign(64 * 64 * 4, static_cast<uint8_t>(40 * i));
        // Each fourth byte is alpha, set to 255 so every side is opaque.
        for (size_t a = 3; a < side.rgba.size(); a += 4) {
            side.rgba[a] = 255;
        }
        write_file(dir_.path(std::string("levels/textures/env/desert") + sides[i] + ".png"),
                   image_bytes::png_bytes(side, false));
    }
    // A cut-out picture: its transparent texels are the holes.
    tools::RgbaImage vines;
    vines.width = vines.height = 16;
    // Each row's first 8 texels are opaque green leaves and the last 8 are fully transparent.
    for (int i = 0; i < 256; ++i) {
        const bool leaf = (i % 16) < 8;
        vines.rgba.insert(vines.rgba.end(), {20, static_cast<uint8_t>(leaf ? 150 : 0), 30, static_cast<uint8_t>(leaf ? 255 : 0)});
    }
    vines.has_alpha = true;
    write_file(dir_.path("levels/textures/plants/{vines.png"), image_bytes::png_bytes(vines, false));
    // "{GRATE" is in upper case while the package has "{grate". The vines come from a picture, not
    // from the package.
    const std::string grating =
        entity("\"classname\" \"func_wall\"\n", box({-100, -100, 0}, {-96, 100, 64}, "{GRATE", true)) +
        entity("\"classname\" \"func_illusionary\"\n", box({90, -100, 0}, {94, 100, 64}, "{vines", true));
    // The walls ask for "wall_a" while the package has "Wall_A". The sky is named "desert" by key,
    // not by a texture.
    const Build b = build(level_text("", "wall_a", "sky", "\"wad\" \"wads/half.wad\"\n\"skyname\" \"desert\"\n", true,
                                     grating),
                          search());
    ASSERT_TRUE(b.built) << b.error;
    EXPECT_EQ(count_with(b.notes, "drawn as a checker"), 0u);
    EXPECT_EQ(count_with(b.notes, "palette"), 0u) << "WAD3 textures carry theirs";
    EXPECT_EQ(count_with(b.notes, "cut-out texture"), 0u) << "a func_wall is detail already";
    // Each texture is compared with its own palette, which only a WAD3 package carries.
    expect_painted(*written(b.files, "textures/town/wall_a.cmt"), wall, wall.palette);
    expect_painted(*written(b.files, "textures/town/grate.cmt"), grate, grate.palette, true);
    const Texels leaves = texels_of(*written(b.files, "textures/town/vines.cmt"));
    ASSERT_EQ(leaves.alpha.size(), 256u);
    // Texels 0 and 7 lie on the first row's leaves and 8 and 15 on its holes.
    for (const size_t i : {size_t{0}, size_t{7}, size_t{8}, size_t{15}}) {
        EXPECT_EQ(leaves.alpha[i], i < 8 ? 255 : 0) << "texel " << i;
    }
    EXPECT_EQ(leaves.colour[0], (std::array<uint8_t, 3>{20, 150, 30}));

    const std::string info = file_text(b.files, "info.txt");
    // The info mentions "0x1" for a box sky.
    EXPECT_NE(info.find("0x1"), std::string::npos) << "a box: " << info;
    EXPECT_NE(info.find("town skyx"), std::string::npos) << info;
    // Each side of the engine's box from the picture of that side, at 256 texels.
    const std::pair<const char*, int> box_sides[] = {{"sky1", -1}, {"skyb", 5}, {"skyt", 4}, {"skyn", 1},
                                                     {"skye", 0},  {"skys", 3}, {"skyw", 2}};
    for (const auto& [name, picture] : box_sides) {
        const Bytes* f = written(b.files, std::string("textures/town/") + name + ".cmt");
        if (picture < 0) {
            EXPECT_EQ(f, nullptr) << name;
            continue;
        }
        ASSERT_NE(f, nullptr) << name;
        const Texels t = texels_of(*f);
        // The 64-texel pictures are written at 256 texels a side.
        EXPECT_EQ(t.width, 256) << name;
        EXPECT_EQ(t.colour[0][0], 40 * picture) << name << " from desert" << sides[picture];
    }
}

TEST_F(PackageLevel, ASkyOfCloudsOverBlackShowsItsBackAsPainted)
{
    // The front half black but for a band of cloud; the back half one colour.
    wad_writer::Texture sky = painted("sky1", 32, 16, [](int x, int y) {
        // The right half (x >= 16) is index 2, the back. On the left, the top 4 rows are index 1,
        // cloud, and the rest is index 0, black.
        return static_cast<uint8_t>(x >= 16 ? 2 : y < 4 ? 1 : 0);
    });
    // The palette is zeroed so index 0 is pure black. Only indices 1 and 2 get colours.
    sky.palette = {};
    const uint8_t cloud[3] = {100, 100, 110};
    const uint8_t back[3] = {40, 30, 90};
    for (int c = 0; c < 3; ++c) {
        // Index 1 is the cloud colour and index 2 the back colour.
        sky.palette[3 + static_cast<size_t>(c)] = cloud[c];
        sky.palette[6 + static_cast<size_t>(c)] = back[c];
    }
    write_file(dir_.path("levels/sky.wad"), wad_writer::wad_bytes(3, {sky}));
    const Build b = build(level_text("", "sky1", "sky1", "\"wad\" \"sky.wad\"\n", false), search());
    ASSERT_TRUE(b.built) << b.error;
    // The build notes once that both layers are made twice as bright.
    EXPECT_EQ(count_with(b.notes, "both twice as bright"), 1u);
    const Texels front = texels_of(*written(b.files, "textures/town/sky2.cmt"));
    const Texels behind = texels_of(*written(b.files, "textures/town/sky1.cmt"));
    // The dome shows each layer at half: the back as painted through the black, the cloud added.
    EXPECT_EQ(behind.colour[0], (std::array<uint8_t, 3>{80, 60, 180}));
    // Texel 0 lies in the cloud band, and doubling (100, 100, 110) gives (200, 200, 220).
    EXPECT_EQ(front.colour[0], (std::array<uint8_t, 3>{200, 200, 220}));
    // In a 16-wide layer, texel 16 * 8 = 128 is row 8, column 0. That is below the band, so it is
    // still black.
    EXPECT_EQ(front.colour[16 * 8], (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(PackageLevel, ADamagedPackageIsNamedOnceAndTheLevelStillCompiles)
{
    const std::array<uint8_t, 768> palette = test_palette();
    const wad_writer::Texture good = painted("good", 16, 16, [](int x, int) { return static_cast<uint8_t>(x); });
    const wad_writer::Texture lost = painted("lost", 16, 16, [](int, int y) { return static_cast<uint8_t>(y); });
    // A package holding only "lost". Cutting 4 bytes from its end cuts into its directory.
    Bytes broken = wad_writer::wad_bytes(2, {lost});
    broken.resize(broken.size() - 4); // cut in its directory
    write_file(dir_.path("levels/broken.wad"), broken);
    write_file(dir_.path("levels/good.wad"), wad_writer::wad_bytes(2, {good}));
    // The palette is put in the base's gfx folder, where the package-side palette of the WAD2 test
    // is missing.
    write_file(dir_.path("base/gfx/palette.lmp"), Bytes(palette.begin(), palette.end()));
    const std::string inside = box({0, 0, 0}, {32, 32, 32}, "lost") + box({-64, -64, 0}, {-32, -32, 32}, "good");
    // A space follows the ';', and "good.wad" must still be found.
    const Build b = build(level_text(inside, "good", "sky1", "\"wad\" \"broken.wad; good.wad\"\n", false), search());
    ASSERT_TRUE(b.built) << b.error;
    // The broken package must be named in just one note, though both its damage and its missing
    // texture follow from it.
    EXPECT_EQ(count_with(b.notes, "broken.wad'"), 1u) << "the warning named once: "
                                                      << ::testing::PrintToString(b.notes);
    EXPECT_EQ(count_with(b.notes, "broken.wad' is damaged: its directory"), 1u);
    // "lost" came only from the damaged package. It is not found anywhere and is drawn as the
    // checker written as missing.cmt.
    EXPECT_EQ(count_with(b.notes, "\"lost\" is neither in the base"), 1u);
    EXPECT_EQ(count_with(b.notes, "sky texture sky1 found nowhere"), 1u);
    EXPECT_NE(written(b.files, "textures/town/missing.cmt"), nullptr) << "the checker";
    expect_painted(*written(b.files, "textures/town/good.cmt"), good, palette);
    // Neither package holds sky1, so mapgen's own sky stands in.
    EXPECT_NE(file_text(b.files, "info.txt").find("ostrel skyX"), std::string::npos) << "mapgen's own sky";
}

// A key that names one package many times, by any of its paths: it is read,
// kept and named once (a key of hundreds of names cost a copy of each).
TEST_F(PackageLevel, APackageNamedManyTimesIsReadOnce)
{
    const wad_writer::Texture good = painted("good", 16, 16, [](int x, int) { return static_cast<uint8_t>(x); });
    write_file(dir_.path("levels/good.wad"), wad_writer::wad_bytes(2, {good}));
    // "WAD2" and a count of 1 with nothing after, 8 bytes in all, which the reader refuses as cut
    // short.
    write_file(dir_.path("levels/broken.wad"), Bytes{'W', 'A', 'D', '2', 1, 0, 0, 0});
    mapgen::PackageSearch s = search().packages;
    // good.wad is named four ways, by upper case, by another machine's path and by "./".
    // broken.wad and gone.wad are each named twice.
    s.wad_key = "good.wad;GOOD.WAD;C:\\maker\\good.wad;./good.wad;broken.wad;Broken.wad;gone.wad;gone.wad";
    std::vector<std::string> warnings;
    mapgen::TexturePackages packages;
    packages.open(s, warnings);
    // Only one package is kept, under the first spelling of its name.
    EXPECT_EQ(packages.names(), std::vector<std::string>{"good.wad"});
    EXPECT_EQ(count_with(warnings, "broken.wad' is a WAD2 package cut short: 8 bytes"), 1u)
        << ::testing::PrintToString(warnings);
    EXPECT_EQ(count_with(warnings, "gone.wad"), 1u);
    // Each repeated name yields at most one warning, so there are three warnings in all.
    EXPECT_EQ(warnings.size(), 3u) << "the two, and no palette";
}

// A downloaded level's "sky" names six pictures; without them it compiles
// with mapgen's own sky and one warning naming the sky.
TEST_F(PackageLevel, ASkyNameWithoutItsPicturesIsNamedOnce)
{
    // The "sky" key names a picture prefix with no pictures behind it.
    const Build b = build(level_text("", "wall", "sky1", "\"sky\" \"snowmoon_\"\n", false), search());
    ASSERT_TRUE(b.built) << b.error;
    // The name appears in exactly one note, and mapgen's own sky is used.
    EXPECT_EQ(count_with(b.notes, "snowmoon_"), 1u) << ::testing::PrintToString(b.notes);
    EXPECT_NE(file_text(b.files, "info.txt").find("ostrel skyX"), std::string::npos) << "mapgen's own sky";
}

TEST_F(PackageLevel, WithoutAPaletteWad2TexturesAreDrawnInGreys)
{
    const wad_writer::Texture t = painted("plain", 16, 16, [](int x, int y) { return static_cast<uint8_t>(x * 16 + y); });
    write_file(dir_.path("levels/plain.wad"), wad_writer::wad_bytes(2, {t}));
    // Neither the map's folder nor the base holds a palette, so WAD2 indices have nothing to map
    // to.
    const Build b = build(level_text("", "plain", "plain", "\"wad\" \"plain.wad\"\n", false), search());
    ASSERT_TRUE(b.built) << b.error;
    EXPECT_EQ(count_with(b.notes, "no palette for the WAD2 packages"), 1u);
    // Each index i is drawn as the grey (i, i, i).
    expect_painted(*written(b.files, "textures/town/plain.cmt"), t, mapgen::grey_palette());
}

#ifdef MAPGEN_PROGRAM

TEST_F(PackageLevel, TheProgramFindsPackagesOfAnotherMachineWithWadAndPalette)
{
    const std::array<uint8_t, 768> palette = test_palette();
    const wad_writer::Texture stone = painted("STONE1", 16, 16, [](int x, int y) { return static_cast<uint8_t>(x + 16 * y); });
    // The package sits in downloads, which only the --wad option points to. The map's key gives it
    // under a Windows path of another machine.
    write_file(dir_.path("downloads/shared.wad"), wad_writer::wad_bytes(2, {stone}));
    std::vector<uint32_t> table;
    for (size_t i = 0; i < 256; ++i) {
        // Packed as 0x00RRGGBB, the same way as in the palette test.
        table.push_back(uint32_t{palette[3 * i]} << 16 | uint32_t{palette[3 * i + 1]} << 8 | palette[3 * i + 2]);
    }
    write_file(dir_.path("pal.bmp"), image_bytes::bmp_rle_bytes(2, 1, 8, table, image_bytes::rle8_rows({0, 1}, 2, 1)));
    const std::string text = level_text("", "stone1", "stone1", "\"wad\" \"C:\\Games\\base\\shared.wad\"\n", false) +
                             entity("\"classname\" \"light\"\n\"origin\" \"0 0 64\"\n");
    const std::string map = dir_.path("levels/town.map");
    write_file(map, Bytes(text.begin(), text.end()));
    // Runs the built program from the scratch folder with the map, the output under base/maps/town
    // and the base. Its standard error goes to err.txt, to be shown if it fails.
    const std::string command = "cd '" + dir_.path() + "' && " + MAPGEN_PROGRAM +
                                " --wad downloads --palette pal.bmp levels/town.map base/maps/town base 2> err.txt";
    const int status = std::system(command.c_str());
    std::ifstream in(dir_.path("err.txt"));
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A status of 0 counts only if the program exited normally. A crash or signal fails here, with
    // its error text shown.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;
    // The texture is read back from where the program wrote it, under the resource named after the
    // map.
    std::ifstream written_file(dir_.path("base/textures/town/stone1.cmt"), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(written_file)), std::istreambuf_iterator<char>());
    expect_painted(bytes, stone, palette);
}

#endif

} // namespace
