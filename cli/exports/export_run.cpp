#include "exports/export_run.h"

#include <memory>

#include "coff_format.h"
#include "demangle/demangle.h"
#include "exports/export_line.h"
#include "exports/image_exports.h"
#include "list/find_names.h"
#include "list/listing.h"
#include "modes/mode_run.h"
#include "output/export_fields.h"
#include "output/field_writers.h"
#include "output/messages.h"

namespace {

constexpr char kAddRecursiveForImages[] = "add -r to read the images below it";

// What one image's exports are written with: its DLL name and machine, and
// the demangled name of the export at hand.
struct ImageContext {
  std::string file;  // escaped for the form, once
  std::string dll;
  std::string machine;
  std::string demangled;
};

class CExportsMode final : public CInputMode {
 public:
  CExportsMode(const ModeFormat& format, CFoundNames* found) : m_format(format), m_found(found) {}

  const char* NotDone() const override { return "not read"; }
  std::string Heading() const override {
    if (m_format.form != OutputForm::Tsv) return std::string();
    return TsvHeader(ExportFields(), m_format.demangle);
  }
  JobOutcome OnInput(const DumpInput& input, CByteStream& stream, CBlockOutput& out) override;
  void OnNotEnoughMemory(const DumpInput& input, CBlockOutput& out) override {
    WriteFailure(input, kNotEnoughMemory, out);
  }
  int Status(bool anyFailed) const override {
    if (anyFailed) return 1;
    return m_found && !m_found->AnyFound() ? kNothingFound : 0;
  }
  std::string Closing(bool written) const override {
    std::string lines;
    if (!written || !m_found) return lines;
    for (const std::string& name : m_found->Missing())
      lines += MessageLine("no export named " + name);
    return lines;
  }

 private:
  // Whether --find keeps the export (each name it answers to marked found).
  bool Kept(const ImageExport& entry, const DemangledField& demangled) const;
  void Write(const DumpInput& input, const ImageExport& entry, ImageContext& image,
             CBlockOutput& out) const;
  template <class Writer>
  void WriteAs(const ImageExport& entry, const ImageContext& image, const DemangledField& demangled,
               CBlockOutput& out) const;
  void WriteFailure(const DumpInput& input, const std::string& reason, CBlockOutput& out) const;

  const ModeFormat& m_format;
  CFoundNames* m_found;
};

bool CExportsMode::Kept(const ImageExport& entry, const DemangledField& demangled) const {
  if (!m_found) return true;
  bool kept = false;
  const std::vector<std::string>& names = m_found->Names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool answers = (!entry.name.empty() && entry.name == names[i]) ||
                         (demangled.found && demangled.text == names[i]);
    if (!answers) continue;
    m_found->MarkFound(i);
    kept = true;
  }
  return kept;
}

template <class Writer>
void CExportsMode::WriteAs(const ImageExport& entry, const ImageContext& image,
                           const DemangledField& demangled, CBlockOutput& out) const {
  ExportValues values = ValuesOf(entry, image.dll, image.machine);
  values.demangled = demangled;
  Writer writer(out.Pending(), m_format.demangle);
  WriteExport(writer, image.file, values);
}

void CExportsMode::Write(const DumpInput& input, const ImageExport& entry, ImageContext& image,
                         CBlockOutput& out) const {
  DemangledField demangled;
  if (m_format.demangle) {
    demangled.inForm = true;
    demangled.found = !entry.name.empty() && DemangleName(entry.name, image.demangled);
    demangled.text = image.demangled;
  }
  if (!Kept(entry, demangled)) return;
  switch (m_format.form) {
    case OutputForm::Json:
      WriteAs<CJsonWriter>(entry, image, demangled, out);
      break;
    case OutputForm::Tsv:
      WriteAs<CTsvWriter>(entry, image, demangled, out);
      break;
    case OutputForm::Text: {
      std::string& line = out.Pending();
      if (m_format.prefixed) line.append(input.shown) += ':';
      AppendExportLine(entry, demangled.found ? demangled.text : std::string_view(entry.name),
                       image.dll, line);
      line += '\n';
      break;
    }
  }
  out.PassOnIfFull();
}

void CExportsMode::WriteFailure(const DumpInput& input, const std::string& reason,
                                CBlockOutput& out) const {
  std::string file;
  if (m_format.form == OutputForm::Json) {
    CJsonWriter::EscapePath(file, input.text);
    CJsonWriter writer(out.Pending(), m_format.demangle);
    WriteExportFailure(writer, file, reason, m_format.demangle);
  } else if (m_format.form == OutputForm::Tsv) {
    CTsvWriter::EscapePath(file, input.text);
    CTsvWriter writer(out.Pending(), m_format.demangle);
    WriteExportFailure(writer, file, reason, m_format.demangle);
  }
}

JobOutcome CExportsMode::OnInput(const DumpInput& input, CByteStream& stream, CBlockOutput& out) {
  CImageExports exports;
  const PeLoadResult read = ReadImageExports(input, stream, exports);
  // What was read before a damage is written, in ordinal order, as a
  // listing writes the members before one.
  exports.Sort();
  ImageContext image;
  if (m_format.form == OutputForm::Json) CJsonWriter::EscapePath(image.file, input.text);
  if (m_format.form == OutputForm::Tsv) CTsvWriter::EscapePath(image.file, input.text);
  image.dll = read.image.dllName;
  image.machine = coff::MachineName(read.image.machine);
  for (const ImageExport& entry : exports.Exports()) Write(input, entry, image, out);

  JobOutcome outcome;
  if (read.Ok()) return outcome;
  outcome.failed = true;
  std::string reason = read.error;
  if (read.outcome == ReadResult::CannotOpen && IsFolderWithoutRecursive(input))
    reason += std::string("; ") + kAddRecursiveForImages;
  outcome.messages = MessageLine(input.shown, reason);
  WriteFailure(input, reason, out);
  return outcome;
}

}  // namespace

JobOutcome ExportInput(const DumpInput& input, const ModeFormat& format, CFoundNames* found,
                       CByteStream& stream, CBlockOutput& out) {
  CExportsMode mode(format, found);
  return RunInput(mode, input, stream, out);
}

int ListExports(CInputWalker& inputs, const ModeFormat& format, unsigned threads) {
  std::unique_ptr<CFoundNames> found;
  if (!format.find.empty()) found = std::make_unique<CFoundNames>(format.find);
  CExportsMode mode(format, found.get());
  return RunInputs(mode, inputs, threads);
}
