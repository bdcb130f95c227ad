#pragma once

#include <string>

namespace marks {

// The mark settings as read from the window; lengths in millimetres, like the bounds.
struct MarkSettings
{
    double MarkLength = 0.0;
    std::string StrokeWeight; // the weight field's text and " pt", passed on unread
    double Bleed = 0.0;
    std::string SwatchName;
    bool CentreMarks = false;
};

} // namespace marks
