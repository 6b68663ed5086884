#include "reading/toutf8fromsjis.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace moriva {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

class Converter {
public:
    explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string convert(std::string_view bytes) {
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 2);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t r = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (r != static_cast<size_t>(-1)) break;
            if (error == E2BIG) continue;
            // EILSEQ (not a character) or EINVAL (cut off at the end): one byte becomes
            // U+FFFD, then start afresh after it.
            out += kReplacement;
            ++in;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string toUtf8FromSjis(std::string_view bytes) {
    if (bytes.empty()) return {};
    Converter converter("CP932");
    if (!converter.ok()) return {};
    return converter.convert(bytes);
}

std::string toUtf8FromLocale(std::string_view bytes) {
    if (bytes.empty()) return {};
    const char* codeset = nl_langinfo(CODESET);
    // The plain C locale reports ASCII; file names on this platform are UTF-8 whatever
    // the locale says, and ASCII is a subset of it.
    if (codeset == nullptr || *codeset == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(codeset, "ASCII") == 0)
        codeset = "UTF-8";
    Converter converter(codeset);
    if (!converter.ok()) return std::string(bytes);
    return converter.convert(bytes);
}

}  // namespace moriva
