// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// --battery: every section of the decoder test battery into its folder, the
// manifest last, so that a folder with a manifest holds the whole battery.

#include "app/interrupt.h"
#include "app/report.h"
#include "app/runners.h"
#include "platform/sound_file.h"
#include "playback/battery.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class InterruptedWriting {};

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
                testsignal::RenderSlotBytes(renderer, placed.slot, signal.channels, samples, bytes);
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

} // namespace

int RunBattery(const BatteryRequest &request, const platform::ClientIdentity &)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path folder(request.directory);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        Report("cannot make the folder '" + folder.string() + "': " + error.message());
        return kExitFailed;
    }
    const std::string incomplete = "interrupted; the battery in '" + folder.string() + "' is incomplete";
    std::string manifest = testsignal::ManifestHeader() + "\n";
    std::int64_t saturated = 0;
    try {
        for (const testsignal::BatterySection &section : testsignal::BatterySections(request.bursts)) {
            const std::string file = section.name + ".wav";
            WriteSection(section, request.signal, (folder / file).string(), file, manifest,
                         saturated);
        }
        WriteTextFile(folder / "manifest.tsv", manifest);
    } catch (const platform::SoundFileError &error) {
        Report(Interrupted() ? incomplete : error.what());
        return kExitFailed;
    } catch (const InterruptedWriting &) {
        Report(incomplete);
        return kExitFailed;
    }
    ReportSaturation(saturated);
    return kExitDone;
}
