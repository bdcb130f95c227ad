#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Using an absent object: a window, control or menu bar that is not there.
class NilObjectException : public std::runtime_error
{
public:
    explicit NilObjectException(const std::string& what) : std::runtime_error(what) {}
};

// A file that cannot be opened, created, read or written.
class IOException : public std::runtime_error
{
public:
    explicit IOException(const std::string& what) : std::runtime_error(what) {}
};

} // namespace platform
