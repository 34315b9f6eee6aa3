// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/process_hooks.h"

namespace platform {
namespace {

ProcessHooks *&current()
{
    static ProcessHooks own;
    static ProcessHooks *hooks = &own;
    return hooks;
}

} // namespace

ProcessHooks &processHooks()
{
    return *current();
}

void UseProcessHooks(ProcessHooks &hooks)
{
    current() = &hooks;
}

} // namespace platform
