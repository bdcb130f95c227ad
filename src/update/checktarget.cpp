/*
 * Keeps the update-check target in a function-local static that is built on first use.
 * ScopedCheckTarget swaps a new target in and puts the previous one back on destruction, so nested
 * scopes must end in reverse order.
 */
#include "update/checktarget.h"

#include "update/buildsettings.h"

#include <utility>

namespace update {

const std::string_view UpdateCheckEndpoint = TESSALINE_UPDATE_CHECK_URL;

CheckTarget builtInCheckTarget()
{
    return {std::string(UpdateCheckEndpoint), {}, std::chrono::seconds(100)};
}

namespace {

CheckTarget& currentTarget()
{
    static CheckTarget target = builtInCheckTarget();
    return target;
}

} // namespace

const CheckTarget& checkTarget()
{
    return currentTarget();
}

ScopedCheckTarget::ScopedCheckTarget(CheckTarget target)
    : previous_(std::exchange(currentTarget(), std::move(target)))
{}

ScopedCheckTarget::~ScopedCheckTarget()
{
    currentTarget() = std::move(previous_);
}

} // namespace update
