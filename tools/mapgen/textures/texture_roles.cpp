/*
 * Turns the level's special textures into .cmt files in the map's resource: the sky, groups of
 * "+0".."+9" animation frames, and brushes wearing '{' cut-out textures. `read_texture_keys` fills
 * the search with the world's wad and sky keys and the sky face names, and `find_level_sky` reads
 * those afterwards. The sky is a named box of six pictures, else a two-layer dome cut from a sky
 * texture. Each finder adds files, summary lines and warnings to the shared `TextureFinds`, and
 * sets the level's sky fields or its textures' names and sizes.
 */
#include "tools/mapgen/textures/texture_roles.h"

#include "tools/textures/texture_writer.h"

#include <algorithm>

namespace mapgen {

namespace {

// The engine's sky textures: the dome's layers, then the box's sides.
constexpr const char* SKY_DOME_BACK = "sky1"; // the slower layer
constexpr const char* SKY_DOME_FRONT = "sky2";
constexpr const char* SKY_NAME = "skyx";      // its last letter is the layer or side
// Side i gets picture BOX_PICTURES[i] under the name "sky" plus this letter, so side 0 takes the
// "dn" picture as skyb.
constexpr const char* BOX_SIDES = "btnesw";
// The pictures of a named sky for each side above: down, up, +y, +x, -y, -x.
constexpr const char* BOX_PICTURES[] = {"dn", "up", "bk", "rt", "ft", "lf"};

// Keeps the trailing slash, so folder_part plus last_name_part rebuilds the name: "tex/+0lava"
// gives "tex/". A bare name gives empty.
std::string folder_part(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

MapFile texture_file(const std::string& resource, const std::string& name, const tools::TextureLevels& levels)
{
    return {"textures/" + resource + "/" + name + ".cmt", tools::cmt_bytes(levels)};
}

// Columns [x0, x0 + width) of the image.
tools::RgbaImage columns(const tools::RgbaImage& image, const int x0, const int width)
{
    tools::RgbaImage out;
    out.width = width;
    out.height = image.height;
    out.has_alpha = image.has_alpha;
    for (int y = 0; y < image.height; ++y) {
        const auto row = image.rgba.begin() + 4 * (static_cast<std::ptrdiff_t>(y) * image.width + x0);
        out.rgba.insert(out.rgba.end(), row, row + 4 * width);
    }
    return out;
}

// Whether the front layer is painted over black, which shows the back
// layer: a black texel at least one in TRANSPARENT_SHARE.
constexpr int BLACK_MOST = 4;
constexpr size_t TRANSPARENT_SHARE = 8;

// Alpha is ignored; a texel counts as black when all of r, g and b are 4 or less. It is true when
// black texels make up at least an eighth: a 64 x 64 front of 4096 texels needs 512.
bool black_shows_through(const tools::RgbaImage& front)
{
    size_t black = 0;
    for (size_t i = 0; i + 3 < front.rgba.size(); i += 4) {
        black += front.rgba[i] <= BLACK_MOST && front.rgba[i + 1] <= BLACK_MOST && front.rgba[i + 2] <= BLACK_MOST ? 1 : 0;
    }
    return black * TRANSPARENT_SHARE >= front.rgba.size() / 4;
}

// The dome draws each layer at half its brightness: twice as bright, a
// back layer shows as painted where the front is black, and the front's
// clouds add to it.
void doubled(tools::RgbaImage& image)
{
    // Every fourth byte is alpha and is left alone. Colours are clamped: 100 becomes 200, and 200
    // becomes 255 rather than wrapping.
    for (size_t i = 0; i < image.rgba.size(); ++i) {
        if (i % 4 != 3) {
            image.rgba[i] = static_cast<uint8_t>(std::min(255, 2 * image.rgba[i]));
        }
    }
}

// The six pictures of a named sky, as the engine's box; false with a warning when one is missing.
bool named_sky_box(LevelModel& level, const TextureSearch& search, const TextureSources& sources, TextureFinds& finds)
{
    // All six sides are gathered before any is added, so a box missing one picture adds no files.
    // Each failure is named in one list, and the whole box gives a single warning. For a sky named
    // "desert" the pictures are desertdn, desertup, desertbk, desertrt, desertft and desertlf.
    std::vector<MapFile> files;
    std::string missing;
    for (size_t side = 0; side < 6; ++side) {
        const std::string picture = search.sky_box + BOX_PICTURES[side];
        TextureSource found;
        std::string why;
        tools::RgbaImage square;
        tools::ImportedTexture imported;
        if (!sources.find(picture, found) || !load_source(found, why)) {
            missing += (missing.empty() ? "" : ", ") + (why.empty() ? picture : why);
            continue;
        }
        // Every picture is made opaque before resizing, so no side keeps alpha from its source.
        found.image.has_alpha = false;
        for (size_t a = 3; a < found.image.rgba.size(); a += 4) {
            found.image.rgba[a] = 255;
        }
        // Clamped edges keep the resize from blending a side's border with its opposite edge.
        if (!tools::resize_image(found.image, SKY_BOX_SIDE, SKY_BOX_SIDE, tools::ImageEdges::Clamp, square)) {
            missing += (missing.empty() ? "" : ", ") + picture + " (too large to resize)";
            continue;
        }
        found.image = std::move(square);
        if (!import_source(found, picture, imported, finds.warnings)) {
            missing += (missing.empty() ? "" : ", ") + picture;
            continue;
        }
        files.push_back(texture_file(search.resource, std::string("sky") + BOX_SIDES[side], imported.levels));
    }
    if (!missing.empty()) {
        finds.warnings.push_back("warning: the world's sky \"" + search.sky_box + "\" is six pictures " +
                                 search.sky_box + "rt, bk, lf, ft, up and dn under the folder of pictures; without " +
                                 missing + " it is not drawn");
        return false;
    }
    finds.files.insert(finds.files.end(), files.begin(), files.end());
    finds.summary.push_back(search.sky_box + " is the sky box's sides " + search.resource + "/skyb .. skyw");
    // The level's sky fields change only once all six sides have been written.
    level.sky_box = true;
    level.sky_resource = search.resource;
    level.sky_name = SKY_NAME;
    return true;
}

} // namespace

// The frame digit of a "+N" name: "+3lava" gives 3. "+alava" and the bare "+3" give -1.
int animation_frame(const std::string& source)
{
    const std::string name = last_name_part(source);
    return name.size() > 2 && name[0] == '+' && name[1] >= '0' && name[1] <= '9' ? name[1] - '0' : -1;
}

// The eight names the sky files are written under: sky1 and sky2, then skyb, skyt, skyn, skye,
// skys and skyw.
std::vector<std::string> sky_texture_names()
{
    std::vector<std::string> out{SKY_DOME_BACK, SKY_DOME_FRONT};
    for (const char* c = BOX_SIDES; *c != '\0'; ++c) {
        out.push_back(std::string("sky") + *c);
    }
    return out;
}

// `animated` holds indices into level.textures. The returned indices are those for which no frame
// was found, each already warned about. `taken` gains every name chosen here, so later names
// cannot clash with them.
std::vector<size_t> find_animated_textures(LevelModel& level, const std::vector<size_t>& animated,
                                           const std::string& resource, const TextureSources& sources,
                                           std::vector<std::string>& taken, TextureFinds& finds)
{
    std::vector<std::string> others;
    for (const LevelTexture& t : level.textures) {
        const std::string name = lower_case(last_name_part(t.source));
        // The test runs on the lower-cased name, so "+A" counts like "+a".
        if (name.size() > 2 && name[0] == '+' && name[1] >= 'a' && name[1] <= 'j') {
            others.push_back(t.source);
        }
    }
    if (!others.empty()) {
        std::string list;
        for (const std::string& o : others) {
            list += (list.empty() ? "" : ", ") + o;
        }
        finds.warnings.push_back("warning: the other animations (+a .. +j), which the game switches to, have no "
                                 "counterpart here; drawn still: " + list);
    }
    // The groups of frames, by folder and name after the frame number, in the order met.
    std::vector<std::string> groups;
    std::vector<std::vector<size_t>> members;
    for (const size_t i : animated) {
        const std::string& s = level.textures[i].source;
        // Two characters, '+' and the digit, are dropped, so "+0lava" and "+3LAVA" in the same
        // folder share the key "lava".
        const std::string key = lower_case(folder_part(s) + last_name_part(s).substr(2));
        const auto at = std::find(groups.begin(), groups.end(), key);
        if (at == groups.end()) {
            groups.push_back(key);
            members.push_back({i});
        } else {
            members[static_cast<size_t>(at - groups.begin())].push_back(i);
        }
    }
    std::vector<size_t> nowhere;
    for (const std::vector<size_t>& group : members) {
        const std::string& named = level.textures[group[0]].source;
        const std::string stem = folder_part(named) + "+";
        const std::string rest = last_name_part(named).substr(2);
        std::vector<std::string> frame_sources;
        std::vector<tools::ImportedTexture> frames;
        // Frames are tried from +0 to +9 and must run on without a gap from the first one found.
        // If +1, +2 and +4 exist, the animation is +1 and +2.
        for (int n = 0; n <= 9; ++n) {
            const std::string frame = stem + std::to_string(n) + rest;
            TextureSource found;
            if (!sources.find(frame, found)) {
                if (frames.empty()) {
                    continue; // the frames count from the first found
                }
                break;
            }
            tools::ImportedTexture imported;
            if (!import_source(found, frame, imported, finds.warnings)) {
                break;
            }
            if (!frames.empty() && (imported.levels.width != frames[0].levels.width ||
                                    imported.levels.height != frames[0].levels.height)) {
                finds.warnings.push_back("warning: frame " + frame + " is " + std::to_string(imported.levels.width) +
                                         " x " + std::to_string(imported.levels.height) + ", not the size of the first; "
                                         "the animation ends before it");
                break;
            }
            frame_sources.push_back(frame);
            frames.push_back(std::move(imported));
        }
        if (frames.empty()) {
            for (const size_t i : group) {
                finds.warnings.push_back(sources.nowhere(level.textures[i].source));
                nowhere.push_back(i);
            }
            continue;
        }
        const std::vector<std::string> frame_names = short_texture_names(frame_sources, taken);
        // The frame names are added to taken before the sequence is named, so the sequence cannot
        // take a frame's name.
        taken.insert(taken.end(), frame_names.begin(), frame_names.end());
        std::string name = frame_names[0];
        // With several frames, the faces wear an extra sequence texture, named from the name
        // without its digit ("+lava"), that plays each frame for ANIMATION_FRAME_SECONDS. A single
        // frame is worn directly.
        if (frames.size() > 1) {
            name = short_texture_names({stem + rest}, taken)[0];
            taken.push_back(name);
            std::vector<tools::SequenceFrame> list;
            for (const std::string& f : frame_names) {
                list.push_back({f, ANIMATION_FRAME_SECONDS});
            }
            finds.files.push_back({"textures/" + resource + "/" + name + ".cmt", tools::mips_bytes(list, 0)});
        }
        for (size_t f = 0; f < frames.size(); ++f) {
            finds.files.push_back(texture_file(resource, frame_names[f], frames[f].levels));
        }
        const tools::ImportedTexture& first = frames[0];
        for (const size_t i : group) {
            LevelTexture& t = level.textures[i];
            t.resource = resource;
            t.name = name;
            t.width = first.levels.width;
            t.height = first.levels.height;
            // Faces are rescaled by the imported size over the source size; a 100-texel-wide
            // source imported 64 wide gives 0.64.
            if (first.report.resized) {
                rescale_faces(level, static_cast<int>(i), static_cast<double>(t.width) / first.report.source_width,
                              static_cast<double>(t.height) / first.report.source_height);
            }
            finds.summary.push_back(t.source + " is " + resource + "/" + name +
                                    (frames.size() > 1 ? ", animated in " + std::to_string(frames.size()) + " frames"
                                                       : std::string(", its only frame")));
        }
    }
    return nowhere;
}

void find_level_sky(LevelModel& level, const TextureSearch& search, const TextureSources& sources, TextureFinds& finds)
{
    // A named box that fails falls through to the sky textures. That happens after its warning, so
    // a level can warn about both.
    if (!search.sky_box.empty() && named_sky_box(level, search, sources, finds)) {
        return;
    }
    if (search.sky_textures.empty()) {
        return;
    }
    // Reached only when the level already asks for a box without a named one.
    if (level.sky_box) {
        finds.warnings.push_back("warning: the world's \"sky\" is \"box\": mapgen's own box is drawn, not the sky "
                                 "texture " + search.sky_textures[0]);
        return;
    }
    // Sky textures are tried in the order the faces named them. The first that is found, loads, is
    // at least 2 texels wide and imports becomes the sky.
    for (const std::string& name : search.sky_textures) {
        TextureSource found;
        std::string why;
        if (!sources.find(name, found)) {
            continue;
        }
        if (!load_source(found, why)) {
            finds.warnings.push_back("warning: " + why);
            continue;
        }
        // A 256-wide texture gives a 128-column front and back. With an odd width, 257 gives 128
        // and its last column is dropped.
        const int half = found.image.width / 2;
        if (half < 1) {
            finds.warnings.push_back("warning: the sky texture " + name + " is " + std::to_string(found.image.width) +
                                     " texels wide, too narrow for two layers");
            continue;
        }
        // The left half moves in front of the right one.
        TextureSource back;
        back.label = found.label + " (right half)";
        back.image = columns(found.image, half, half);
        TextureSource front;
        front.label = found.label + " (left half)";
        front.image = columns(found.image, 0, half);
        // Only the front is tested, but both layers are doubled, so their relative brightness
        // stays the same.
        const bool see_through = black_shows_through(front.image);
        if (see_through) {
            doubled(back.image);
            doubled(front.image);
        }
        tools::ImportedTexture back_layer;
        tools::ImportedTexture front_layer;
        if (!import_source(back, name, back_layer, finds.warnings) ||
            !import_source(front, name, front_layer, finds.warnings)) {
            continue;
        }
        finds.files.push_back(texture_file(search.resource, SKY_DOME_BACK, back_layer.levels));
        finds.files.push_back(texture_file(search.resource, SKY_DOME_FRONT, front_layer.levels));
        // Cleared so that the dome, not a box, is drawn.
        level.sky_box = false;
        level.sky_resource = search.resource;
        level.sky_name = SKY_NAME;
        finds.summary.push_back(name + " is the sky dome's layers " + search.resource + "/" + SKY_DOME_FRONT +
                                " (its left half) over " + search.resource + "/" + SKY_DOME_BACK +
                                (see_through ? ", both twice as bright, the front's black showing the back" : ""));
        if (search.sky_textures.size() > 1) {
            finds.warnings.push_back("warning: the level's sky faces name " +
                                     std::to_string(search.sky_textures.size()) + " sky textures; the sky is " + name +
                                     ", the first found");
        }
        return;
    }
    // Reached when no sky texture was both found and imported. Ones that loaded but failed have
    // warned on their own as well.
    finds.warnings.push_back("warning: sky texture " + search.sky_textures[0] + " found nowhere: mapgen's own sky is drawn");
}

// Keys are read only from the first entity, the world. A map with no entities leaves the search
// untouched.
void read_texture_keys(const BrushMap& map, TextureSearch& search)
{
    if (map.entities.empty()) {
        return;
    }
    const BrushMapEntity& world = map.entities[0];
    if (const std::string* wad = world.find("wad")) {
        search.packages.wad_key = *wad;
    }
    // "sky" is read after "skyname", so it wins when both are set. Empty values, "box" and "dome"
    // never name a box.
    for (const char* key : {"skyname", "sky"}) {
        const std::string* sky = world.find(key);
        if (sky != nullptr && !sky->empty() && *sky != "box" && *sky != "dome") {
            search.sky_box = *sky;
        }
    }
    std::vector<std::string> seen;
    for (const BrushMapEntity& e : map.entities) {
        for (const BrushMapBrush& b : e.brushes) {
            for (const BrushMapFace& f : b.faces) {
                const std::string name = lower_case(last_name_part(f.texture));
                // Deduplicated by lower-case last name part, so "SKY1" and "tex/sky1" count once.
                // The first spelling met is the one kept.
                if (name.rfind("sky", 0) == 0 && std::find(seen.begin(), seen.end(), name) == seen.end()) {
                    seen.push_back(name);
                    search.sky_textures.push_back(f.texture);
                }
            }
        }
    }
}

// A brush is a cut-out when any drawn face with a texture wears one that cut_out_name accepts.
// Only structural brushes have their role changed and are counted; brushes of other roles are
// still flagged. One warning gives the count.
void cut_out_brushes(LevelModel& level, TextureFinds& finds)
{
    size_t made = 0;
    for (LevelBrush& b : level.brushes) {
        b.cut_out = std::any_of(b.faces.begin(), b.faces.end(), [&level](const LevelFace& f) {
            return f.texture >= 0 && f.look == FaceLook::DRAWN &&
                   cut_out_name(level.textures[static_cast<size_t>(f.texture)].source);
        });
        if (b.cut_out && b.role == BrushRole::STRUCTURAL) {
            b.role = BrushRole::DETAIL;
            ++made;
        }
    }
    if (made > 0) {
        finds.warnings.push_back("warning: " + std::to_string(made) + (made == 1 ? " brush" : " brushes") +
                                 " of the world wearing a cut-out texture ({...) made detail, so that what their holes "
                                 "show is drawn: they neither seal the level nor cut what is seen");
    }
}

} // namespace mapgen
