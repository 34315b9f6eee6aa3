// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/block_runs.h"

namespace receiver {

BlockRuns::BlockRuns(std::int64_t gapBlocks, double minToneHalves)
    : gapBlocks_(gapBlocks), minToneHalves_(minToneHalves)
{
}

void BlockRuns::take(std::int64_t index, std::optional<BlockKey> candidate,
                     std::vector<ClosedSegment> &closed)
{
    if (!open_) {
        if (candidate)
            open_ = Segment{*candidate, index, index};
        return;
    }
    if (candidate && *candidate == open_->key) {
        open_->lastBlock = index;
        other_.reset();
        return;
    }
    // A block of another digit is taken for a break in the open run (a
    // break's edges splash energy into other rows and columns) until a
    // second block in a row agrees with it: the other digit then ends the
    // open run where it began.
    if (candidate) {
        if (other_ && other_->key == *candidate && other_->lastBlock == index - 1) {
            Segment began = *other_;
            other_.reset();
            if (static_cast<double>(open_->lastBlock + 2 - open_->firstBlock) < minToneHalves_) {
                // Too short for a digit: the onset of the other one, whose
                // first blocks, only partly filled, read as another.
                open_ = Segment{*candidate, open_->firstBlock, index};
                return;
            }
            open_->followedByAnother = true;
            closed.push_back({*open_, began.firstBlock + 2, began.firstBlock});
            open_ = began;
            open_->lastBlock = index;
            open_->followsAnother = true;
            return;
        }
        other_ = Segment{*candidate, index, index};
    }
    if (index - open_->lastBlock > gapBlocks_) {
        closed.push_back({*open_, open_->lastBlock + 4, open_->lastBlock + 2});
        open_.reset();
        if (other_ && other_->lastBlock == index)
            open_ = other_;
        other_.reset();
    }
}

std::optional<Segment> BlockRuns::takeOpen()
{
    std::optional<Segment> segment = open_;
    open_.reset();
    other_.reset();
    return segment;
}

} // namespace receiver
