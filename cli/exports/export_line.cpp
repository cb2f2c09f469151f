#include "exports/export_line.h"

#include <charconv>

namespace {

std::string_view TypeTag(ExportType type) {
  switch (type) {
    case ExportType::Code:
      return "[code] ";
    case ExportType::Data:
      return "[data] ";
    case ExportType::Forwarded:
      return "[forward] ";
    case ExportType::Unplaced:
      break;
  }
  return "[none] ";
}

}  // namespace

void AppendExportLine(const ImageExport& entry, std::string_view name, std::string_view dll,
                      std::string& out) {
  out += TypeTag(entry.type);
  out += entry.name.empty() ? "[ordinal] " : "[name] ";
  char hex[12];
  char* end = std::to_chars(hex, hex + sizeof hex, entry.ordinal, 16).ptr;
  out += '[';
  out.append(hex, static_cast<std::size_t>(end - hex));
  out += "] ";
  out.append(name).append(" (").append(dll) += ')';
  if (entry.type == ExportType::Forwarded) out.append(" -> ").append(entry.forwarder);
}
