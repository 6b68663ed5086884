// tomoriva: converts a Metasequoia model (and optionally a Mikoto motion) into a package.
#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "tomoriva.h"
#include "toutf8fromsjis.h"

int main(int argc, char** argv) {
    // The locale tells the encoding of the arguments; numbers keep the C form, since every
    // line the converter prints has a fixed format.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG, which the package
    // writer reports and cleans up after, instead of the signal ending the converter with
    // its temporary file left beside the package.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(moriva::toUtf8FromLocale(argv[i]));
    return moriva::runConverter(arguments);
}
