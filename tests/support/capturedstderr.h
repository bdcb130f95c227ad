/*
 * Redirects std::cerr into a string stream for the object's lifetime and returns the captured text
 * as lines.
 */
#pragma once

#include <QLatin1Char>
#include <QString>
#include <QStringList>

#include <iostream>
#include <sstream>

// What goes to std::cerr while it lives, line by line.
class CapturedStandardError
{
public:
    // m_text is declared first, so it exists before its buffer is swapped in.
    CapturedStandardError() : m_previous(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~CapturedStandardError() { std::cerr.rdbuf(m_previous); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    QStringList lines() const
    {
        QStringList all = QString::fromStdString(m_text.str()).split(QLatin1Char('\n'));
        // Drops the empty piece after a final newline.
        if (!all.isEmpty() && all.back().isEmpty())
            all.removeLast();
        return all;
    }

private:
    std::ostringstream m_text;
    std::streambuf* m_previous;
};
