// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// ReadServerConf and WriteServerConf on a damaged 10 MB settings file: empty lines, or very long
// lines, before the provider's section. The target is well under a second for each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "settings/settings_file.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr size_t kSize = 10 * 1024 * 1024;

std::string Damaged(int kind) {
    std::string content;
    if (kind == 0) content.assign(kSize, '\n');  // empty lines
    if (kind == 1) {                             // lines of 1 MB of "x", then of blanks
        for (int i = 0; i < 5; ++i) content.append(kSize / 10, 'x').append("\r\n");
        for (int i = 0; i < 5; ++i) content.append(kSize / 10, ' ').append("\r\n");
    }
    return content + "[OVH]\r\nServerName=srv.example\r\nUserName=alice\r\n";
}

struct Fixture {
    dyndesk::testsupport::TempFolder folder{"settings-bench"};
    dyndesk::settings::SettingsLocation where{(folder.path() / "dyndesk.ini").string(),
                                              (folder.path() / "home" / "seal.key").string()};
    explicit Fixture(int kind) { std::ofstream(where.confFile, std::ios::binary) << Damaged(kind); }
};

void BM_ReadServerConf(benchmark::State& state) {
    const Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        dyndesk::settings::ProviderSettings read;
        dyndesk::settings::ReadServerConf(f.where, "OVH", read);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadServerConf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteServerConf(benchmark::State& state) {
    const Fixture f(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        dyndesk::settings::WriteServerConf(
            f.where, "OVH", {"srv.example", "alice", "", std::to_string(++i), "", "", ""});
    }
}
BENCHMARK(BM_WriteServerConf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
