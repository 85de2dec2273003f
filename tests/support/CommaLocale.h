// A locale whose numbers have a decimal comma and digit groups, as a host may set for the whole process.
#pragma once

#include <gtest/gtest.h>

#include <clocale>

namespace Tarn::Testing {

class CommaLocale {
public:
    CommaLocale() : installed_(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "German")) {}
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }

    bool Installed() const { return installed_; }

private:
    bool installed_;
};

// The test setup installs one; without it the test shows nothing.
#define SKIP_WITHOUT(commaLocale) \
    if (!(commaLocale).Installed()) GTEST_SKIP() << "No locale with a decimal comma is installed"

}  // namespace Tarn::Testing
