/*
 * Assembles script sources as one world and installs it. assemble_world assembles each source and
 * gathers every exported name. When all sources succeed but some Object base methods are exported
 * by none of them, it reassembles the first source with do-nothing stubs appended for those
 * methods. install_world reads every source and stops after any read or naming error. It then
 * assembles the world, and only when no assembly message results does it write one object per
 * source, the list naming them and an empty initial save.
 */
#include "tools/kasm/script_world.h"

#include "tools/fsys/write_bytes.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace kasm {

// Methods every world must export; assemble_world supplies the ones that no source defines.
const std::vector<std::string> OBJECT_BASE_METHODS = {"Object:unlink", "Object:start", "Object:valid",
                                                      "Object:lock",   "Object:unlock", "Object:init"};

namespace {

// The server's list of object files; its first line is the list's magic.
constexpr const char* KOBLIST_MAGIC = "textualKOBlist,version000";
constexpr const char* KOBLIST_NAME = "k/koblist.txt";
constexpr const char* INITIAL_SAVE_NAME = "initial.ksv";

// One function that does nothing, exported under each of `methods`.
std::string base_methods_source(const std::vector<std::string>& methods)
{
    // The leading newline keeps the stub off the last line of a source that lacks a final newline.
    std::string text = "\n.code\nkasm_object_base_method:\n    ret\n";
    for (const std::string& m : methods) {
        // Every name is exported at the same label, so all missing methods share one function that
        // just returns.
        text += ".xdef 0, kasm_object_base_method, \"" + m + "\"\n";
    }
    return text;
}

} // namespace

const tools::InputKind SOURCE_FILE{"a script source", SOURCE_MAX_BYTES};
// Object files share the size limit of sources.
const tools::InputKind OBJECT_FILE{"an object file", SOURCE_MAX_BYTES};

std::vector<std::string> exported_names(const KObjFile& file)
{
    std::vector<std::string> names;
    for (const std::vector<KObjSymbolRef>& section : file.xdefs) {
        for (const KObjSymbolRef& x : section) {
            // A name index outside the names table is skipped instead of read.
            if (x.name < file.names.size()) {
                names.push_back(file.names[x.name]);
            }
        }
    }
    return names;
}

std::vector<Assembly> assemble_world(const std::vector<WorldSource>& sources)
{
    std::vector<Assembly> out;
    std::set<std::string> defined;
    bool ok = true;
    for (const WorldSource& s : sources) {
        out.push_back(assemble(s.text, s.name));
        // Once any source fails, ok stays false; no stubs are added and the results are returned
        // as they are.
        ok = ok && out.back().ok();
        for (const std::string& n : exported_names(out.back().file)) {
            defined.insert(n);
        }
    }
    std::vector<std::string> missing;
    for (const std::string& m : OBJECT_BASE_METHODS) {
        if (defined.count(m) == 0) {
            missing.push_back(m);
        }
    }
    // Needs at least one source; with none, out stays empty.
    if (ok && !missing.empty() && !out.empty()) {
        // Behind the source, so that its messages keep their line numbers.
        const bool overrides = out.front().overrides;
        // The reassembly replaces the first result, and its overrides flag is carried over from
        // the first assembly of the unchanged source.
        out.front() = assemble(sources.front().text + base_methods_source(missing), sources.front().name);
        out.front().overrides = overrides;
    }
    return out;
}

Assembly assemble_world(const std::string& source, const std::string& name)
{
    // The single result is moved out of the one-element vector.
    return std::move(assemble_world({WorldSource{name, source}}).front());
}

bool install_world(const std::string& base, const std::vector<std::string>& source_paths,
                   std::vector<std::string>& errors)
{
    namespace fs = std::filesystem;
    std::vector<WorldSource> sources;
    std::vector<std::string> objects;
    for (const std::string& p : source_paths) {
        WorldSource s{p, {}};
        std::string fault;
        if (!tools::read_input(p, SOURCE_FILE, s.text, fault)) {
            errors.push_back("kasm_install: " + tools::quoted(p, fault));
            continue;
        }
        // Object names come from the file stem alone, so "a/x.kas" and "b/x.kas" both make
        // "k/x.kob", which is reported as an error.
        const std::string object = "k/" + fs::path(p).stem().string() + ".kob";
        if (std::find(objects.begin(), objects.end(), object) != objects.end()) {
            errors.push_back("kasm_install: " + p + ": another source also makes " + object);
        }
        objects.push_back(object);
        sources.push_back(s);
    }
    // No sources counts as an error only when nothing else failed, so sources that all failed to
    // read are not reported twice.
    if (sources.empty() && errors.empty()) {
        errors.push_back("kasm_install: no sources");
    }
    if (!errors.empty()) {
        return false;
    }
    // From here sources, objects and assembled line up index for index, because any skipped read
    // has already returned.
    const std::vector<Assembly> assembled = assemble_world(sources);
    for (const Assembly& a : assembled) {
        errors.insert(errors.end(), a.errors.begin(), a.errors.end());
    }
    if (!errors.empty()) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(base) / "k", ec);
    // The list is the magic line, the count, then one object path per line: for a.kas and b.kas,
    // the magic, "2", "k/a.kob" and "k/b.kob".
    std::string list = std::string(KOBLIST_MAGIC) + "\n" + std::to_string(objects.size()) + "\n";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (size_t i = 0; i < objects.size(); ++i) {
        files.emplace_back(objects[i], assembled[i].bytes());
        list += objects[i] + "\n";
    }
    files.emplace_back(KOBLIST_NAME, std::vector<uint8_t>(list.begin(), list.end()));
    files.emplace_back(INITIAL_SAVE_NAME, std::vector<uint8_t>());
    // Files are written in order, and the first failed write stops the install, leaving the
    // earlier files in place.
    for (const auto& [name, bytes] : files) {
        const std::string path = (fs::path(base) / name).string();
        if (!tools::write_bytes(path.c_str(), bytes)) {
            errors.push_back("kasm_install: can't write " + path);
            return false;
        }
    }
    return true;
}

} // namespace kasm
