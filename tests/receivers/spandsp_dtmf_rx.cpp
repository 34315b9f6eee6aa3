// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers
//
// spandsp_dtmf_rx [--dialtone-filter] FILE
//
// Runs spandsp's DTMF receiver (dtmf_rx, a receiver nobody here wrote) over
// a sound file and prints one line per digit it detects:
//
//     digit<TAB>start_sample<TAB>end_sample
//
// The file is read through libsndfile (A-law and µ-law arrive as 16-bit
// samples); dtmf_rx is made for 8,000 Hz mono, so anything else is refused
// with one line and status 2.  --dialtone-filter switches on the receiver's
// 350 + 440 Hz notch; its twist limits and level threshold stay spandsp's
// defaults.  Status 1: the file cannot be opened or read.

#include <spandsp.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// dtmf_rx works on blocks of 102 samples (DTMF_SAMPLES_PER_BLOCK in
// spandsp's dtmf.c), counted from the first sample it is given.  It only
// declares a change of state (a digit on, or off) when two blocks in a row
// agree on it, and it reports the change through the realtime callback at
// the last sample of the second of those blocks.
constexpr long kBlock = 102;
constexpr long kConfirmBlocks = 2;
// Silence fed after the file's last sample: a tone that runs to the end of
// the file (or a partly filled last block) still needs two silent blocks
// after the block it ends in before its end is reported.
constexpr long kFlushSamples = 4 * kBlock;

struct Receiver {
    long fed = 0;          // samples handed to dtmf_rx so far
    int digit = 0;         // the digit being heard, or 0
    long start = 0;        // its start (see onReport)
    long fileFrames = 0;
    std::vector<std::string> lines;

    void close(long end)
    {
        if (end > fileFrames)
            end = fileFrames;
        if (end < start)
            end = start;
        lines.push_back(std::string(1, static_cast<char>(digit)) + '\t' + std::to_string(start)
                        + '\t' + std::to_string(end));
        digit = 0;
    }
};

// The realtime callback.  The samples are fed one at a time, so when it
// runs, r->fed is the exact count of samples given, and the report belongs to
// the block that ended at sample r->fed - 1.  Its last argument, in this
// spandsp (0.0.6), is not a delay but the length in samples of the state
// that just ended (the time since the previous report, latency included), so
// it cannot place the change; the position comes from our own count and the
// detector's latency is taken off it instead: the change is dated to the
// first sample of the first of the two blocks that confirmed it,
//     fed - 2 · 102.
// So start_sample is where the first block in which the receiver heard the
// digit begins, and end_sample is where the first block without it begins.
// Both are quantised to the 102-sample blocks: a block counts as a hit once
// the tone fills most of it (about four fifths, in silence), so start_sample
// lies between about 20 samples before the tone's first sample and one block
// after it, and end_sample between about one block before the end of the
// tone and about 20 samples after it.
void onReport(void *user, int code, int /*level*/, int /*duration*/)
{
    auto *r = static_cast<Receiver *>(user);
    long at = r->fed - kConfirmBlocks * kBlock;
    if (at < 0)
        at = 0;
    // A digit replaced by another comes as one report (the new digit).
    if (r->digit != 0)
        r->close(at);
    if (code != 0) {
        r->digit = code;
        r->start = at;
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool filterDialtone = false;
    const char *path = nullptr;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dialtone-filter") == 0 && !filterDialtone)
            filterDialtone = true;
        else if (path == nullptr && argv[i][0] != '-')
            path = argv[i];
        else
            usage = true;
    }
    if (path == nullptr || usage) {
        std::fprintf(stderr, "usage: spandsp_dtmf_rx [--dialtone-filter] FILE\n");
        return 2;
    }

    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "spandsp_dtmf_rx: %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    if (info.samplerate != 8000 || info.channels != 1) {
        std::fprintf(stderr, "spandsp_dtmf_rx: %s: %d Hz, %d channels; dtmf_rx needs 8000 Hz mono\n",
                     path, info.samplerate, info.channels);
        sf_close(file);
        return 2;
    }

    Receiver r;
    r.fileFrames = static_cast<long>(info.frames);
    dtmf_rx_state_t *rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    dtmf_rx_set_realtime_callback(rx, onReport, &r);
    // TRUE turns the dial-tone notch on; twist < 0 and threshold <= -99 leave
    // spandsp's defaults (8 dB normal, 4 dB reverse twist, -42 dBm0) as they are.
    if (filterDialtone)
        dtmf_rx_parms(rx, TRUE, -1, -1, -99);

    std::vector<int16_t> buffer(8000);
    sf_count_t got;
    while ((got = sf_readf_short(file, buffer.data(), static_cast<sf_count_t>(buffer.size()))) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            ++r.fed;
            dtmf_rx(rx, &buffer[static_cast<size_t>(i)], 1);
        }
    }
    const bool readError = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    if (readError || r.fed != r.fileFrames) {
        std::fprintf(stderr, "spandsp_dtmf_rx: %s: read %ld of %ld frames\n", path, r.fed, r.fileFrames);
        dtmf_rx_free(rx);
        return 1;
    }
    const int16_t silence = 0;
    for (long i = 0; i < kFlushSamples; ++i) {
        ++r.fed;
        dtmf_rx(rx, &silence, 1);
    }
    if (r.digit != 0)
        r.close(r.fileFrames);
    dtmf_rx_free(rx);

    for (const std::string &line : r.lines)
        std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
