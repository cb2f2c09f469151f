#include "against/against_run.h"

#include <map>
#include <utility>
#include <vector>

#include "against/against_output.h"
#include "against/dll_set.h"
#include "against/program_check.h"
#include "byte_stream.h"
#include "inputs/read_input.h"
#include "inputs/stream_pool.h"
#include "modes/mode_run.h"
#include "output/messages.h"
#include "shared/packed_record.h"

namespace {

// Looks each import of one library up in its DLL and writes its problems.
class CCheckSink : public ImportRecordSink {
 public:
  // `eachImport`: a DLL not given is said for each import, not once.
  CCheckSink(CDllSet& dlls, CProblemWriter& writer, CAgainstTally& tally, bool eachImport = false)
      : m_dlls(dlls), m_writer(writer), m_tally(tally), m_eachImport(eachImport) {}

  void OnImportRecord(const ImportRecord& record) override {
    if (record.kind != MemberKind::Import) return;
    // An import with a field left empty or cut short would be looked up by
    // a guess: it is named on standard error instead.
    if (!record.problem.empty()) {
      m_unread.push_back(ProblemWords(record));
      return;
    }
    const DllChoice& choice = Choose(record);
    ImportProblem problem;
    if (choice.file) {
      ++m_tally.checked;
      problem.dll = choice.file;
      problem.check = CheckImport(record, choice.file->Exports());
      if (problem.check.verdict == ImportVerdict::Found) return;
      problem.kind = problem.check.verdict == ImportVerdict::OtherFunction
                         ? ProblemKind::OtherFunction
                         : ProblemKind::NotExported;
      ++m_tally.notExported;
    } else if (choice.unreadable) {
      ++m_unchecked[choice.unreadable];
      return;
    } else {
      problem.kind = choice.otherMachine ? ProblemKind::OtherMachine : ProblemKind::NoDll;
      problem.dll = choice.otherMachine;
      m_tally.DllNotFound(CDllSet::Key(record.dll));
      if (!m_eachImport) {
        CountMissing(choice, record, problem);
        return;
      }
    }
    m_writer.Write(record, problem);
  }

  // Says each DLL not given once, with the count of its imports, in the order
  // their names were first met: after the library's other problems.
  void WriteMissing() {
    for (const MissingDll& missing : m_missing) {
      const ImportRecord first = Unpack(missing.first, missing.names.data(), missing.dll);
      m_writer.WriteCount(first, missing.problem, missing.imports);
    }
    m_missing.clear();
  }

  // The DLLs that could not be read, and how many imports each left unchecked.
  const std::map<const CDllFile*, std::uint64_t>& Unchecked() const { return m_unchecked; }
  // The imports not checked for what their record lacks, one line each:
  // "member 5 at byte 1234 (x.o): no DLL: REASON".
  const std::vector<std::string>& Unread() const { return m_unread; }

 private:
  // A library names few DLLs: each is looked for once.
  const DllChoice& Choose(const ImportRecord& record) {
    if (m_last && record.machine == m_lastMachine && record.dll == m_lastDll) return *m_last;
    auto key = std::make_pair(CDllSet::Key(record.dll), record.machine);
    auto found = m_chosen.find(key);
    if (found == m_chosen.end())
      found = m_chosen.emplace(std::move(key), m_dlls.Find(record.dll, record.machine)).first;
    m_last = &found->second;
    m_lastDll.assign(record.dll.data(), record.dll.size());
    m_lastMachine = record.machine;
    return *m_last;
  }

  // A DLL not given, for the imports of one name and machine: the first of
  // them kept (its names copied), and how many they are.
  struct MissingDll {
    PackedRecord first;
    std::string names;
    std::string dll;
    ImportProblem problem;
    std::uint64_t imports = 0;
  };

  void CountMissing(const DllChoice& choice, const ImportRecord& record,
                    const ImportProblem& problem) {
    auto [at, met] = m_missingAt.emplace(&choice, m_missing.size());
    if (met) {
      MissingDll& missing = m_missing.emplace_back();
      missing.first = Pack(record);
      ForEachName(record, [&](std::string_view name) { missing.names.append(name); });
      missing.dll.assign(record.dll.data(), record.dll.size());
      missing.problem = problem;
    }
    ++m_missing[at->second].imports;
  }

  CDllSet& m_dlls;
  CProblemWriter& m_writer;
  CAgainstTally& m_tally;
  bool m_eachImport;
  std::vector<MissingDll> m_missing;
  std::map<const DllChoice*, std::size_t> m_missingAt;  // by the choice of its name and machine
  std::map<std::pair<std::string, std::uint16_t>, DllChoice> m_chosen;
  const DllChoice* m_last = nullptr;
  std::string m_lastDll;
  std::uint16_t m_lastMachine = 0;
  std::map<const CDllFile*, std::uint64_t> m_unchecked;
  std::vector<std::string> m_unread;
};

std::string FailureMessage(const DumpInput& input, const InputResult& read) {
  return MessageLine(input.shown, FailureWords(input, read));
}

// What one library's check says on standard error.
JobOutcome Checked(const DumpInput& input, const CCheckSink& sink, const InputResult& read,
                   const CInputMode& mode) {
  JobOutcome outcome;
  for (const std::string& problem : sink.Unread())
    outcome.messages += NotDoneLine(mode, input, problem);
  for (const auto& [dll, count] : sink.Unchecked()) {
    outcome.messages +=
        MessageLine(input.shown, std::to_string(count) + (count == 1 ? " import" : " imports") +
                                     " not checked: " + dll->Shown() + ": " + dll->Failure());
  }
  if (!read.Ok()) outcome.messages += FailureMessage(input, read);
  outcome.failed = !read.Ok() || !sink.Unread().empty() || !sink.Unchecked().empty();
  return outcome;
}

// --against as a mode of the skeleton.
class CAgainstMode final : public CInputMode {
 public:
  CAgainstMode(CDllSet& dlls, const AgainstFormat& format, CAgainstTally& tally,
               bool programTable = false)
      : m_dlls(dlls),
        m_format(format),
        m_tally(tally),
        m_programs(dlls, format, tally),
        m_programTable(programTable) {}

  const char* NotDone() const override { return "not checked"; }
  std::string Heading() const override {
    if (m_format.form != OutputForm::Tsv) return std::string();
    return m_programTable ? LoadTsvHeader(m_format.demangle)
                          : AgainstTsvHeader(m_format.demangle, m_format.eachImport);
  }
  JobOutcome OnInput(const DumpInput& input, CByteStream& stream, CBlockOutput& out) override {
    CProgramProbe probe(input);
    if (m_format.form == OutputForm::Tsv && probe.IsProgram() != m_programTable)
      return OtherTable(input, probe.IsProgram());
    if (probe.IsProgram()) return m_programs.Check(input, probe, out);
    CProblemWriter writer(m_format.form, m_format.prefixed ? input.shown + ":" : std::string(),
                          input.text, out, m_format.demangle, m_format.eachImport);
    CCheckSink sink(m_dlls, writer, m_tally, m_format.eachImport);
    const InputResult read = WithFind(m_format, nullptr, sink, [&](ImportRecordSink& checked) {
      return ReadInput(input, stream, checked, FindReading(m_format));
    });
    sink.WriteMissing();
    return Checked(input, sink, read, *this);
  }
  int Status(bool anyFailed) const override {
    if (!m_dlls.Failures().empty() || anyFailed) return kAgainstNotRead;
    return m_tally.notExported > 0  ? kAgainstNotExported
           : m_tally.DllsNotFound() ? kAgainstDllsMissing
                                    : kAgainstAllFound;
  }
  std::string Closing(bool) const override { return m_tally.Summary() + "\n"; }

 private:
  CDllSet& m_dlls;
  const AgainstFormat& m_format;
  CAgainstTally& m_tally;
  CProgramCheck m_programs;
  bool m_programTable;  // TSV: the table of programs' problems
};

}  // namespace

void CAgainstTally::DllNotFound(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dllsNotFound.insert(key);
}

std::size_t CAgainstTally::DllsNotFound() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dllsNotFound.size();
}

std::string CAgainstTally::Summary() const {
  return std::to_string(checked.load()) + " imports checked, " +
         std::to_string(notExported.load()) + " not exported, " + std::to_string(DllsNotFound()) +
         " DLLs not found";
}

JobOutcome CheckInput(const DumpInput& input, CDllSet& dlls, const AgainstFormat& format,
                      CBlockOutput& out, CAgainstTally& tally) {
  CAgainstMode mode(dlls, format, tally);
  CPooledStream stream;  // its buffer serves library after library
  return RunInput(mode, input, *stream, out);
}

int CheckInputs(CInputWalker& inputs, const std::vector<std::string>& dllPaths,
                const AgainstFormat& format, unsigned threads) {
  bool programTable = false;
  if (format.form == OutputForm::Tsv) {
    const TsvTable table = TsvTableOf(inputs);
    if (table == TsvTable::Mixed) return MixedTsvTables();
    programTable = table == TsvTable::Programs;
  }
  CDllSet dlls(dllPaths);
  WriteMessages(dlls.Failures());
  CAgainstTally tally;
  CAgainstMode mode(dlls, format, tally, programTable);
  return RunInputs(mode, inputs, threads);
}
