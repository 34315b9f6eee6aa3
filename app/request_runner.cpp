// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/request_runner.h"

#include "app/interrupt.h"
#include "platform/pulse_wave_out.h"
#include "platform/sound_file.h"
#include "playback/battery.h"
#include "playback/decoder_signal.h"
#include "playback/pcm_output.h"
#include "playback/synthesis.h"
#include "playback/timeline.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace {

void Report(const std::string &message)
{
    std::fprintf(stderr, "signal-dtmf: %s\n", message.c_str());
}

// Renders `slot` and lays its samples out as interleaved 16-bit
// little-endian frames of `channels` channels in `bytes`; returns their
// count.
int RenderSlot(testsignal::SignalRenderer &renderer, const testsignal::Slot &slot, int channels,
               std::vector<std::int16_t> &samples, std::vector<std::uint8_t> &bytes)
{
    const auto frames = static_cast<std::size_t>(slot.frames);
    samples.resize(frames);
    renderer.render(slot, samples);
    bytes.resize(frames * 2 * static_cast<std::size_t>(channels));
    std::uint8_t *out = bytes.data();
    for (const std::int16_t sample : samples) {
        const auto word = static_cast<std::uint16_t>(sample);
        for (int c = 0; c < channels; ++c) {
            *out++ = static_cast<std::uint8_t>(word & 0xFF);
            *out++ = static_cast<std::uint8_t>(word >> 8);
        }
    }
    return static_cast<int>(bytes.size());
}

// The digits or tones of a request in the order they sound, each
// synthesised as its player synthesises it, or by the decoder signal's
// formula when the request asks for that.
class Items {
public:
    explicit Items(const CommandLineRequest &request)
        : request_(request), buffer_(request.signal ? 0 : kSampleBufferSize)
    {
        FillPcmFormat(format_);
        if (const auto &signal = request.signal) {
            format_.nChannels = static_cast<std::uint16_t>(signal->channels);
            format_.nSamplesPerSec = static_cast<std::uint32_t>(signal->rate);
            format_.nBlockAlign = static_cast<std::uint16_t>(format_.nChannels * 2);
            format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
            renderer_.emplace(signal->rate, signal->seed, signal->dialToneDbm0);
            placer_.emplace(signal->rate);
        }
    }

    bool endless() const { return request_.repeat == 0; }
    std::int64_t count() const { return perRound() * request_.repeat; }

    // Digits follow each other one duration apart, as in a sequence; tones
    // in the repeat loop's rhythm.  A decoder signal's items are whole
    // slots, tone and pause, one after the other.
    int periodMs() const
    {
        if (const auto &signal = request_.signal)
            return static_cast<int>((signal->onMicroseconds + signal->offMicroseconds) / 1000);
        return request_.durationMs + pauseMs();
    }
    int pauseMs() const { return isTone() && !request_.signal ? kRepeatPauseMs : 0; }

    // Synthesises item `k` into the buffer; returns how many of its bytes
    // the player hands over.  Items are synthesised in order.
    int synthesise(std::int64_t k)
    {
        if (request_.signal)
            return render(k);
        if (isTone()) {
            const int count = SampleCount(request_.durationMs);
            // Every tone of a request has the same bytes.
            if (!toneReady_)
                SynthesiseTone(buffer_, count, request_.frequency, request_.volume,
                               format_.nSamplesPerSec);
            toneReady_ = true;
            return count;
        }
        const std::optional<DtmfTones> tones = LookupDtmf(digit(k));
        if (!tones)
            return 0; // a pause
        const int count = SampleCount(request_.durationMs);
        SynthesiseDtmf(buffer_, count, *tones, request_.volume, format_.nSamplesPerSec);
        return count;
    }

    std::string title(std::int64_t k) const
    {
        if (isTone())
            return ToneTitle(request_.frequency);
        return digit(k) == ',' ? std::string("Pause") : DtmfTitle(digit(k));
    }

    const PcmFormat &format() const { return format_; }
    std::span<const std::uint8_t> buffer() const { return buffer_; }
    // Samples that a decoder signal's sum pushed past full scale so far.
    std::int64_t saturated() const { return renderer_ ? renderer_->saturated() : 0; }

private:
    bool isTone() const { return request_.digits.empty(); }
    std::int64_t perRound() const
    {
        return isTone() ? 1 : static_cast<std::int64_t>(request_.digits.size());
    }
    char digit(std::int64_t k) const
    {
        return request_.digits[static_cast<std::size_t>(k % perRound())];
    }

    testsignal::DigitRequest signalDigit(std::int64_t k) const
    {
        const SignalRequest &signal = *request_.signal;
        testsignal::DigitRequest digit;
        if (isTone()) {
            digit.lowNominalHz = request_.frequency;
        } else if (const std::optional<DtmfTones> tones = LookupDtmf(this->digit(k))) {
            digit.lowNominalHz = tones->low;
            digit.highNominalHz = tones->high;
        }
        digit.lowOffsetPct = signal.lowOffsetPct;
        digit.highOffsetPct = signal.highOffsetPct;
        digit.lowDbm0 = signal.levelDbm0;
        digit.highDbm0 = signal.levelDbm0 + signal.twistDb;
        digit.onMicroseconds = signal.onMicroseconds;
        digit.offMicroseconds = signal.offMicroseconds;
        digit.noiseDbm0 = signal.noiseDbm0;
        return digit;
    }

    int render(std::int64_t k)
    {
        const testsignal::PlacedDigit placed = placer_->place(signalDigit(k));
        return RenderSlot(*renderer_, placed.slot, format_.nChannels, samples_, buffer_);
    }

    const CommandLineRequest &request_;
    PcmFormat format_;
    std::vector<std::uint8_t> buffer_;
    bool toneReady_ = false;
    std::optional<testsignal::SignalRenderer> renderer_;
    std::optional<testsignal::DigitPlacer> placer_;
    std::vector<std::int16_t> samples_;
};

// Saturated samples are no failure, but the user should know the signal is
// not the one the formula gives.
void ReportSaturation(std::int64_t samples)
{
    if (samples > 0)
        Report(std::to_string(samples) + (samples == 1 ? " sample" : " samples")
               + " saturated at full scale");
}

int PlayRequest(const CommandLineRequest &request, const platform::ClientIdentity &identity,
                const std::function<void()> &playing)
{
    // The sound output says in one line why it has no server, the first time
    // it fails after a success (or at all).
    auto server = std::make_unique<platform::PulseWaveOut>(identity);
    if (!server->connect())
        return kExitFailed;
    platform::PulseWaveOut &output = *server;
    platform::setWaveOut(std::move(server));

    Items items(request);
    int status = kExitDone;
    for (std::int64_t k = 0; items.endless() || k < items.count(); ++k) {
        if (k > 0 && items.pauseMs() > 0) {
            // The pause between repeated tones, on the output's timeline
            // where it keeps one.
            const auto end = platform::waveOut().rest(items.pauseMs());
            WaitUnlessInterrupted(end.value_or(std::chrono::steady_clock::now()
                                               + std::chrono::milliseconds(items.pauseMs())));
        }
        if (Interrupted())
            break;
        const int count = items.synthesise(k);
        if (k == 0 && playing)
            playing();
        if (!PlayBuffer(items.format(), items.buffer(), count, items.periodMs() - items.pauseMs(),
                        items.title(k))) {
            status = kExitFailed;
            break;
        }
    }
    // The last tone must play out before the run counts as done.
    if (!output.playOut())
        status = kExitFailed;
    platform::setWaveOut(nullptr);
    ReportSaturation(items.saturated());
    return status;
}

class InterruptedWriting {};

// Every item at its place on the timeline, silence between them, up to the
// end of the last item's duration.
void LayOut(const CommandLineRequest &request, Items &items, platform::SoundFrameSink &sink)
{
    if (request.signal) {
        // Each item is its whole slot: they follow each other frame for
        // frame.
        for (std::int64_t k = 0; k < items.count(); ++k) {
            if (Interrupted())
                throw InterruptedWriting();
            const int bytes = items.synthesise(k);
            sink.write(items.buffer().first(static_cast<std::size_t>(bytes)));
        }
        return;
    }
    const int durationMs = request.durationMs;
    const int frameBytes = items.format().nBlockAlign;
    std::int64_t frame = 0;
    for (std::int64_t k = 0; k < items.count(); ++k) {
        if (Interrupted())
            throw InterruptedWriting();
        const std::int64_t start = TimelineFrame(k, items.periodMs());
        sink.writeSilence(start - frame);
        const int bytes = WholeFrameBytes(items.synthesise(k));
        sink.write(items.buffer().first(static_cast<std::size_t>(bytes)));
        frame = start + bytes / frameBytes;
    }
    sink.writeSilence(TimelineEnd(items.count(), items.periodMs(), durationMs) - frame);
}

std::string Unwritten(const CommandLineRequest &request)
{
    return "interrupted; '" + request.outputPath + "' was not written";
}

int WriteRequest(const CommandLineRequest &request)
{
    // A reader that goes away is a failure to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    const Items probe(request);
    std::int64_t saturated = 0;
    try {
        // Each pass over the file starts from the same state, so that it
        // gives the same frames.
        platform::WriteSoundFile(
            request.outputPath, static_cast<int>(probe.format().nSamplesPerSec),
            probe.format().nChannels,
            [&](platform::SoundFrameSink &sink) {
                Items items(request);
                LayOut(request, items, sink);
                saturated = items.saturated();
            },
            request.signal ? request.signal->encoding : platform::SampleEncoding::Pcm16);
    } catch (const platform::SoundFileError &error) {
        // An interrupt also ends a wait for a pipe's reader, as a failure.
        Report(Interrupted() ? Unwritten(request) : error.what());
        return kExitFailed;
    } catch (const InterruptedWriting &) {
        Report(Unwritten(request));
        return kExitFailed;
    }
    ReportSaturation(saturated);
    return kExitDone;
}

// Writes one section of the battery to `path` and appends its rows to the
// manifest.
void WriteSection(const testsignal::BatterySection &section, const SignalRequest &signal,
                  const std::string &path, const std::string &file, std::string &manifest,
                  std::int64_t &saturated)
{
    std::string rows;
    platform::WriteSoundFile(
        path, signal.rate, signal.channels,
        [&](platform::SoundFrameSink &sink) {
            testsignal::SignalRenderer renderer(signal.rate, signal.seed, section.dialToneDbm0);
            testsignal::DigitPlacer placer(signal.rate);
            std::vector<std::int16_t> samples;
            std::vector<std::uint8_t> bytes;
            rows.clear();
            for (const testsignal::BatteryDigit &digit : section.digits) {
                if (Interrupted())
                    throw InterruptedWriting();
                const testsignal::PlacedDigit placed = placer.place(digit.request);
                RenderSlot(renderer, placed.slot, signal.channels, samples, bytes);
                sink.write(bytes);
                rows += testsignal::ManifestRow(file, digit, placed) + "\n";
            }
            saturated += renderer.saturated();
        },
        signal.encoding);
    manifest += rows;
}

// Writes `text` to `path` whole or not at all.
void WriteTextFile(const std::filesystem::path &path, const std::string &text)
{
    const std::filesystem::path temporary = path.parent_path() / ("." + path.filename().string() + ".new");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw platform::SoundFileError("cannot write '" + path.string() + "'");
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw platform::SoundFileError("cannot write '" + path.string() + "': " + error.message());
    }
}

// Every section of the battery into its folder, the manifest last, so that
// a folder with a manifest holds the whole battery.
int WriteBattery(const CommandLineRequest &request)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path folder(request.batteryDirectory);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        Report("cannot make the folder '" + folder.string() + "': " + error.message());
        return kExitFailed;
    }
    std::string manifest = testsignal::ManifestHeader() + "\n";
    std::int64_t saturated = 0;
    try {
        for (const testsignal::BatterySection &section : testsignal::BatterySections(request.bursts)) {
            const std::string file = section.name + ".wav";
            WriteSection(section, *request.signal, (folder / file).string(), file, manifest,
                         saturated);
        }
        WriteTextFile(folder / "manifest.tsv", manifest);
    } catch (const platform::SoundFileError &error) {
        Report(Interrupted() ? "interrupted; the battery in '" + folder.string() + "' is incomplete"
                             : error.what());
        return kExitFailed;
    } catch (const InterruptedWriting &) {
        Report("interrupted; the battery in '" + folder.string() + "' is incomplete");
        return kExitFailed;
    }
    ReportSaturation(saturated);
    return kExitDone;
}

} // namespace

int RunRequest(const CommandLineRequest &request, const platform::ClientIdentity &identity,
               const std::function<void()> &playing)
{
    CatchInterrupts();
    if (!request.batteryDirectory.empty())
        return WriteBattery(request);
    return request.outputPath.empty() ? PlayRequest(request, identity, playing)
                                      : WriteRequest(request);
}
