#pragma once
// Numbers keys in the order they are first seen, on the workers: the keys
// come in chunks (chunk 0's in order, then chunk 1's, ...), and each
// distinct key gets the count of distinct keys seen before it, whatever the
// number of workers. Each chunk is numbered alone, then the keys a chunk
// sees first are sorted into shards by their hash and each shard finds, in
// chunk order, which chunk saw a key first; a count over the chunks then
// gives the numbers.
//
//   FirstSeenIndex<Point, PointHash> index;
//   const auto numbers = index.build(pool, corners_of_chunk); // numbers[c][i]
//   index.distinct();                                         // the keys by number
#include "tools/mapgen/common/worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mapgen {

template <typename Key, typename Hash, typename Equal = std::equal_to<Key>>
class FirstSeenIndex {
public:
    // The number of each key, chunk by chunk.
    std::vector<std::vector<uint32_t>> build(WorkerPool& pool, const std::vector<std::vector<Key>>& chunks)
    {
        const size_t n_chunks = chunks.size();
        // Each chunk alone: its own first sights, and each key's among them.
        std::vector<std::vector<uint32_t>> local(n_chunks);
        std::vector<std::vector<uint32_t>> firsts(n_chunks); // item of each first sight
        std::vector<std::vector<size_t>> hashes(n_chunks);
        std::vector<std::vector<uint32_t>> per_shard(n_chunks, std::vector<uint32_t>(SHARDS, 0));
        pool.run(n_chunks, [&](size_t c) {
            const std::vector<Key>& keys = chunks[c];
            Slots slots(keys.size());
            local[c].resize(keys.size());
            for (size_t i = 0; i < keys.size(); ++i) {
                const size_t h = Hash{}(keys[i]);
                uint32_t& slot = slots.find(h, [&](uint32_t u) { return Equal{}(keys[firsts[c][u]], keys[i]); });
                if (slot == 0) {
                    firsts[c].push_back(static_cast<uint32_t>(i));
                    hashes[c].push_back(h);
                    ++per_shard[c][shard_of(h)];
                    slot = static_cast<uint32_t>(firsts[c].size());
                }
                local[c][i] = slot - 1;
            }
        });
        // The first sights of all chunks in a row, and sorted by shard, in
        // that order within a shard.
        std::vector<size_t> offset(n_chunks + 1, 0);
        for (size_t c = 0; c < n_chunks; ++c) {
            offset[c + 1] = offset[c] + firsts[c].size();
        }
        const size_t total = offset[n_chunks];
        std::vector<size_t> shard_start(SHARDS + 1, 0);
        for (size_t s = 0; s < SHARDS; ++s) {
            size_t at = shard_start[s];
            for (size_t c = 0; c < n_chunks; ++c) {
                const uint32_t count = per_shard[c][s];
                per_shard[c][s] = static_cast<uint32_t>(at);
                at += count;
            }
            shard_start[s + 1] = at;
        }
        std::vector<const Key*> key_of(total);
        std::vector<size_t> hash_of(total);
        std::vector<uint32_t> by_shard(total);
        pool.run(n_chunks, [&](size_t c) {
            for (size_t u = 0; u < firsts[c].size(); ++u) {
                const size_t f = offset[c] + u;
                key_of[f] = &chunks[c][firsts[c][u]];
                hash_of[f] = hashes[c][u];
                by_shard[per_shard[c][shard_of(hashes[c][u])]++] = static_cast<uint32_t>(f);
            }
            std::vector<size_t>().swap(hashes[c]);
        });
        // Within a shard, in chunk order: the first sight of each key overall.
        std::vector<uint32_t> first_of(total);
        shards_.assign(SHARDS, Slots(0));
        pool.run(SHARDS, [&](size_t s) {
            Slots slots(shard_start[s + 1] - shard_start[s]);
            for (size_t k = shard_start[s]; k < shard_start[s + 1]; ++k) {
                const uint32_t f = by_shard[k];
                uint32_t& slot = slots.find(hash_of[f], [&](uint32_t g) { return Equal{}(*key_of[g], *key_of[f]); });
                if (slot == 0) {
                    slot = f + 1;
                }
                first_of[f] = slot - 1;
            }
            shards_[s] = std::move(slots);
        });
        // Numbers: the first sights counted in order.
        std::vector<size_t> base(n_chunks + 1, 0);
        pool.run(n_chunks, [&](size_t c) {
            for (size_t f = offset[c]; f < offset[c + 1]; ++f) {
                base[c + 1] += first_of[f] == f ? 1 : 0;
            }
        });
        for (size_t c = 0; c < n_chunks; ++c) {
            base[c + 1] += base[c];
        }
        distinct_.resize(base[n_chunks]);
        std::vector<uint32_t> number(total);
        pool.run(n_chunks, [&](size_t c) {
            uint32_t next = static_cast<uint32_t>(base[c]);
            for (size_t f = offset[c]; f < offset[c + 1]; ++f) {
                if (first_of[f] == f) {
                    distinct_[next] = *key_of[f];
                    number[f] = next++;
                }
            }
        });
        std::vector<std::vector<uint32_t>> out(n_chunks);
        pool.run(n_chunks, [&](size_t c) {
            // A first sight keeps its number: other chunks read it meanwhile.
            for (size_t f = offset[c]; f < offset[c + 1]; ++f) {
                if (first_of[f] != f) {
                    number[f] = number[first_of[f]];
                }
            }
            out[c].resize(local[c].size());
            for (size_t i = 0; i < local[c].size(); ++i) {
                out[c][i] = number[offset[c] + local[c][i]];
            }
            std::vector<uint32_t>().swap(local[c]);
        });
        // The shards' slots hold numbers from now on, for find.
        pool.run(SHARDS, [&](size_t s) {
            for (uint32_t& slot : shards_[s].slots) {
                slot = slot == 0 ? 0 : number[slot - 1] + 1;
            }
        });
        return out;
    }

    // The keys by number.
    const std::vector<Key>& distinct() const { return distinct_; }

    // The number of the key, -1 when it was not seen.
    int64_t find(const Key& key) const
    {
        if (shards_.empty()) {
            return -1;
        }
        const size_t h = Hash{}(key);
        const Slots& slots = shards_[shard_of(h)];
        if (slots.slots.empty()) {
            return -1;
        }
        for (size_t at = h & slots.mask;; at = (at + 1) & slots.mask) {
            const uint32_t slot = slots.slots[at];
            if (slot == 0) {
                return -1;
            }
            if (Equal{}(distinct_[slot - 1], key)) {
                return slot - 1;
            }
        }
    }

private:
    static constexpr size_t SHARDS = 64;
    // The shard from the hash's top bits, the slot from its low ones.
    static size_t shard_of(size_t h) { return (h >> (sizeof(size_t) * 8 - 6)) & (SHARDS - 1); }

    // Open addressing over numbers + 1 (0 an empty slot), at least twice
    // the room of the keys it will hold.
    struct Slots {
        explicit Slots(size_t keys)
        {
            size_t size = 16;
            while (size < 2 * keys) {
                size *= 2;
            }
            if (keys > 0) {
                slots.assign(size, 0);
                mask = size - 1;
            }
        }
        // The slot of the key that `same` finds, or the empty slot it would take.
        template <typename Same>
        uint32_t& find(size_t h, const Same& same)
        {
            for (size_t at = h & mask;; at = (at + 1) & mask) {
                uint32_t& slot = slots[at];
                if (slot == 0 || same(slot - 1)) {
                    return slot;
                }
            }
        }
        std::vector<uint32_t> slots;
        size_t mask = 0;
    };

    std::vector<Slots> shards_;
    std::vector<Key> distinct_;
};

} // namespace mapgen
