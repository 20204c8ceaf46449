// The one way a command fails: a message that tavrin-host's main prints as one line before exiting
// with status 1, and that the playground's module hands back to the page.
#pragma once

#include <stdexcept>
#include <string>

struct HostError : std::runtime_error {
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};
