// A story's "story.rj" as the player and the bundler read it: its fields, or an `Error` for
// anything else. What reads has a plain id and a script of the story's own folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "storyinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const player::StoryInfo info = player::parseStoryInfo(text, "story.rj");
        if (!player::isPlainId(info.id) || info.name.empty() || info.script.find('/') != std::string::npos)
            __builtin_trap();
        (void)player::storyCaption(info);
    } catch (const moriva::Error&) {
    }
    return 0;
}
