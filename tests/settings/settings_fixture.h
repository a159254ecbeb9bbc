// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/settings_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

// A folder of its own for each test, with a settings file path and a home folder for the key.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_ / "home");
        where_.confFile = (dir_ / "dyndesk.ini").string();
        where_.keyFile = (dir_ / "home" / ".dyndesk" / "seal.key").string();
    }

    std::string Conf() const { return dyndesk::testsupport::ReadFile(where_.confFile); }
    void PutConf(const std::string& content) const {
        std::ofstream(where_.confFile, std::ios::binary) << content;
    }

    dyndesk::testsupport::TempFolder folder_{"settings-test"};
    const std::filesystem::path dir_ = folder_.path();
    dyndesk::settings::SettingsLocation where_;
};
