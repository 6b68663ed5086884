// A copy of the build's stage as working directory for one benchmark case: the cases that
// run the player read its configuration, shaders and packages from where they stand.
#pragma once

#include <stdlib.h>

#include <filesystem>

class StageCopy {
public:
    StageCopy() {
        char pattern[] = "/tmp/moriva-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        std::filesystem::copy(MORIVA_BINARY_DIR "/stage", dir_, std::filesystem::copy_options::recursive);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~StageCopy() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    StageCopy(const StageCopy&) = delete;
    StageCopy& operator=(const StageCopy&) = delete;

private:
    std::filesystem::path dir_, previous_;
};
