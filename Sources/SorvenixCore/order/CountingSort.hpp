// The counting sort of large results: a parallel least-significant-digit
// radix sort of (bucket, rank) keys in two passes, for result ordering
// (sortTiered, FileIndexOrdering.hpp) once a group passes 50,000 ids.
//
// Threads: runs on up to one thread per 100,000 ids (the compute pool) and
// returns when they are done; it reads its inputs only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sorvenix::core {

// The ids with a bucket (bucketOf[p] = bucket + 1 for ids[p]; 0 = unranked,
// left out) sorted into their buckets by ranks[nameIds[id]], equal ranks by
// ascending id; out[k] holds bucket k. Requires: ids distinct; buckets <= 32;
// every rank of a bucketed id below 2^width(rankedNames).
std::vector<std::vector<std::int32_t>> countingSort(std::span<const std::int32_t> ids, std::int64_t buckets,
                                                    std::span<const std::uint8_t> bucketOf,
                                                    std::span<const std::uint32_t> ranks,
                                                    std::span<const std::uint32_t> nameIds, std::int64_t rankedNames);

}  // namespace sorvenix::core
