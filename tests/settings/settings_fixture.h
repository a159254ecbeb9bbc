#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/settings_file.h"

// A folder of its own for each test, with a settings file path and a home folder for the key.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "settings-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directory(dir_ / "home");
        where_.confFile = (dir_ / "dyndesk.ini").string();
        where_.keyFile = (dir_ / "home" / ".dyndesk" / "seal.key").string();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Conf() const { return ContentOf(where_.confFile); }
    void PutConf(const std::string& content) const {
        std::ofstream(where_.confFile, std::ios::binary) << content;
    }
    static std::string ContentOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::filesystem::path dir_;
    dyndesk::settings::SettingsLocation where_;
};
