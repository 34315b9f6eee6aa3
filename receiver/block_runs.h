// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The decision over successive blocks: which runs of candidate blocks may
// be a digit, to be measured on the samples.  Blocks come every half
// block; each is a candidate for one digit (a row and a column) or for
// none.  Read left to right, a block at a time ("-" none, a letter a
// digit):
//
//   --AAAA----   a run of A; it ends once more than the gap allows of
//                blocks without A have passed
//   --AA--AA--   a break the gap allows is bridged: one run
//   --AABAA---   a lone block of another digit is a break's splash: one
//                run of A
//   --AABB----   two blocks of B in a row end A where B began; B follows
//                A with no pause between them
//   --ABBBB---   a run of A too short for a digit that B takes over is
//                B's onset: one run of B, from A's first block
//
// tests/tst_block_runs.cpp holds these patterns and more as its rows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace receiver {

// The digit a block is a candidate for: a row (0-3) and a column (0-3).
struct BlockKey {
    int row = 0, column = 0;
    bool operator==(const BlockKey &) const = default;
};

// A run of candidate blocks of one digit.
struct Segment {
    BlockKey key;
    std::int64_t firstBlock = 0;
    std::int64_t lastBlock = 0;
    // Another digit sounds right before this one, or right after it,
    // with no pause between them.
    bool followsAnother = false;
    bool followedByAnother = false;
};

// A run that has ended: it is measured over the samples up to half block
// `regionEnd`, and the next run's samples are looked at from half block
// `boundary` on.
struct ClosedSegment {
    Segment segment;
    std::int64_t regionEnd = 0;
    std::int64_t boundary = 0;
};

class BlockRuns {
public:
    // `gapBlocks`: blocks without the digit that a run bridges;
    // `minToneHalves`: the shortest digit, in half blocks.
    BlockRuns(std::int64_t gapBlocks, double minToneHalves);

    // Takes block `index` (one after the last taken); appends the runs it
    // ends to `closed`.
    void take(std::int64_t index, std::optional<BlockKey> candidate, std::vector<ClosedSegment> &closed);

    std::int64_t gapBlocks() const { return gapBlocks_; }

    // The run not yet ended, if any.
    const std::optional<Segment> &open() const { return open_; }

    // Ends the stream: the open run, if any, taken out as it stands.
    std::optional<Segment> takeOpen();

private:
    std::int64_t gapBlocks_;
    double minToneHalves_;
    std::optional<Segment> open_;
    // A block of another digit while a run is open.
    std::optional<Segment> other_;
};

} // namespace receiver
