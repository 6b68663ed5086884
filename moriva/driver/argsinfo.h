// The converter's command line: arguments recognised by extension.
//
// Path rules: '/' separates directories and a path is absolute when it begins with '/'.
// The extension is the text after the last '.', unless a '/' follows that dot. Relative
// arguments resolve against the program's own directory (the directory part of argument 0),
// and argument 0 itself takes part in every lookup; the first match wins. The program entry
// first makes absolute the relative paths that name files in the caller's working
// directory (`fromWorkingDirectory`), so `cd model && tomoriva model.mqo` converts the
// model there.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace moriva {

inline constexpr const char* kUsage =
    "tomoriva mqoFileName [mkmFileName] [mmzFileName] [morivaFileName] [-flatvertex]";

// Path helpers, exposed for the texture name join and for tests.
std::string extensionOf(std::string_view path);      // empty when there is none
std::string directoryPart(std::string_view path);    // text before the last '/'; "/" for "/name"
bool isAbsolutePath(std::string_view path);
std::string joinPath(std::string_view directory, std::string_view name);

// The arguments with the relative model, motion and package paths that the working
// directory `cwd` answers for made absolute there: a model or motion file it holds, and a
// package it holds or that goes beside a model taken from it. A model or motion that
// neither it nor the program's directory holds is named in it too, where its user looked
// for it; `alsoTried`, when given, then maps that path to the one beside the program that
// was looked at as well. Every other relative path stays as given, for `ArgsInfo` to take
// from the program's directory as before.
std::vector<std::string> fromWorkingDirectory(std::vector<std::string> arguments, const std::string& cwd,
                                              std::map<std::string, std::string>* alsoTried = nullptr);

class ArgsInfo {
public:
    explicit ArgsInfo(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    std::string mqoFileName() const;     // fails with the usage text when there is no model
    std::string mkmFileName() const;     // empty when there is no motion
    std::string morivaFileName() const;  // defaults to the model path with "mrv" as extension
    bool isFlatVertex() const;
    std::string programDirectory() const;
    std::string mqoDirectory() const;  // fails with "mqo directory not found"

    const std::vector<std::string>& arguments() const { return arguments_; }

private:
    // Resolved path of the first argument with this extension (ignoring ASCII case), or
    // empty when there is none.
    std::string findArgument(std::string_view extension) const;

    std::vector<std::string> arguments_;
};

}  // namespace moriva
