#pragma once

#include <QString>

#include <cstdint>

namespace scripting {

// A parameterised script call being put together. Parameters reach the script in the order
// they were added; the script runs only when the call is completed, once. Destroying a call
// that was never completed runs nothing.
class PendingCall
{
public:
    virtual ~PendingCall();

    virtual void addText(const QString& text) = 0;
    virtual void addInteger(std::int32_t value) = 0;
    virtual void complete() = 0;
    virtual QString completeForText() = 0;

protected:
    PendingCall() = default;
    PendingCall(const PendingCall&) = default;
    PendingCall& operator=(const PendingCall&) = default;
};

} // namespace scripting
