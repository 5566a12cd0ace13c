// The keys the levels page documents are the keys the editor's entity
// definitions offer: each table of keys on docs/levels.md against the
// classes its line above names (the world's where it names none), their
// bases' keys included. A key added to the page alone fails here.
#include "page_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the definitions declare: each class's own keys and its bases.
struct Definitions {
    std::map<std::string, std::set<std::string>> keys;
    std::map<std::string, std::vector<std::string>> bases;
};

Definitions definitions(const std::string& fgd)
{
    Definitions d;
    const std::regex head(R"(^@\w+([^=]*)=\s*(\w+))");
    const std::regex base(R"(base\(([^)]*)\))");
    const std::regex key(R"(^\s+(\w+)\()");
    std::string current;
    std::istringstream lines(fgd);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, head)) {
            current = m[2];
            d.keys[current];
            const std::string properties = m[1];
            std::smatch b;
            if (std::regex_search(properties, b, base)) {
                std::istringstream names(b[1]);
                for (std::string name; std::getline(names, name, ',');) {
                    d.bases[current].push_back(docs::trimmed(name));
                }
            }
        } else if (!current.empty() && std::regex_search(line, m, key)) {
            d.keys[current].insert(m[1]);
        }
    }
    return d;
}

// The class's keys and those of its bases (which are declared before it).
std::set<std::string> class_keys(const Definitions& d, const std::string& name, const int depth = 0)
{
    std::set<std::string> out;
    const auto own = d.keys.find(name);
    if (own == d.keys.end() || depth > 8) {
        return out;
    }
    out = own->second;
    const auto bases = d.bases.find(name);
    if (bases != d.bases.end()) {
        for (const std::string& b : bases->second) {
            const std::set<std::string> more = class_keys(d, b, depth + 1);
            out.insert(more.begin(), more.end());
        }
    }
    return out;
}

std::vector<std::string> backticked(const std::string& text)
{
    std::vector<std::string> out;
    const std::regex word("`([^`]+)`");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), word); m != std::sregex_iterator(); ++m) {
        out.push_back((*m)[1]);
    }
    return out;
}

struct PageKeyTable {
    std::string above; // the line before the table
    std::vector<docs::Row> rows;
};

// The page's tables whose first header is "Key".
std::vector<PageKeyTable> page_key_tables(const std::string& page)
{
    std::vector<PageKeyTable> out;
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("| Key |", 0) != 0) {
            continue;
        }
        PageKeyTable t;
        for (size_t k = i; k-- > 0;) {
            if (!docs::trimmed(lines[k]).empty()) {
                t.above = lines[k];
                break;
            }
        }
        std::string text;
        for (size_t k = i; k < lines.size() && !lines[k].empty() && lines[k][0] == '|'; ++k) {
            text += lines[k] + "\n";
        }
        const std::vector<docs::Table> tables = docs::tables(text);
        if (!tables.empty() && tables[0].size() > 1) {
            t.rows.assign(tables[0].begin() + 1, tables[0].end());
        }
        out.push_back(t);
    }
    return out;
}

} // namespace

TEST(EditorKeys, EveryKeyTheLevelsPageListsIsInTheDefinitions)
{
    const Definitions fgd = definitions(docs::read_page("editor/Ostrel.fgd"));
    ASSERT_GE(class_keys(fgd, "worldspawn").size(), 20u) << "the definitions were not read";
    const std::vector<PageKeyTable> tables = page_key_tables(docs::read_page("levels.md"));
    ASSERT_GE(tables.size(), 4u);
    size_t checked = 0;
    for (const PageKeyTable& t : tables) {
        SCOPED_TRACE(t.above);
        std::vector<std::string> classes = backticked(t.above);
        if (classes.empty()) {
            classes.push_back("worldspawn");
        }
        for (const std::string& c : classes) {
            ASSERT_EQ(fgd.keys.count(c), 1u) << "no class " << c << " in the definitions";
            const std::set<std::string> keys = class_keys(fgd, c);
            for (const docs::Row& row : t.rows) {
                // The editors' own keys, which the compiler passes over.
                if (row.back().find("the compiler ignores") != std::string::npos) {
                    continue;
                }
                for (const std::string& k : backticked(row[0])) {
                    EXPECT_EQ(keys.count(k), 1u) << k << " of " << c;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GE(checked, 60u);
}
