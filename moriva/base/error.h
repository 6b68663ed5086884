// The error contract shared by both programs.
//
// Every failure the system reports is an exception carrying one fixed message text; the
// texts are part of the behaviour (tests and users see them). `Error` is the base,
// `ZekError` the render framework's kind, whose message is built "%s %s %d" from a class
// name, a text and a fixed number ("Window closed 105").
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace moriva {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

class ZekError : public Error {
public:
    ZekError(std::string_view className, std::string_view text, int number);
};

// printf-style formatting into a std::string; used wherever a message or progress line
// has a C format, so the digits come out exactly as the C library prints them.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A test hook: when the environment's MORIVA_FAULT names `place`, fails there with
// "fault at <place>". The converter's threads each pass one, so that the tests can show a
// failure on any of them ending the conversion as every other failure does.
void faultPoint(std::string_view place);

}  // namespace moriva
