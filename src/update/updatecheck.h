#pragma once

// The update check: Window1's Open event builds VersionText and calls
// UpdateCheck, which posts the form app_id, ver, regi to checkTarget() over
// HTTPS and blocks until the reply body is in or the transfer has made no
// progress for the target's time-out. Only a body of exactly "true" counts.

#include "update/checktarget.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace update {

// Name/value pairs in the order they are sent; texts are UTF-8.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The three version numbers as decimal text with no separators: 1.2.3 gives "123".
QString VersionText(int major, int minor, int bug);

// name=value pairs joined by "&", every byte outside A-Z a-z 0-9 - . _ ~
// percent-encoded (a blank becomes %20, never "+").
std::string encodeForm(const FormFields& fields);

// One POST of the form to target; true when the reply body is exactly "true".
// Any failure (connection, certificate, time-out, over-long body) gives false.
bool postUpdateCheck(const CheckTarget& target, const FormFields& fields);

// Posts app_id, ver and regi to checkTarget().
bool UpdateCheck(const QString& app_id, const QString& ver, const QString& regi);

} // namespace update
