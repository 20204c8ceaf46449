// The one way a command fails: a message that main prints as one line before exiting with status 1.
#pragma once

#include <stdexcept>
#include <string>

struct HostError : std::runtime_error {
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};
