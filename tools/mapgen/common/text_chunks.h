#pragma once
// Large text files written on the workers: the lines of consecutive items
// are formatted in chunks, each on a worker, and joined in item order, so
// that the text is the same whatever the number of workers.
//
//   append_in_chunks(out, nodes.size(), [&](size_t i, std::string& text) { text += line_of(nodes[i]); });
#include <cstddef>
#include <functional>
#include <string>

namespace mapgen {

// write(i, text) appends item i's lines to `text`, for every i below count.
std::string text_in_chunks(size_t count, const std::function<void(size_t, std::string&)>& write);
// The same appended to `out`, room left past them for `more` bytes.
void append_in_chunks(std::string& out, size_t count, const std::function<void(size_t, std::string&)>& write,
                      size_t more = 0);

} // namespace mapgen
