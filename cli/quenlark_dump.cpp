// quenlark-dump [OPTIONS] PATH...: prints the lines the dialog would show for
// each library, in member-table order, their bytes unchanged; or the same
// members as JSON Lines or tab-separated rows, or .def files, for scripts.
// This file reads the options and hands the run to its mode.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "def_run.h"
#include "diff_run.h"
#include "input_walker.h"
#include "listing.h"
#include "platform.h"
#include "quenlark_version.h"

namespace {

// An option as CLI11 takes its names and as --help describes it; the help's
// lines after the first are its own, wrapped to fit the column.
struct Option {
  const char* names;     // "-r,--recursive"
  const char* argument;  // "N", "DIR", or "" for a flag
  const char* help;
};

constexpr Option kRecursive{"-r,--recursive", "",
                            "read every file ending in .lib or .a (any case) below each\n"
                            "folder PATH, in byte-wise order of the paths; symbolic links\n"
                            "to folders are not followed"};
constexpr Option kJobs{"-j,--jobs", "N",
                       "read files on N threads (default: the number of cores); the\n"
                       "output is the same for every N"};
constexpr Option kJson{"--json", "", "JSON Lines: one object per member (names as Latin-1 text)"};
constexpr Option kTsv{"--tsv", "", "tab-separated rows under a header line of the same fields"};
constexpr Option kDef{"--def", "DIR",
                      "write DIR/NAME.def for each DLL the libraries import from,\n"
                      "with the llvm-dlltool or llvm-lib command that rebuilds its\n"
                      "import members, and print the paths written; a member no\n"
                      ".def line rebuilds is named on standard error. Hints come\n"
                      "out as the command makes them: 0 for imports by name"};
constexpr Option kDiff{"--diff", "",
                       "compare two libraries, OLD then NEW (with -r two folders,\n"
                       "their libraries paired by path in any case). One line per\n"
                       "change: a marker (- removed, + added, ~ compatible, !\n"
                       "incompatible), then the line, OLD => NEW for a change; with\n"
                       "the --json or --tsv option an object or row per change. A\n"
                       "count goes to standard error. Exit status 0 no change, 4 only\n"
                       "compatible changes, 12 an incompatible change, 1 a file not\n"
                       "read, 2 usage error"};
constexpr Option kFind{"--find", "NAME",
                       "list only the imports whose import name or symbol is NAME\n"
                       "(repeatable: any of the names)"};
constexpr Option kDemangle{"-C,--demangle", "",
                           "show C++ names demangled (Microsoft's ?... and the Itanium\n"
                           "_Z... mangling, as LLVM 19's llvm-undname and llvm-cxxfilt\n"
                           "print them): each line shows the name demangled, whole;\n"
                           "--json and --tsv add a demangled field after import_name\n"
                           "(null where the name is none); --find also matches it;\n"
                           "--diff shows it in its lines"};
constexpr Option kImportsOnly{"--imports-only", "",
                              "leave out the ordinary object members (in every form)"};
constexpr Option kWithFilename{"-H,--with-filename", "",
                               "start every line with its file's path and a colon"};
constexpr Option kNoFilename{"--no-filename", "", "start no line with a path"};
constexpr Option kVersion{"--version", "", "print the version"};
constexpr Option kHelp{"-h,--help", "", "print this help (-h is not grep's -h: see --no-filename)"};
constexpr const Option* kOptions[] = {
    &kRecursive, &kJobs,        &kJson,         &kTsv,        &kDef,     &kDiff, &kFind,
    &kDemangle,  &kImportsOnly, &kWithFilename, &kNoFilename, &kVersion, &kHelp,
};

const char kUsage[] = "usage: quenlark-dump [OPTIONS] PATH...\n";
const char kAbout[] =
    "\n"
    "Lists what Windows import libraries declare: one line per archive member,\n"
    "  [type] [name type] [ordinal or hint, hex] imported name (DLL)\n"
    "in member-table order. PATH is a library file, - for standard input, or with\n"
    "-r a folder. With one PATH and no -r the lines are printed as they are;\n"
    "otherwise each starts with its file's path and a colon (-H, --no-filename\n"
    "choose). Standard input is named \"(standard input)\". On a damaged library\n"
    "the lines read before the damage are printed, then on standard error\n"
    "\"quenlark-dump: PATH: REASON\" and the message, and the next file is read.\n"
    "\n"
    "Options:\n";
const char kExitStatus[] =
    "\n"
    "Exit status: 0 every file listed, 1 a file could not be read (or an import\n"
    "was listed without its DLL, or output could not be written, or with --def a\n"
    "member or file not written), 2 usage error; with --diff as told there.\n";

// The column the options' descriptions start in.
constexpr std::size_t kHelpColumn = 19;

std::string HelpText() {
  std::string text = std::string(kUsage) + kAbout;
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
  std::fprintf(stderr, "quenlark-dump: %s\n", what.c_str());
  std::fputs(kUsage, stderr);
  std::fputs("Try 'quenlark-dump --help' for more information.\n", stderr);
  return 2;
}

// CLI11 takes "-0" or "-1.5" for a number, so a PATH; here every word that
// starts with '-' before "--" is an option, known or not.
bool LooksLikeNumber(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(argument[1])) || argument[1] == '.');
}

}  // namespace

int main(int argc, char** argv) {
  native::PrepareStandardStreams();
  std::vector<std::string> arguments = native::Arguments(argc, argv);

  CLI::App app("quenlark-dump");
  app.set_help_flag();                     // help is an option of its own: see below
  app.allow_windows_style_options(false);  // "/path/x.lib" is a path, on Windows too
  bool help = false;
  bool version = false;
  bool recursive = false;
  bool json = false;
  bool tsv = false;
  bool importsOnly = false;
  bool withFilename = false;
  bool noFilename = false;
  unsigned jobs = std::thread::hardware_concurrency();
  std::vector<std::string> paths;
  std::string defFolder;
  bool diff = false;
  std::vector<std::string> find;
  bool demangle = false;
  app.add_flag(kHelp.names, help);
  app.add_flag(kVersion.names, version);
  app.add_flag(kRecursive.names, recursive);
  app.add_option(kJobs.names, jobs)->check(CLI::Range(1u, 4096u));
  CLI::Option* jsonOption = app.add_flag(kJson.names, json);
  CLI::Option* tsvOption = app.add_flag(kTsv.names, tsv)->excludes(jsonOption);
  CLI::Option* defOption =
      app.add_option(kDef.names, defFolder)->excludes(jsonOption)->excludes(tsvOption);
  app.add_flag(kDiff.names, diff)->excludes(defOption);
  app.add_option(kFind.names, find)->allow_extra_args(false)->excludes(defOption);
  app.add_flag(kDemangle.names, demangle)->excludes(defOption);
  app.add_flag(kImportsOnly.names, importsOnly);
  CLI::Option* withOption = app.add_flag(kWithFilename.names, withFilename);
  app.add_flag(kNoFilename.names, noFilename)->excludes(withOption);
  app.add_option("PATH", paths);
  // "--recursive=no" is no way to say "not recursive": a flag takes no value.
  for (CLI::Option* option : app.get_options())
    if (option->get_expected_min() == 0) option->disable_flag_override();
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (LooksLikeNumber(argument)) return UsageError("unknown option " + argument);
  }
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  // Help and the version stand alone: with anything else they are a mistake.
  if (help || version) {
    if (app.count_all() != 1) return UsageError("--help and --version take nothing else");
    if (help) std::fputs(HelpText().c_str(), stdout);
    if (version) std::printf("quenlark-dump %s\n", QUENLARK_VERSION_TEXT);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (paths.empty()) return UsageError("no PATH given");
  if (defOption->count() > 0 && defFolder.empty()) return UsageError("--def needs a folder");
  if (jobs == 0) jobs = 1;
  // A pipe gives its bytes once.
  if (std::count(paths.begin(), paths.end(), "-") > 1 && !native::StandardInputIsFile())
    return UsageError("- (standard input) named twice, but it is no file that can be read again");
  if (diff) {
    if (paths.size() != 2) return UsageError("--diff takes two paths: OLD NEW");
    if (!find.empty()) return UsageError("--find does not go with --diff");
    const std::string problem = DiffUsageProblem(paths[0], paths[1], recursive);
    if (!problem.empty()) return UsageError(problem);
    DiffOptions options;
    options.form = json ? OutputForm::Json : tsv ? OutputForm::Tsv : OutputForm::Text;
    options.recursive = recursive;
    options.threads = jobs;
    options.demangle = demangle;
    return DiffInputs(paths[0], paths[1], options);
  }

  CInputWalker inputs(paths, recursive);
  if (defOption->count() > 0) return WriteDefFiles(inputs, defFolder, importsOnly);

  ListFormat format;
  format.form = json ? OutputForm::Json : tsv ? OutputForm::Tsv : OutputForm::Text;
  format.prefixed = withFilename || (!noFilename && (recursive || paths.size() > 1));
  format.importsOnly = importsOnly;
  format.demangle = demangle;
  format.read.find = find;
  format.read.findDemangled = demangle;
  // No more threads than files where the files are known.
  if (!recursive && paths.size() < jobs) jobs = static_cast<unsigned>(paths.size());
  return ListInputs(inputs, format, jobs);
}
