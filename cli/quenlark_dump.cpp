// quenlark-dump [OPTIONS] PATH...: prints the lines the dialog would show for
// each library, in member-table order, their bytes unchanged; or the same
// members as JSON Lines or tab-separated rows, for scripts.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "def_run.h"
#include "dump_inputs.h"
#include "dump_output.h"
#include "native_path.h"
#include "ordered_runner.h"
#include "quenlark_version.h"

namespace {

const char kUsage[] = "usage: quenlark-dump [OPTIONS] PATH...\n";
const char kHelp[] =
    "usage: quenlark-dump [OPTIONS] PATH...\n"
    "\n"
    "Lists what Windows import libraries declare: one line per archive member,\n"
    "  [type] [name type] [ordinal or hint, hex] imported name (DLL)\n"
    "in member-table order. PATH is a library file, - for standard input, or with\n"
    "-r a folder. With one PATH and no -r the lines are printed as they are;\n"
    "otherwise each starts with its file's path and a colon. On a damaged library\n"
    "the lines read before the damage are printed, then on standard error\n"
    "\"quenlark-dump: PATH: REASON\" and the message, and the next file is read.\n"
    "\n"
    "Options:\n"
    "  -r, --recursive  read every file ending in .lib (any case) below each folder\n"
    "                   PATH, in byte-wise order of the paths; symbolic links to\n"
    "                   folders are not followed\n"
    "  -j, --jobs N     read files on N threads (default: the number of cores); the\n"
    "                   output is the same for every N\n"
    "      --json       JSON Lines: one object per member (names as Latin-1 text)\n"
    "      --tsv        tab-separated rows under a header line of the same fields\n"
    "      --def DIR    write DIR/NAME.def for each DLL the libraries import from,\n"
    "                   with the llvm-dlltool or llvm-lib command that rebuilds its\n"
    "                   import members, and print the paths written; a member no\n"
    "                   .def line rebuilds is named on standard error. Hints come\n"
    "                   out as the command makes them: 0 for imports by name\n"
    "      --version    print the version\n"
    "  -h, --help       print this help\n"
    "\n"
    "Exit status: 0 every file listed, 1 a file could not be read (or output could\n"
    "not be written, or with --def a member or file not written), 2 usage error.\n";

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
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_flag("-r,--recursive", recursive);
  app.add_option("-j,--jobs", jobs)->check(CLI::Range(1u, 4096u));
  CLI::Option* jsonOption = app.add_flag("--json", json);
  CLI::Option* tsvOption = app.add_flag("--tsv", tsv)->excludes(jsonOption);
  CLI::Option* defOption =
      app.add_option("--def", defFolder)->excludes(jsonOption)->excludes(tsvOption);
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
    if (help) std::fputs(kHelp, stdout);
    if (version) std::printf("quenlark-dump %s\n", QUENLARK_VERSION_TEXT);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (paths.empty()) return UsageError("no PATH given");
  if (defOption->count() > 0 && defFolder.empty()) return UsageError("--def needs a folder");
  if (jobs == 0) jobs = 1;

  if (defOption->count() > 0) {
    CInputWalker inputs(paths, recursive);
    return WriteDefFiles(inputs, defFolder);
  }
  DumpFormat format;
  format.form = json ? OutputForm::Json : tsv ? OutputForm::Tsv : OutputForm::Text;
  format.prefixed = recursive || paths.size() > 1;
  // No more threads than files where the files are known.
  if (!recursive && paths.size() < jobs) jobs = static_cast<unsigned>(paths.size());

  if (format.form == OutputForm::Tsv) std::fputs(TsvHeader().c_str(), stdout);
  CInputWalker inputs(paths, recursive);
  const RunSummary summary = RunInOrder(
      inputs, jobs,
      [&](const DumpInput& input, CBlockOutput& out) {
        thread_local CByteStream stream;  // its buffer serves file after file
        return DumpFile(input, format, stream, out);
      },
      stdout, stderr);
  if (summary.writeFailed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("quenlark-dump: cannot write to standard output\n", stderr);
    return 1;
  }
  return summary.anyFailed ? 1 : 0;
}
