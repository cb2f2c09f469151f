// quenlark-dump [OPTIONS] PATH...: prints the lines the dialog would show for
// each library, in member-table order, their bytes unchanged; or the same
// members as JSON Lines or tab-separated rows, or .def files, for scripts.
// This file reads the options and hands the run to its mode.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "against/against_run.h"
#include "def/def_run.h"
#include "diff/diff_run.h"
#include "inputs/input_walker.h"
#include "list/listing.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "quenlark_version.h"

namespace {

constexpr int kUsageStatus = 2;

// An option as CLI11 takes its names and as --help describes it; the help's
// lines after the first are its own, wrapped to fit the column.
struct Option {
  const char* names;     // "-r,--recursive"
  const char* argument;  // "N", "DIR", "NAME", or "" for a flag
  const char* needs;     // what a usage error says the argument must be
  const char* help;
};

constexpr Option kRecursive{"-r,--recursive", "", "",
                            "read every file ending in .lib or .a (any case) below each\n"
                            "folder PATH, in byte-wise order of the paths; symbolic links\n"
                            "to folders are not followed"};
constexpr Option kJobs{"-j,--jobs", "N", "a number from 1 to 4096",
                       "read files on N threads (default: the number of cores); with\n"
                       "--demangle, the threads that fewer files than N leave idle\n"
                       "(without -r) demangle each file's names beside it. The output\n"
                       "is the same for every N"};
constexpr Option kJson{"--json", "", "",
                       "JSON Lines: one object per member (names as UTF-8 text, or\n"
                       "null and their bytes in base64 where they are no UTF-8)"};
constexpr Option kTsv{"--tsv", "", "", "tab-separated rows under a header line of the same fields"};
constexpr Option kDef{"--def", "DIR", "a folder",
                      "write DIR/NAME.def for each DLL the libraries import from,\n"
                      "with the llvm-dlltool or llvm-lib command that rebuilds its\n"
                      "import members, and print the paths written; a member no\n"
                      ".def line rebuilds is named on standard error. Hints come\n"
                      "out as the command makes them: 0 for imports by name"};
constexpr Option kDiff{"--diff", "", "",
                       "compare two libraries, OLD then NEW (with -r two folders,\n"
                       "their libraries paired by path in any case). One line per\n"
                       "change: a marker (- removed, + added, ~ compatible, !\n"
                       "incompatible), then the line, OLD => NEW for a change; with\n"
                       "the --json or --tsv option an object or row per change. A\n"
                       "count goes to standard error when a pair was compared. With\n"
                       "--imports-only no object members line; -H and --no-filename\n"
                       "as in listing (a pair's path: below the folders, else NEW's).\n"
                       "Exit status 0 no change, 4 only compatible changes, 12 an\n"
                       "incompatible change, 1 a file not read, 2 usage error"};
constexpr Option kIgnoreHints{"--ignore-hints", "", "",
                              "with --diff: leave out the changes of nothing but a hint\n"
                              "(a hint only speeds up the loader's look-up)"};
constexpr Option kAgainst{"--against", "PATH", "a DLL or a folder",
                          "check every import of the libraries against the DLL it names,\n"
                          "found by file name in any case: PATH is a DLL, or a folder\n"
                          "of them (repeatable, searched in order). One line per\n"
                          "import that is not exported, bound by ordinal to another\n"
                          "function, or whose DLL is not given; with --json or --tsv\n"
                          "an object or row each. A count goes to standard error. Exit\n"
                          "status 0 every import found, 12 an import not exported or\n"
                          "bound to another function, 4 only DLLs not found, 1 a file\n"
                          "not read, 2 usage error"};
constexpr Option kFind{"--find", "NAME", "a name",
                       "list only the imports whose import name or symbol is NAME,\n"
                       "or on i386 whose symbol is _NAME, or one of whose symbols as\n"
                       "llvm-nm prints them is NAME (__imp_CreateFileW) (repeatable:\n"
                       "any of the names); a NAME no import matched is named on\n"
                       "standard error.\n"
                       "Not with --def or --diff"};
constexpr Option kDemangle{"-C,--demangle", "", "",
                           "show C++ names demangled (Microsoft's ?... and the Itanium\n"
                           "_Z... mangling, as LLVM 19's llvm-undname and llvm-cxxfilt\n"
                           "print them): each line shows the name demangled, whole;\n"
                           "--json and --tsv add a demangled field after import_name\n"
                           "(null where the name is none); --find also matches it;\n"
                           "--diff and --against show it in their lines. Not with --def"};
constexpr Option kImportsOnly{"--imports-only", "", "",
                              "leave out the ordinary object members (in every form)"};
constexpr Option kWithFilename{"-H,--with-filename", "", "",
                               "start every line with its file's path and a colon"};
constexpr Option kNoFilename{"--no-filename", "", "", "start no line with a path"};
constexpr Option kVersion{"--version", "", "", "print the version"};
constexpr Option kHelp{"-h,--help", "", "",
                       "print this help (-h is not grep's -h: see --no-filename)"};
constexpr const Option* kOptions[] = {
    &kRecursive,   &kJobs,         &kJson,       &kTsv,     &kDef,
    &kDiff,        &kIgnoreHints,  &kAgainst,    &kFind,    &kDemangle,
    &kImportsOnly, &kWithFilename, &kNoFilename, &kVersion, &kHelp,
};

// Options that name one value: given twice, which one was meant is a guess.
constexpr const Option* kOnce[] = {&kJobs, &kDef};

// Pairs of options that ask for two different things.
struct Conflict {
  const Option* first;
  const Option* second;
};
constexpr Conflict kConflicts[] = {
    {&kJson, &kTsv},     {&kDef, &kJson},
    {&kDef, &kTsv},      {&kDef, &kDiff},
    {&kFind, &kDef},     {&kFind, &kDiff},
    {&kDemangle, &kDef}, {&kAgainst, &kDef},
    {&kAgainst, &kDiff}, {&kWithFilename, &kNoFilename},
};

const char kUsage[] = "usage: quenlark-dump [OPTIONS] PATH...\n";
const char kOtherUsages[] =
    "       quenlark-dump --def DIR [OPTIONS] PATH...\n"
    "       quenlark-dump --diff [OPTIONS] OLD NEW\n"
    "       quenlark-dump --against PATH [--against PATH]... [OPTIONS] LIB...\n"
    "       quenlark-dump --help | --version\n";
const char kAbout[] =
    "\n"
    "Lists what Windows import libraries declare, Microsoft-format .lib files and\n"
    "GNU-format .a files (mingw-w64's, Wine's): one line per import or member,\n"
    "  [type] [name type] [ordinal or hint, hex] imported name (DLL)\n"
    "in member-table order. PATH is a library file, - for standard input, or with\n"
    "-r a folder. With one PATH and no -r the lines are printed as they are;\n"
    "otherwise each starts with its file's path and a colon (-H, --no-filename\n"
    "choose). Standard input is named \"(standard input)\". On a damaged library\n"
    "the lines read before the damage are printed, then on standard error\n"
    "\"quenlark-dump: PATH: REASON\" (with one PATH also the dialog's message),\n"
    "and the next file is read.\n"
    "\n"
    "Options:\n";
const char kExitStatus[] =
    "\n"
    "Exit status:\n"
    "  0  every file was listed\n"
    "  1  a file could not be read, an import was listed without its DLL, standard\n"
    "     output could not be written, or with --def a member or file was not written\n"
    "  2  a usage error\n"
    "  3  no import matched any --find NAME (and every file was read)\n"
    "With --diff and --against as told there.\n";

// The column the options' descriptions start in.
constexpr std::size_t kHelpColumn = 19;

std::string HelpText() {
  std::string text = std::string(kUsage) + kOtherUsages + kAbout;
  for (const Option* option : kOptions) {
    const std::string names = option->names;
    const std::size_t comma = names.find(',');
    std::string left = comma == std::string::npos
                           ? "      " + names
                           : "  " + names.substr(0, comma) + ", " + names.substr(comma + 1);
    if (*option->argument) left += std::string(" ") + option->argument;
    // A name too long for the column gets a line of its own.
    if (left.size() + 2 > kHelpColumn) left += "\n";
    left.resize(left.back() == '\n' ? left.size() + kHelpColumn : kHelpColumn, ' ');
    text += left;
    for (const char* c = option->help; *c; ++c) {
      text += *c;
      if (*c == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  return text + kExitStatus;
}

int UsageError(const std::string& what) {
  std::fputs(MessageLine(what).c_str(), stderr);
  std::fputs(kUsage, stderr);
  std::fputs("Try 'quenlark-dump --help' for more information.\n", stderr);
  return kUsageStatus;
}

// An option's long name ("--jobs"), as usage errors name it.
std::string LongName(const Option& option) {
  const std::string names = option.names;
  return names.substr(names.find("--"));
}

// The option a word names: "--jobs" or, with `letter`, "-j"; null for none.
const Option* FindOption(std::string_view name) {
  for (const Option* option : kOptions) {
    std::string_view names = option->names;
    for (std::size_t start = 0; start <= names.size();) {
      const std::size_t comma = std::min(names.find(',', start), names.size());
      if (names.substr(start, comma - start) == name) return option;
      start = comma + 1;
    }
  }
  return nullptr;
}

// What is wrong with an option's argument, or nothing.
std::string ArgumentProblem(const Option& option, const std::string* value) {
  const std::string missing = "option " + LongName(option) + " needs " + option.needs;
  if (!value || value->empty()) return missing;
  if (&option != &kJobs) return std::string();
  const bool digits = value->size() <= 4 && std::all_of(value->begin(), value->end(), [](char c) {
                        return c >= '0' && c <= '9';
                      });
  const int number = digits ? std::stoi(*value) : 0;
  if (number >= 1 && number <= 4096) return std::string();
  return LongName(option) + " takes " + option.needs + ", not '" + *value + "'";
}

// The first word CLI11 would refuse, in our words: an unknown option, a flag
// given a value, an option without its argument or with one it cannot take, or
// a one-value option given twice. Nothing when every word reads.
std::string WordProblem(const std::vector<std::string>& words) {
  std::vector<const Option*> seen;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') continue;  // a PATH, or "-"
    // The next word is an argument unless it is an option; "-" is a PATH.
    const auto next = [&]() -> const std::string* {
      if (i + 1 == words.size() || (words[i + 1].size() > 1 && words[i + 1][0] == '-'))
        return nullptr;
      return &words[++i];
    };
    const Option* option = nullptr;
    std::string problem;
    if (word[1] == '-') {
      const std::size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      option = FindOption(name);
      if (!option) return "unknown option " + name;
      const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
      if (!*option->argument) {
        if (equals != std::string::npos) return "option " + name + " takes no value";
      } else {
        problem = ArgumentProblem(*option, equals == std::string::npos ? next() : &value);
      }
    } else {
      // A cluster of one-letter options ("-rj4"): flags, then at most one
      // that takes the rest of the word, or the next word, as its argument.
      for (std::size_t k = 1; k < word.size(); ++k) {
        option = FindOption(std::string{'-', word[k]});
        // "-0" and "-1.5" are no numbers here (CLI11 would take them for PATHs).
        const bool number = k == 1 && ((word[k] >= '0' && word[k] <= '9') || word[k] == '.');
        if (!option) return "unknown option " + (number ? word : "-" + std::string(1, word[k]));
        if (!*option->argument) {
          if (std::find(seen.begin(), seen.end(), option) == seen.end()) seen.push_back(option);
          continue;
        }
        const std::string rest = word.substr(k + 1);
        problem = ArgumentProblem(*option, rest.empty() ? next() : &rest);
        break;
      }
    }
    if (!problem.empty()) return problem;
    if (std::find(std::begin(kOnce), std::end(kOnce), option) != std::end(kOnce) &&
        std::find(seen.begin(), seen.end(), option) != seen.end()) {
      return "option " + LongName(*option) + " given twice";
    }
    seen.push_back(option);
  }
  return std::string();
}

// What the command line asks for.
struct Request {
  bool help = false;
  bool version = false;
  bool recursive = false;
  bool json = false;
  bool tsv = false;
  bool importsOnly = false;
  bool withFilename = false;
  bool noFilename = false;
  bool diff = false;
  bool ignoreHints = false;
  bool def = false;
  bool demangle = false;
  unsigned jobs = std::thread::hardware_concurrency();
  std::string defFolder;
  std::vector<std::string> find;
  std::vector<std::string> against;
  std::vector<std::string> paths;
  std::size_t given = 0;  // options and paths, each time given

  OutputForm Form() const {
    return json ? OutputForm::Json : tsv ? OutputForm::Tsv : OutputForm::Text;
  }
};

// Reads the words into `request`; the usage error, or nothing.
std::string ReadRequest(const std::vector<std::string>& words, Request& request) {
  std::string problem = WordProblem(words);
  if (!problem.empty()) return problem;
  CLI::App app("quenlark-dump");
  app.set_help_flag();                     // help is an option of its own: see below
  app.allow_windows_style_options(false);  // "/path/x.lib" is a path, on Windows too
  app.add_flag(kHelp.names, request.help);
  app.add_flag(kVersion.names, request.version);
  app.add_flag(kRecursive.names, request.recursive);
  app.add_option(kJobs.names, request.jobs);
  app.add_flag(kJson.names, request.json);
  app.add_flag(kTsv.names, request.tsv);
  CLI::Option* def = app.add_option(kDef.names, request.defFolder);
  app.add_flag(kDiff.names, request.diff);
  app.add_flag(kIgnoreHints.names, request.ignoreHints);
  app.add_option(kAgainst.names, request.against)->allow_extra_args(false);
  app.add_option(kFind.names, request.find)->allow_extra_args(false);
  app.add_flag(kDemangle.names, request.demangle);
  app.add_flag(kImportsOnly.names, request.importsOnly);
  app.add_flag(kWithFilename.names, request.withFilename);
  app.add_flag(kNoFilename.names, request.noFilename);
  app.add_option("PATH", request.paths);
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return error.what();  // not reached: the words were read above
  }
  request.def = def->count() > 0;
  request.given = app.count_all();
  for (const Conflict& conflict : kConflicts) {
    if (app.count(LongName(*conflict.first)) > 0 && app.count(LongName(*conflict.second)) > 0)
      return LongName(*conflict.first) + " does not go with " + LongName(*conflict.second);
  }
  return std::string();
}

// The usage errors of a request whose words all read.
std::string RequestProblem(const Request& request) {
  if (request.help || request.version) {
    if (request.given != 1) return "--help and --version take nothing else";
    return std::string();
  }
  if (request.paths.empty()) return "no PATH given";
  // A pipe gives its bytes once.
  if (std::count(request.paths.begin(), request.paths.end(), "-") > 1 &&
      !native::StandardInputIsFile()) {
    return "- (standard input) named twice, but it is no file that can be read again";
  }
  if (!request.diff) {
    if (request.ignoreHints) return "--ignore-hints goes only with --diff";
    return std::string();
  }
  if (request.paths.size() != 2) return "--diff takes two paths: OLD NEW";
  return DiffUsageProblem(request.paths[0], request.paths[1], request.recursive);
}

int Announce(const Request& request) {
  if (request.help) std::fputs(HelpText().c_str(), stdout);
  if (request.version) std::printf("quenlark-dump %s\n", QUENLARK_VERSION_TEXT);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Compare(const Request& request) {
  DiffOptions options;
  options.format.form = request.Form();
  options.format.prefixed = request.withFilename || (!request.noFilename && request.recursive);
  options.format.importsOnly = request.importsOnly;
  options.format.ignoreHints = request.ignoreHints;
  options.format.demangle = request.demangle;
  options.recursive = request.recursive;
  options.threads = std::max(request.jobs, 1u);
  return DiffInputs(request.paths[0], request.paths[1], options);
}

int Check(const Request& request) {
  CInputWalker inputs(request.paths, request.recursive);
  AgainstFormat format;
  format.form = request.Form();
  format.prefixed = request.withFilename ||
                    (!request.noFilename && (request.recursive || request.paths.size() > 1));
  format.demangle = request.demangle;
  format.find = request.find;
  unsigned threads = std::max(request.jobs, 1u);
  if (!request.recursive && request.paths.size() < threads)
    threads = static_cast<unsigned>(request.paths.size());
  return CheckInputs(inputs, request.against, format, threads);
}

int List(const Request& request) {
  CInputWalker inputs(request.paths, request.recursive);
  ListFormat format;
  format.form = request.Form();
  format.prefixed = request.withFilename ||
                    (!request.noFilename && (request.recursive || request.paths.size() > 1));
  format.importsOnly = request.importsOnly;
  format.demangle = request.demangle;
  format.dialogMessages =
      format.form == OutputForm::Text && request.paths.size() == 1 && !request.recursive;
  format.read.find = request.find;
  // No more threads than files where the files are known.
  const unsigned jobs = std::max(request.jobs, 1u);
  unsigned threads = jobs;
  if (!request.recursive && request.paths.size() < threads)
    threads = static_cast<unsigned>(request.paths.size());
  // --demangle spreads each file's names over the threads its files leave
  // idle, an even share for each file, so that the run keeps to -j threads.
  // With -r the files are not known beforehand and may fill every thread:
  // each is demangled on its own job's thread.
  if (request.demangle && !request.recursive) format.demangleHelpers = (jobs - threads) / threads;
  return ListInputs(inputs, format, threads);
}

}  // namespace

int main(int argc, char** argv) {
  native::PrepareStandardStreams();
  Request request;
  std::string problem = ReadRequest(native::Arguments(argc, argv), request);
  if (problem.empty()) problem = RequestProblem(request);
  if (!problem.empty()) return UsageError(problem);
  if (request.help || request.version) return Announce(request);
  if (request.diff) return Compare(request);
  if (!request.against.empty()) return Check(request);
  if (request.def) {
    CInputWalker inputs(request.paths, request.recursive);
    return WriteDefFiles(inputs, request.defFolder, request.importsOnly);
  }
  return List(request);
}
