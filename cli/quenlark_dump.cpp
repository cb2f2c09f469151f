// quenlark-dump [OPTIONS] PATH...: prints the lines the dialog would show for
// each library, in member-table order, their bytes unchanged; or the same
// members as JSON Lines or tab-separated rows, or .def files, for scripts.
// This file reads the options and hands the run to its mode.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "def_run.h"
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
constexpr Option kFind{"--find", "NAME",
                       "list only the imports whose import name or symbol is NAME\n"
                       "(repeatable: any of the names)"};
constexpr Option kVersion{"--version", "", "print the version"};
constexpr Option kHelp{"-h,--help", "", "print this help"};
constexpr const Option* kOptions[] = {&kRecursive, &kJobs, &kJson,    &kTsv,
                                      &kDef,       &kFind, &kVersion, &kHelp};

const char kUsage[] = "usage: quenlark-dump [OPTIONS] PATH...\n";
const char kAbout[] =
    "\n"
    "Lists what Windows import libraries declare: one line per archive member,\n"
    "  [type] [name type] [ordinal or hint, hex] imported name (DLL)\n"
    "in member-table order. PATH is a library file, - for standard input, or with\n"
    "-r a folder. With one PATH and no -r the lines are printed as they are;\n"
    "otherwise each starts with its file's path and a colon. On a damaged library\n"
    "the lines read before the damage are printed, then on standard error\n"
    "\"quenlark-dump: PATH: REASON\" and the message, and the next file is read.\n"
    "\n"
    "Options:\n";
const char kExitStatus[] =
    "\n"
    "Exit status: 0 every file listed, 1 a file could not be read (or an import\n"
    "was listed without its DLL, or output could not be written, or with --def a\n"
    "member or file not written), 2 usage error.\n";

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
    left.resize(kHelpColumn, ' ');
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
  return 2;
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
  unsigned jobs = std::thread::hardware_concurrency();
  std::vector<std::string> paths;
  std::string defFolder;
  std::vector<std::string> find;
  app.add_flag(kHelp.names, help);
  app.add_flag(kVersion.names, version);
  app.add_flag(kRecursive.names, recursive);
  app.add_option(kJobs.names, jobs)->check(CLI::Range(1u, 4096u));
  CLI::Option* jsonOption = app.add_flag(kJson.names, json);
  CLI::Option* tsvOption = app.add_flag(kTsv.names, tsv)->excludes(jsonOption);
  CLI::Option* defOption =
      app.add_option(kDef.names, defFolder)->excludes(jsonOption)->excludes(tsvOption);
  app.add_option(kFind.names, find)->allow_extra_args(false)->excludes(defOption);
  app.add_option("PATH", paths);
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  // Help and the version stand alone: with anything else they are a mistake.
  if (help || version) {
    if (arguments.size() != 1) return UsageError("--help and --version take nothing else");
    if (help) std::fputs(HelpText().c_str(), stdout);
    if (version) std::printf("quenlark-dump %s\n", QUENLARK_VERSION_TEXT);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (paths.empty()) return UsageError("no PATH given");
  if (defOption->count() > 0 && defFolder.empty()) return UsageError("--def needs a folder");
  if (jobs == 0) jobs = 1;

  CInputWalker inputs(paths, recursive);
  if (defOption->count() > 0) return WriteDefFiles(inputs, defFolder);

  ListFormat format;
  format.form = json ? OutputForm::Json : tsv ? OutputForm::Tsv : OutputForm::Text;
  format.prefixed = recursive || paths.size() > 1;
  format.read.find = find;
  // No more threads than files where the files are known.
  if (!recursive && paths.size() < jobs) jobs = static_cast<unsigned>(paths.size());
  return ListInputs(inputs, format, jobs);
}
