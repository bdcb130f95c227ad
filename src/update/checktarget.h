#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace update {

// The maker's update-check service, fixed when the application is built.
extern const std::string_view UpdateCheckEndpoint;

// Where an update check goes and how long it may sit without progress.
struct CheckTarget
{
    std::string url;
    std::string caFile; // empty: the system's trust store
    std::chrono::seconds noProgressTimeout{100};
};

// The maker's service as built: UpdateCheckEndpoint, checked against the system's trust
// store, with 100 seconds without progress allowed.
CheckTarget builtInCheckTarget();

// The target that UpdateCheck posts to: builtInCheckTarget() unless a
// ScopedCheckTarget is in force. Not thread-safe; the check runs on the GUI thread.
const CheckTarget& checkTarget();

// Points the update check elsewhere (a test server) for its lifetime.
class ScopedCheckTarget
{
public:
    explicit ScopedCheckTarget(CheckTarget target);
    ~ScopedCheckTarget();
    ScopedCheckTarget(const ScopedCheckTarget&) = delete;
    ScopedCheckTarget& operator=(const ScopedCheckTarget&) = delete;

private:
    CheckTarget previous_;
};

} // namespace update
