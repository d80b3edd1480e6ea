/*
 * Counts failed checks in one shared counter and turns it into the result of a test program. The
 * two macros compare and, on a mismatch, pass the place and a message to fail(), which lets the
 * program carry on. main() returns finish() last, so failures recorded after that call would not
 * reach the exit code, which is 0 or 1.
 */
#pragma once

// A few checks for the Windows test programs: each failed check prints where and what, and
// the program's exit code is the number of failures (0 = passed).
#include <cstdio>
#include <string>

namespace corvana::wintest {

// The static inside an inline function is one object for the whole program, even when several
// sources include this header.
inline int& failures() {
    static int count = 0;
    return count;
}

inline void fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "FAIL %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stderr);
    ++failures();
}

inline int finish(const char* program) {
    std::printf("%s: %s (%d failed checks)\n", program, failures() == 0 ? "passed" : "FAILED", failures());
    return failures() == 0 ? 0 : 1;
}

// The quotes make an empty string or a trailing space visible in a failure message.
inline std::string text(const std::string& value) { return "\"" + value + "\""; }
// Takes string literals before the template can, as std::to_string does not accept them.
inline std::string text(const char* value) { return text(std::string(value)); }
inline std::string text(bool value) { return value ? "true" : "false"; }
template <typename T>
std::string text(const T& value) {
    return std::to_string(value);
}

} // namespace corvana::wintest

// The do/while wrapper makes the macro a single statement, so it also works as an unbraced if
// branch.
#define WIN_CHECK(condition)                                                                                      \
    do {                                                                                                          \
        if (!(condition)) corvana::wintest::fail(__FILE__, __LINE__, #condition);                                 \
    } while (false)

// Binding both sides to references evaluates each expression once, although the values are used
// again in the message.
#define WIN_CHECK_EQUAL(actual, expected, context)                                                                \
    do {                                                                                                          \
        const auto& a_ = (actual);                                                                                \
        const auto& e_ = (expected);                                                                              \
        if (!(a_ == e_))                                                                                          \
            corvana::wintest::fail(__FILE__, __LINE__,                                                            \
                                   std::string(context) + ": " #actual " is " + corvana::wintest::text(a_) +      \
                                       ", expected " + corvana::wintest::text(e_));                               \
    } while (false)
