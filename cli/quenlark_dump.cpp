// quenlark-dump [OPTIONS] PATH...: prints the lines the dialog would show for
// each library, in member-table order, their bytes unchanged; or the same
// members as JSON Lines or tab-separated rows, or .def files, for scripts.
// This file reads the options into a request and hands the run to its mode.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "against/against_run.h"
#include "def/def_run.h"
#include "diff/diff_run.h"
#include "exports/export_run.h"
#include "exports/image_exports.h"
#include "inputs/input_walker.h"
#include "list/listing.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "quenlark_version.h"
#include "snapshot/snapshot_writer.h"

namespace {

constexpr int kUsageStatus = 2;

// An option as the words name it and as --help describes it; the help's
// lines after the first are its own, wrapped to fit the column.
struct Option {
  const char* names;     // "-r,--recursive"
  const char* argument;  // "N", "DIR", "NAME", or "" for a flag
  const char* needs;     // what a usage error says the argument must be
  const char* help;
};

constexpr Option kRecursive{"-r,--recursive", "", "",
                            "read every file ending in .lib or .a (any case) below each\n"
                            "folder PATH (with --programs also PE images), in byte-wise\n"
                            "order of the paths; symbolic links to folders are not followed"};
constexpr Option kPrograms{"--programs", "", "",
                           "with -r, also read the PE images below each folder: programs\n"
                           "and DLLs, files ending in .exe .dll .sys .ocx .drv .cpl .efi\n"
                           "(any case). Not with --def or --diff"};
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
                      "out as the command makes them: 0 for imports by name.\n"
                      "A PATH that is a PE image (a DLL) gets the .def file of its\n"
                      "export table and the command that builds its import library\n"
                      "(with --exports, -r reads the images below a folder)"};
constexpr Option kExports{"--exports", "", "",
                          "list what PE images (DLLs, programs) export, one line per\n"
                          "export in ordinal order:\n"
                          "  [code|data|forward] [name|ordinal] [hex] name (DLL)\n"
                          "a forward ends in \" -> DLL.NAME\"; with --json or --tsv an\n"
                          "object or row each. -r reads the files ending in .dll, .exe,\n"
                          ".sys, .ocx, .drv or .cpl (any case); --find matches the\n"
                          "export name (and with -C the name demangled)"};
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
                          "found by file name in any case: PATH is a DLL, a folder of\n"
                          "them, or a snapshot of a DLL set (repeatable, searched in\n"
                          "order). A program (a PE image) is checked as the loader\n"
                          "loads it: every DLL it loads, forwards and API sets\n"
                          "followed. One line per\n"
                          "import that is not exported or bound by ordinal to another\n"
                          "function, then one per DLL not given, with the count of\n"
                          "its imports (--each-import: one per import); with --json or\n"
                          "--tsv an object or row each. A count goes to standard\n"
                          "error. Exit status 0 every import found, 12 an import not\n"
                          "exported or bound to another function, 4 only DLLs not\n"
                          "found, 1 a file not read, 2 usage error"};
constexpr Option kEachImport{"--each-import", "", "",
                             "with --against: a line, object or row for each import\n"
                             "whose DLL is not given, in member order, not one per DLL"};
constexpr Option kSnapshot{"--snapshot", "", "",
                           "write a snapshot of DLLs to standard output (JSON Lines):\n"
                           "each PATH a DLL or a folder, whose every file is recorded\n"
                           "(not those below it, as --against takes it): its module\n"
                           "object, its exports, its imports, an apisetschema.dll's API\n"
                           "sets, then an end object. --against takes the file where it\n"
                           "takes a folder and gives the folder's answer"};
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
    &kRecursive,   &kPrograms,     &kJobs,       &kJson,       &kTsv,      &kDef,  &kExports,
    &kDiff,        &kIgnoreHints,  &kAgainst,    &kEachImport, &kSnapshot, &kFind, &kDemangle,
    &kImportsOnly, &kWithFilename, &kNoFilename, &kVersion,    &kHelp,
};

// What the words of a command line break: one row per rule, in the order
// the rules are checked; each usage error is worded from its row.
enum class Rule {
  Once,      // the option names one value: given twice, which one was meant is a guess
  Conflict,  // the two ask for two different things
  Alone,     // either of the two, with nothing else
  OnlyWith,  // the first, only with the second
  TwoPaths,  // the option takes two paths
};
struct UsageRule {
  Rule rule;
  const Option* option;
  const Option* other;
};
constexpr UsageRule kUsageRules[] = {
    {Rule::Once, &kJobs, nullptr},
    {Rule::Once, &kDef, nullptr},
    {Rule::Conflict, &kJson, &kTsv},
    {Rule::Conflict, &kDef, &kJson},
    {Rule::Conflict, &kDef, &kTsv},
    {Rule::Conflict, &kDef, &kDiff},
    {Rule::Conflict, &kFind, &kDef},
    {Rule::Conflict, &kFind, &kDiff},
    {Rule::Conflict, &kDemangle, &kDef},
    {Rule::Conflict, &kAgainst, &kDef},
    {Rule::Conflict, &kAgainst, &kDiff},
    {Rule::Conflict, &kExports, &kDiff},
    {Rule::Conflict, &kExports, &kAgainst},
    {Rule::Conflict, &kExports, &kImportsOnly},
    // A snapshot is JSON of every file whole, of the PATHs as --against takes them.
    {Rule::Conflict, &kSnapshot, &kRecursive},
    {Rule::Conflict, &kSnapshot, &kJson},
    {Rule::Conflict, &kSnapshot, &kTsv},
    {Rule::Conflict, &kSnapshot, &kDef},
    {Rule::Conflict, &kSnapshot, &kDiff},
    {Rule::Conflict, &kSnapshot, &kAgainst},
    {Rule::Conflict, &kSnapshot, &kExports},
    {Rule::Conflict, &kSnapshot, &kFind},
    {Rule::Conflict, &kSnapshot, &kDemangle},
    {Rule::Conflict, &kSnapshot, &kImportsOnly},
    {Rule::Conflict, &kSnapshot, &kWithFilename},
    {Rule::Conflict, &kSnapshot, &kNoFilename},
    {Rule::Conflict, &kWithFilename, &kNoFilename},
    {Rule::Conflict, &kPrograms, &kDef},
    {Rule::Conflict, &kPrograms, &kDiff},
    {Rule::Conflict, &kPrograms, &kExports},
    {Rule::Alone, &kHelp, &kVersion},
    {Rule::OnlyWith, &kIgnoreHints, &kDiff},
    {Rule::OnlyWith, &kEachImport, &kAgainst},
    {Rule::OnlyWith, &kPrograms, &kRecursive},
    {Rule::TwoPaths, &kDiff, nullptr},
};

// The forms of the command line, as --help shows them; a usage error shows
// the form of the mode it was meant for.
constexpr const char kListForm[] = "quenlark-dump [OPTIONS] PATH...";
constexpr const char kDiffForm[] = "quenlark-dump --diff [OPTIONS] OLD NEW";
constexpr const char kSnapshotForm[] = "quenlark-dump --snapshot [-j N] PATH...";
constexpr const char* kForms[] = {
    kListForm,
    "quenlark-dump --def DIR [OPTIONS] PATH...",
    "quenlark-dump --exports [OPTIONS] IMAGE...",
    kDiffForm,
    "quenlark-dump --against PATH [--against PATH]... [OPTIONS] LIB...",
    "quenlark-dump --against PATH [--against PATH]... [OPTIONS] PROGRAM...",
    kSnapshotForm,
    "quenlark-dump --help | --version",
};

const char kAbout[] =
    "\n"
    "Lists what Windows import libraries declare, Microsoft-format .lib files and\n"
    "GNU-format .a files (mingw-w64's, Wine's): one line per import or member,\n"
    "  [type] [name type] [ordinal or hint, hex] imported name (DLL)\n"
    "in member-table order. PATH is a library file, - for standard input, or with\n"
    "-r a folder. A PE image (an EXE or DLL, whatever its name) is read for what\n"
    "it imports, one line per function, DLL by DLL, imports then delay imports:\n"
    "  [import or delay] [name type] [hint or ordinal, hex] name (DLL)\n"
    "With one PATH and no -r the lines are printed as they are;\n"
    "otherwise each starts with its file's path and a colon (-H, --no-filename\n"
    "choose). Standard input is named \"(standard input)\". On a damaged file\n"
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
    "With --diff and --against as told there; --exports as the listing, of exports;\n"
    "--snapshot 0 written, 1 a PATH not found or the output not written.\n";

// The column the options' descriptions start in.
constexpr std::size_t kHelpColumn = 19;

// One option's lines of the help.
std::string OptionHelp(const Option& option) {
  const std::string names = option.names;
  const std::size_t comma = names.find(',');
  std::string left = comma == std::string::npos
                         ? "      " + names
                         : "  " + names.substr(0, comma) + ", " + names.substr(comma + 1);
  if (*option.argument) left += std::string(" ") + option.argument;
  // A name too long for the column gets a line of its own.
  if (left.size() + 2 > kHelpColumn) left += "\n";
  left.resize(left.back() == '\n' ? left.size() + kHelpColumn : kHelpColumn, ' ');
  std::string text = left;
  for (const char* c = option.help; *c; ++c) {
    text += *c;
    if (*c == '\n') text += std::string(kHelpColumn, ' ');
  }
  return text + '\n';
}

std::string HelpText() {
  std::string text;
  for (const char* form : kForms)
    text += (text.empty() ? "usage: " : "       ") + std::string(form) + "\n";
  text += kAbout;
  for (const Option* option : kOptions) text += OptionHelp(*option);
  return text + kExitStatus;
}

int UsageError(const std::string& what, const char* form) {
  std::fputs(MessageLine(what).c_str(), stderr);
  std::fputs(("usage: " + std::string(form) + "\n").c_str(), stderr);
  std::fputs("Try 'quenlark-dump --help' for more information.\n", stderr);
  return kUsageStatus;
}

// An option's long name ("--jobs"), as usage errors name it.
std::string LongName(const Option& option) {
  const std::string names = option.names;
  return names.substr(names.find("--"));
}

// The option a word names: "--jobs" or "-j"; null for none.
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

// What the words gave, option by option, in the order given.
class CGiven {
 public:
  void Add(const Option& option, std::string value) {
    m_values[&option].push_back(std::move(value));
    ++m_count;
  }
  void AddPath(std::string path) {
    m_paths.push_back(std::move(path));
    ++m_count;
  }
  bool Has(const Option& option) const { return m_values.count(&option) > 0; }
  // The values an option was given (for a flag, one empty value each time).
  const std::vector<std::string>& Values(const Option& option) const {
    static const std::vector<std::string> none;
    const auto found = m_values.find(&option);
    return found == m_values.end() ? none : found->second;
  }
  const std::vector<std::string>& Paths() const { return m_paths; }
  // Options and paths, each time given.
  std::size_t Count() const { return m_count; }

 private:
  std::map<const Option*, std::vector<std::string>> m_values;
  std::vector<std::string> m_paths;
  std::size_t m_count = 0;
};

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

bool GivenOnce(const Option& option) {
  return std::any_of(std::begin(kUsageRules), std::end(kUsageRules), [&](const UsageRule& rule) {
    return rule.rule == Rule::Once && rule.option == &option;
  });
}

// Reads the words of a command line into what they give: a PATH, "-" (standard
// input), a long option with its argument after "=" or as the next word, or a
// cluster of one-letter options ("-rj4"): flags, then at most one that takes
// the rest of the word, or the next word, as its argument. Every word after
// "--" is a PATH. It reads on past a problem, so that the mode the words were
// meant for is known; the first problem is the one said.
class CWordReader {
 public:
  explicit CWordReader(const std::vector<std::string>& words) : m_words(words) {}

  // The first problem, or nothing.
  std::string Read(CGiven& given) {
    for (m_next = 0; m_next < m_words.size();) {
      const std::string& word = m_words[m_next++];
      if (word == "--") {
        while (m_next < m_words.size()) given.AddPath(m_words[m_next++]);
      } else if (word.size() < 2 || word[0] != '-') {
        given.AddPath(word);  // a PATH, or "-"
      } else {
        Note(word[1] == '-' ? Long(word, given) : Cluster(word, given));
      }
    }
    return m_problem;
  }

 private:
  void Note(const std::string& problem) {
    if (m_problem.empty()) m_problem = problem;
  }
  // The next word as an argument, unless it is an option; "-" is a PATH.
  const std::string* NextArgument() {
    if (m_next == m_words.size()) return nullptr;
    const std::string& word = m_words[m_next];
    if (word.size() > 1 && word[0] == '-') return nullptr;
    return &m_words[m_next++];
  }
  std::string Long(const std::string& word, CGiven& given) {
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const Option* option = FindOption(name);
    if (!option) return "unknown option " + name;
    if (!*option->argument) {
      if (equals != std::string::npos) return "option " + name + " takes no value";
      return Take(*option, nullptr, given);
    }
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    return Take(*option, equals == std::string::npos ? NextArgument() : &value, given);
  }
  std::string Cluster(const std::string& word, CGiven& given) {
    for (std::size_t k = 1; k < word.size(); ++k) {
      const Option* option = FindOption(std::string{'-', word[k]});
      // "-0" and "-1.5" are no numbers here: the whole word is named.
      const bool number = k == 1 && ((word[k] >= '0' && word[k] <= '9') || word[k] == '.');
      if (!option) return "unknown option " + (number ? word : "-" + std::string(1, word[k]));
      if (*option->argument) {
        const std::string rest = word.substr(k + 1);
        return Take(*option, rest.empty() ? NextArgument() : &rest, given);
      }
      given.Add(*option, std::string());
    }
    return std::string();
  }
  // An option and its argument (null for a flag, or one not given).
  std::string Take(const Option& option, const std::string* value, CGiven& given) {
    if (*option.argument) {
      const std::string problem = ArgumentProblem(option, value);
      if (!problem.empty()) return problem;
    }
    if (GivenOnce(option) && given.Has(option))
      return "option " + LongName(option) + " given twice";
    given.Add(option, value ? *value : std::string());
    return std::string();
  }

  const std::vector<std::string>& m_words;
  std::size_t m_next = 0;
  std::string m_problem;
};

// The usage error of a rule of `kind` that the options break, or nothing.
std::string BrokenRule(Rule kind, const CGiven& given) {
  for (const UsageRule& rule : kUsageRules) {
    if (rule.rule != kind) continue;
    const std::string first = LongName(*rule.option);
    const bool has = given.Has(*rule.option);
    switch (kind) {
      case Rule::Once:  // said as the words are read
        break;
      case Rule::Conflict:
        if (has && given.Has(*rule.other))
          return first + " does not go with " + LongName(*rule.other);
        break;
      case Rule::Alone:
        if ((has || given.Has(*rule.other)) && given.Count() != 1)
          return first + " and " + LongName(*rule.other) + " take nothing else";
        break;
      case Rule::OnlyWith:
        if (has && !given.Has(*rule.other))
          return first + " goes only with " + LongName(*rule.other);
        break;
      case Rule::TwoPaths:
        if (has && given.Paths().size() != 2) return first + " takes two paths: OLD NEW";
        break;
    }
  }
  return std::string();
}

// The usage errors of words that all read: the options' rules, then what the
// paths must be.
std::string UsageProblem(const CGiven& given) {
  for (Rule kind : {Rule::Conflict, Rule::Alone}) {
    const std::string problem = BrokenRule(kind, given);
    if (!problem.empty()) return problem;
  }
  if (given.Has(kHelp) || given.Has(kVersion)) return std::string();
  const std::vector<std::string>& paths = given.Paths();
  if (paths.empty()) return "no PATH given";
  // A pipe gives its bytes once.
  if (std::count(paths.begin(), paths.end(), "-") > 1 && !native::StandardInputIsFile())
    return "- (standard input) named twice, but it is no file that can be read again";
  for (Rule kind : {Rule::OnlyWith, Rule::TwoPaths}) {
    const std::string problem = BrokenRule(kind, given);
    if (!problem.empty()) return problem;
  }
  if (!given.Has(kDiff)) return std::string();
  return DiffUsageProblem(paths[0], paths[1], given.Has(kRecursive));
}

enum class Mode { Help, Version, List, Def, Diff, Against, Exports, Snapshot };

// What the command line asks for: a mode and its options.
struct Request {
  Mode mode = Mode::List;
  ModeFormat format;  // what every mode is told alike
  std::vector<std::string> paths;
  bool recursive = false;
  bool programs = false;          // --programs: with -r, PE images below the folders too
  unsigned jobs = 1;              // -j: the threads the run may take in all
  unsigned threads = 1;           // one file's each: no more than the files, where they are known
  bool images = false;            // --exports: -r reads images
  std::string defFolder;          // --def DIR
  std::vector<std::string> dlls;  // --against's PATHs, in the order given
  bool ignoreHints = false;       // --diff --ignore-hints
  bool eachImport = false;        // --against --each-import
};

Mode ModeOf(const CGiven& given) {
  if (given.Has(kHelp)) return Mode::Help;
  if (given.Has(kVersion)) return Mode::Version;
  if (given.Has(kSnapshot)) return Mode::Snapshot;
  if (given.Has(kDiff)) return Mode::Diff;
  if (given.Has(kAgainst)) return Mode::Against;
  if (given.Has(kDef)) return Mode::Def;
  return given.Has(kExports) ? Mode::Exports : Mode::List;
}

// The form a usage error shows: --snapshot's where it is given (it takes no
// option but -j), --diff's where it is what the words meant (no other mode
// given with it), else the listing's.
const char* UsageForm(const CGiven& given) {
  if (given.Has(kSnapshot)) return kSnapshotForm;
  const bool otherMode = given.Has(kDef) || given.Has(kAgainst) || given.Has(kExports);
  return ModeOf(given) == Mode::Diff && !otherMode ? kDiffForm : kListForm;
}

ModeFormat FormatOf(const CGiven& given, Mode mode) {
  ModeFormat format;
  format.form = given.Has(kJson)  ? OutputForm::Json
                : given.Has(kTsv) ? OutputForm::Tsv
                                  : OutputForm::Text;
  // Lines name their files where several are read; a --diff of two files
  // names the one pair by NEW's path only with -H.
  const bool several = given.Has(kRecursive) || (mode != Mode::Diff && given.Paths().size() > 1);
  format.prefixed = given.Has(kWithFilename) || (!given.Has(kNoFilename) && several);
  format.importsOnly = given.Has(kImportsOnly);
  format.demangle = given.Has(kDemangle);
  format.find = given.Values(kFind);
  return format;
}

Request RequestOf(const CGiven& given) {
  Request request;
  request.mode = ModeOf(given);
  request.format = FormatOf(given, request.mode);
  request.paths = given.Paths();
  request.recursive = given.Has(kRecursive);
  request.programs = given.Has(kPrograms);
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned jobs =
      given.Has(kJobs) ? static_cast<unsigned>(std::stoi(given.Values(kJobs)[0])) : cores;
  request.jobs = std::max(jobs, 1u);
  // No more threads than files where the files are known (a --diff is one pair).
  const std::size_t files = request.mode == Mode::Diff ? 1 : request.paths.size();
  request.threads = request.jobs;
  if (!request.recursive && files < request.threads) request.threads = static_cast<unsigned>(files);
  if (given.Has(kDef)) request.defFolder = given.Values(kDef)[0];
  request.images = given.Has(kExports);
  request.dlls = given.Values(kAgainst);
  request.ignoreHints = given.Has(kIgnoreHints);
  request.eachImport = given.Has(kEachImport);
  return request;
}

int Announce(const Request& request) {
  if (request.mode == Mode::Help) std::fputs(HelpText().c_str(), stdout);
  if (request.mode == Mode::Version) std::printf("quenlark-dump %s\n", QUENLARK_VERSION_TEXT);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Compare(const Request& request) {
  DiffOptions options;
  static_cast<ModeFormat&>(options.format) = request.format;
  options.format.ignoreHints = request.ignoreHints;
  options.recursive = request.recursive;
  options.threads = request.threads;
  return DiffInputs(request.paths[0], request.paths[1], options);
}

// The endings -r reads files by: libraries, with --programs PE images too.
const FileEndings& EndingsOf(const Request& request) {
  return request.programs ? LibraryAndProgramEndings() : LibraryEndings();
}

int Check(const Request& request) {
  CInputWalker inputs(request.paths, request.recursive, EndingsOf(request));
  AgainstFormat format;
  static_cast<ModeFormat&>(format) = request.format;
  format.eachImport = request.eachImport;
  return CheckInputs(inputs, request.dlls, format, request.threads);
}

int List(const Request& request) {
  CInputWalker inputs(request.paths, request.recursive, EndingsOf(request));
  ListFormat format;
  static_cast<ModeFormat&>(format) = request.format;
  format.dialogMessages =
      format.form == OutputForm::Text && request.paths.size() == 1 && !request.recursive;
  // --demangle spreads each file's names over the threads its files leave
  // idle, an even share for each file, so that the run keeps to -j threads.
  // With -r the files are not known beforehand and may fill every thread:
  // each is demangled on its own job's thread.
  if (format.demangle && !request.recursive)
    format.demangleHelpers = (request.jobs - request.threads) / request.threads;
  return ListInputs(inputs, format, request.threads);
}

int Run(const Request& request) {
  switch (request.mode) {
    case Mode::Help:
    case Mode::Version:
      return Announce(request);
    case Mode::Diff:
      return Compare(request);
    case Mode::Against:
      return Check(request);
    case Mode::Snapshot:
      // The files are known once the folders are listed: -j threads at most.
      return WriteSnapshot(request.paths, request.jobs);
    case Mode::Exports: {
      CInputWalker inputs(request.paths, request.recursive, ImageEndings());
      return ListExports(inputs, request.format, request.threads);
    }
    case Mode::Def: {
      CInputWalker inputs(request.paths, request.recursive,
                          request.images ? ImageEndings() : LibraryEndings());
      return WriteDefFiles(inputs, request.defFolder, request.format.importsOnly);
    }
    case Mode::List:
      break;
  }
  return List(request);
}

}  // namespace

int main(int argc, char** argv) {
  native::PrepareStandardStreams();
  native::PrepareMemory();
  CGiven given;
  std::string problem = CWordReader(native::Arguments(argc, argv)).Read(given);
  if (problem.empty()) problem = UsageProblem(given);
  if (!problem.empty()) return UsageError(problem, UsageForm(given));
  return Run(RequestOf(given));
}
