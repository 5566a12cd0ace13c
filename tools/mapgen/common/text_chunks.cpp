#include "tools/mapgen/common/text_chunks.h"

#include "tools/mapgen/common/worker_pool.h"

#include <vector>

namespace mapgen {

namespace {

// Items a chunk holds: enough to make a worker's hand-out worth it.
constexpr size_t CHUNK_ITEMS = 2048;

} // namespace

void append_in_chunks(std::string& out, size_t count, const std::function<void(size_t, std::string&)>& write,
                      size_t more)
{
    std::vector<std::string> chunks((count + CHUNK_ITEMS - 1) / CHUNK_ITEMS);
    WorkerPool pool(chunks.size() > 1 ? 0 : 1);
    pool.run(chunks.size(), [&](size_t c) {
        for (size_t i = c * CHUNK_ITEMS; i < count && i < (c + 1) * CHUNK_ITEMS; ++i) {
            write(i, chunks[c]);
        }
    });
    size_t size = out.size() + more;
    for (const std::string& chunk : chunks) {
        size += chunk.size();
    }
    // Grown once to its whole size: a large text grown step by step is
    // copied into fresh memory at every step.
    out.reserve(size);
    for (const std::string& chunk : chunks) {
        out += chunk;
    }
}

std::string text_in_chunks(size_t count, const std::function<void(size_t, std::string&)>& write)
{
    std::string out;
    append_in_chunks(out, count, write);
    return out;
}

} // namespace mapgen
