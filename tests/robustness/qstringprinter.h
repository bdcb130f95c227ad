#pragma once

#include "property.h"

#include <QString>

#include <ostream>

// gtest shows a QString as a list of code units; show it as escaped text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << escaped(text.toStdU16String());
}
