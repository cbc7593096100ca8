#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

// Widget tests: one application object for the test, gone before the process exits (a static
// one would outlive Qt's own globals).
class QtWidgetTest : public testing::Test {
private:
    static inline int argc = 1;
    static inline char name[] = "test_viewer";
    static inline char* argv[] = {name, nullptr};
    QApplication application{argc, argv};
};

// The same on offscreen screens of device pixel ratios 1 (the first), 1.25, 1.5, 1.75 and 2,
// on which a test places its views.
class QtScaledScreensTest : public testing::Test {
protected:
    static QScreen* screenAt(double ratio) {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (std::fabs(screen->devicePixelRatio() - ratio) < 1e-9) {
                return screen;
            }
        }
        return nullptr;
    }

private:
    static std::string platform() {
        const auto path = std::filesystem::temp_directory_path() /
                          ("orvane-test-screens-" + std::to_string(getpid()) + ".json");
        std::ofstream file(path);
        file << R"({"screens": [)";
        const double ratios[] = {1, 1.25, 1.5, 1.75, 2};
        for (int i = 0; i < 5; ++i) {
            file << (i ? "," : "") << R"({"name": "screen)" << i << R"(", "x": )" << i * 4000
                 << R"(, "y": 0, "width": 4000, "height": 4000, "dpr": )" << ratios[i] << "}";
        }
        file << "]}";
        return "offscreen:configfile=" + path.string();
    }

    static inline char name[] = "test_viewer";
    static inline char option[] = "-platform";
    // The application takes the options it knows out of argv: each test hands it a fresh one.
    std::string choice_ = platform();
    int argc_ = 3;
    char* argv_[4] = {name, option, choice_.data(), nullptr};
    QApplication application{argc_, argv_};
};
