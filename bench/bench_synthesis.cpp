// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Synthesis time of the extended-precision rule (the straightforward loop)
// and of the fast path, for the default 200 ms and the longest 11,337 ms
// digit and tone, with the speed-up of each pair printed at the end.
//
//   bench_synthesis [--benchmark_min_time=0.01]

#include "playback/pcm_output.h"
#include "playback/synthesis.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kVolume = 60;
constexpr std::uint32_t kRate = 44100;
const DtmfTones kDigit = {941, 1633}; // "D": the highest pair

std::vector<std::uint8_t> &Buffer()
{
    static std::vector<std::uint8_t> buffer(kSampleBufferSize);
    return buffer;
}

template <void (*Synthesise)(std::span<std::uint8_t>, int, DtmfTones, int, std::uint32_t, int)>
void Dtmf(benchmark::State &state)
{
    const int count = SampleCount(int(state.range(0)));
    for (auto _ : state) {
        Synthesise(Buffer(), count, kDigit, kVolume, kRate, 0);
        benchmark::DoNotOptimize(Buffer().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (count + 1));
}

template <void (*Synthesise)(std::span<std::uint8_t>, int, int, int, std::uint32_t, int)>
void Tone(benchmark::State &state)
{
    const int count = SampleCount(int(state.range(0)));
    for (auto _ : state) {
        Synthesise(Buffer(), count, 1000, kVolume, kRate, 0);
        benchmark::DoNotOptimize(Buffer().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (count + 1));
}

// The fast functions take no start index; adapt them to the rule's shape.
void DtmfFast(std::span<std::uint8_t> buffer, int count, DtmfTones tones, int volume,
              std::uint32_t rate, int)
{
    SynthesiseDtmf(buffer, count, tones, volume, rate);
}

void ToneFast(std::span<std::uint8_t> buffer, int count, int frequency, int volume,
              std::uint32_t rate, int)
{
    SynthesiseTone(buffer, count, frequency, volume, rate);
}

void Register(const char *name, void (*function)(benchmark::State &))
{
    benchmark::RegisterBenchmark(name, function)
        ->Arg(200)
        ->Arg(kMaxDurationMs)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

// Prints every run as usual, then each fast path's speed-up over the rule
// for the same call.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-18s %12s %12s %10s\n", "call", "rule (us)", "fast (us)", "speed-up");
        for (const auto &[name, ruleTime] : m_microseconds) {
            // Names are "<kind>_rule/<duration>/real_time".
            const std::size_t kindEnd = name.find("_rule/");
            if (kindEnd == std::string::npos)
                continue;
            const std::string kind = name.substr(0, kindEnd);
            const std::string rest = name.substr(kindEnd + 5);
            const auto fast = m_microseconds.find(kind + "_fast" + rest);
            if (fast == m_microseconds.end())
                continue;
            const std::string duration = rest.substr(1, rest.find('/', 1) - 1);
            std::printf("%-18s %12.1f %12.1f %9.0fx\n", (kind + " " + duration + " ms").c_str(),
                        ruleTime, fast->second, ruleTime / fast->second);
        }
    }

private:
    std::map<std::string, double> m_microseconds;
};

} // namespace

int main(int argc, char **argv)
{
    Register("dtmf_rule", Dtmf<SynthesiseDtmfExtended>);
    Register("dtmf_fast", Dtmf<DtmfFast>);
    Register("tone_rule", Tone<SynthesiseToneExtended>);
    Register("tone_fast", Tone<ToneFast>);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
