// xwindow shot <window id> <file.png>   writes what the window shows as a PNG file
// xwindow close <window id>             asks the window to close (WM_DELETE_WINDOW)
//
// The window id is the decimal number `xdotool search` prints. Exit status 0 on success.
#include <cstdio>
#include <exception>
#include <string>

#include "pngwriter.h"
#include "xgrab.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "shot" && argc == 4) {
            const xgrab::Picture picture = xgrab::grab(argv[2]);
            if (writePngWriter(argv[3], picture.pixels.data(), static_cast<int>(picture.width),
                               static_cast<int>(picture.height)) != 0) {
                std::fprintf(stderr, "xwindow: cannot write %s\n", argv[3]);
                return 1;
            }
            return 0;
        }
        if (command == "close" && argc == 3) {
            xgrab::requestClose(argv[2]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: xwindow shot <window id> <file.png> | xwindow close <window id>\n");
    return 2;
}
