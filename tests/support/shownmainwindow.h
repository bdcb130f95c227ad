#pragma once

#include "ui/window1.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

// A shown main window for each test, closed and gone again after it.
class ShownMainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = Window1::instance();
        window->show();
    }
    void TearDown() override
    {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Window1* window = nullptr;
};
