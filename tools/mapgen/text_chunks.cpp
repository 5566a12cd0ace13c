/*
 * Formats count items into chunks of CHUNK_ITEMS consecutive items, runs each chunk as a
 * WorkerPool task appending to its own string, then joins the chunks in index order.
 */
#include "tools/mapgen/text_chunks.h"

#include "tools/mapgen/worker_pool.h"

#include <vector>

namespace mapgen {

namespace {

// Items a chunk holds: enough to make a worker's hand-out worth it.
constexpr size_t CHUNK_ITEMS = 2048;

} // namespace

std::string text_in_chunks(size_t count, const std::function<void(size_t, std::string&)>& write)
{
    // Rounds up: 5000 items make 3 chunks, and 0 items make none.
    std::vector<std::string> chunks((count + CHUNK_ITEMS - 1) / CHUNK_ITEMS);
    WorkerPool pool(chunks.size() > 1 ? 0 : 1);
    pool.run(chunks.size(), [&](size_t c) {
        // Chunk c covers items c*2048 up to the lesser of count and (c+1)*2048.
        for (size_t i = c * CHUNK_ITEMS; i < count && i < (c + 1) * CHUNK_ITEMS; ++i) {
            write(i, chunks[c]);
        }
    });
    size_t size = 0;
    for (const std::string& chunk : chunks) {
        size += chunk.size();
    }
    std::string out;
    // The total size is summed first, so the join needs a single allocation.
    out.reserve(size);
    for (const std::string& chunk : chunks) {
        out += chunk;
    }
    return out;
}

} // namespace mapgen
