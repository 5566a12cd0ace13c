#pragma once
// Large text files written on the workers: the lines of consecutive items
// are formatted in chunks, each on a worker, and joined in item order, so
// that the text is the same whatever the number of workers.
//
//   out += text_in_chunks(nodes.size(), [&](size_t i, std::string& text) { text += line_of(nodes[i]); });
#include <cstddef>
#include <functional>
#include <string>

namespace mapgen {

// write(i, text) appends item i's lines to `text`, for every i below count.
std::string text_in_chunks(size_t count, const std::function<void(size_t, std::string&)>& write);

} // namespace mapgen
