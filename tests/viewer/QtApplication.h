#pragma once

#include <QApplication>

#include <gtest/gtest.h>

// Widget tests: one application object for the test, gone before the process exits (a static
// one would outlive Qt's own globals).
class QtWidgetTest : public testing::Test {
private:
    static inline int argc = 1;
    static inline char name[] = "test_viewer";
    static inline char* argv[] = {name, nullptr};
    QApplication application{argc, argv};
};
