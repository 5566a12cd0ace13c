#pragma once
// The tables of a page of the guide as rows of trimmed cells, the name in
// backticks that begins a row, and the examples under a heading.
#include "support/file_text.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace docs {

inline std::string read_page(const std::string& name)
{
    return read_file(std::string(OSTREL_DOCS_DIR) + "/" + name);
}

inline std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

using Row = std::vector<std::string>;
using Table = std::vector<Row>; // the header row first

// The page's tables, each row split at its bars (a bar inside backticks or
// escaped as "\|" stays in its cell); separator rows are left out.
inline std::vector<Table> tables(const std::string& page)
{
    std::vector<Table> found;
    bool in_table = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.size() < 2 || line.front() != '|') {
            in_table = false;
            continue;
        }
        if (!in_table) {
            found.emplace_back();
            in_table = true;
        }
        std::vector<std::string> cells;
        std::string cell;
        bool code = false;
        for (size_t i = 1; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '`') {
                code = !code;
            } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += '|';
                ++i;
                continue;
            } else if (c == '|' && !code) {
                cells.push_back(trimmed(cell));
                cell.clear();
                continue;
            }
            cell += c;
        }
        if (cells.empty() || cells[0].find_first_not_of("-: ") == std::string::npos) {
            continue;
        }
        found.back().push_back(cells);
    }
    return found;
}

// The rows (headers left out) of every table whose first header cell is `first`.
inline std::vector<Row> rows_under(const std::string& page, const std::string& first)
{
    std::vector<Row> rows;
    for (const Table& t : tables(page)) {
        if (!t.empty() && !t[0].empty() && t[0][0] == first) {
            rows.insert(rows.end(), t.begin() + 1, t.end());
        }
    }
    return rows;
}

// The text of every pair of backticks in a cell, in order.
inline std::vector<std::string> code_names(const std::string& cell)
{
    std::vector<std::string> names;
    for (size_t a = cell.find('`'); a != std::string::npos;) {
        const size_t b = cell.find('`', a + 1);
        if (b == std::string::npos) {
            break;
        }
        names.push_back(cell.substr(a + 1, b - a - 1));
        a = cell.find('`', b + 1);
    }
    return names;
}

// The text in the first pair of backticks of a cell, or "".
inline std::string code_name(const std::string& cell)
{
    const size_t a = cell.find('`');
    const size_t b = a == std::string::npos ? a : cell.find('`', a + 1);
    return b == std::string::npos ? std::string() : cell.substr(a + 1, b - a - 1);
}

// The first indented block (an example) under a heading line of the page,
// its lines as they stand.
inline std::string indented_block(const std::string& page, const std::string& heading)
{
    std::string block;
    bool under = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        under = under || line == heading;
        if (under && line.rfind("    ", 0) == 0) {
            block += line + "\n";
        } else if (!block.empty()) {
            break;
        }
    }
    return block;
}

} // namespace docs
