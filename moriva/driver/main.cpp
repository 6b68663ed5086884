// tomoriva: converts a Metasequoia model (and optionally a Mikoto motion) into a package.
#include <malloc.h>

#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "driver/tomoriva.h"
#include "reading/toutf8fromsjis.h"

int main(int argc, char** argv) {
    // Blocks of a megabyte and more (the deflated pieces' buffers, the normals' tables) are
    // mapped on their own and go back to the system when freed. Left to itself, glibc raises
    // this threshold to the size of each such block freed, and later ones then stay resident
    // in the threads' heaps after they are freed: a fifth of the peak at four million
    // triangles.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
