// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/sound_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace {

using platform::ClientIdentity;
using platform::SteadyTime;
using platform::WaveDevice;
using platform::WaveFormat;
using platform::WaveOut;

// Where the module is: beside the program in a build tree, else in the
// folder it is installed in, SIGNAL_DTMF_MODULE_DIR from the program's.
// (Plain system calls: the file system library would add its own pages to
// the program's memory for two lookups.)
std::string ModulePath(const char *file)
{
    std::array<char, 4096> program{};
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size() - 1);
    const std::string_view path(program.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return file; // left to the loader's own search
    const std::string folder(path.substr(0, slash + 1));
    std::string beside = folder + file;
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    return folder + SIGNAL_DTMF_MODULE_DIR "/" + file;
}

const SoundModule *Load(const char *file)
{
    const std::string path = ModulePath(file);
    // Never unloaded: objects it made may live until the program ends.
    void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "signal-dtmf: cannot load the sound module: %s\n", dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<SoundModuleEntry>(dlsym(handle, kSoundModuleEntry));
    if (!entry) {
        std::fprintf(stderr, "signal-dtmf: %s is not the program's sound module\n", path.c_str());
        return nullptr;
    }
    return entry(platform::processHooks());
}

class OnDemandServerOutput final : public WaveOut {
public:
    explicit OnDemandServerOutput(ClientIdentity identity) : identity_(std::move(identity)) {}

    std::unique_ptr<WaveDevice> open(const WaveFormat &format, std::string_view title) override
    {
        WaveOut *server = output();
        return server ? server->open(format, title) : nullptr;
    }

    void prepare(const WaveFormat &format) override
    {
        if (WaveOut *server = output())
            server->prepare(format);
    }

    // A rest follows a tone, so the output is there if anything plays.
    std::optional<SteadyTime> rest(int milliseconds) override
    {
        return output_ ? output_->rest(milliseconds) : std::nullopt;
    }

private:
    WaveOut *output()
    {
        if (!output_) {
            if (const SoundModule *module = LoadSoundModule())
                output_ = module->createServerOutput(identity_);
        }
        return output_.get();
    }

    ClientIdentity identity_;
    std::unique_ptr<WaveOut> output_;
};

} // namespace

const SoundModule *LoadSoundModule()
{
    static const SoundModule *const module = Load(kSoundModuleFile);
    return module;
}

const SoundModule *LoadCommandLineModule()
{
    static const SoundModule *const module = Load(kCommandLineModuleFile);
    return module;
}

std::unique_ptr<WaveOut> CreateServerOutputOnDemand(ClientIdentity identity)
{
    return std::make_unique<OnDemandServerOutput>(std::move(identity));
}

