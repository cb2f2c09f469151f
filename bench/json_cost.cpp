// bench_json_cost TREE [PASSES]: what JSON Lines cost next to the reading, for
// the choice between nlohmann-json and quenlark-dump's own small writer.
//
// Each pass reads every library below TREE (as quenlark-dump -r does) in one of
// three ways, all on one thread with the output kept in memory and dropped:
//   reading      the walk and a record per member, nothing written
//   own writer   quenlark-dump's --json output (the same code)
//   nlohmann     an nlohmann::ordered_json object per member, then dump()
// and prints the median time of each, and the bytes both writers made.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "import_lib_reader.h"
#include "import_line.h"
#include "inputs/input_walker.h"
#include "list/listing.h"
#include "output/record_fields.h"

namespace {

class CDroppedOutput : public CBlockOutput {
 public:
  std::size_t bytes = 0;

 protected:
  void OnBlock(std::string& block) override { bytes += block.size(); }
};

class CNothing : public ImportRecordSink {
 public:
  void OnImportRecord(const ImportRecord&) override {}
};

// Names are bytes: each one the code point of its value, as UTF-8.
std::string Latin1(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      text += byte;
    } else {
      text += static_cast<char>(0xc0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return text;
}

class CNlohmann : public ImportRecordSink {
 public:
  CNlohmann(const std::string& file, CDroppedOutput& out) : m_file(Latin1(file)), m_out(out) {}

  void OnImportRecord(const ImportRecord& record) override {
    FormatImportLine(record, m_line);
    nlohmann::ordered_json object;
    object["file"] = m_file;
    object["member"] = record.index;
    object["offset"] = record.offset;
    object["kind"] = KindWord(record.kind);
    object["format"] = FormatWord(record.format);
    object["machine"] = coff::MachineName(record.machine);
    if (record.kind == MemberKind::Import) {
      object["type"] = TypeWord(record.type);
      object["name_type"] = NameTypeWord(record.nameType);
      object[record.nameType == coff::kNameOrdinal ? "ordinal" : "hint"] = record.ordinalOrHint;
      object["symbol"] = Latin1(record.symbol);
      std::string_view importName;
      if (ImportNameOf(record, importName))
        object["import_name"] = Latin1(importName);
      else
        object["import_name"] = nullptr;
      object["dll"] = Latin1(record.dll);
    } else {
      for (const char* field : {"type", "name_type", "hint", "symbol", "import_name", "dll"})
        object[field] = nullptr;
    }
    object["line"] = Latin1(m_line);
    if (!record.problem.empty()) object["reason"] = Latin1(record.problem);
    std::string& pending = m_out.Pending();
    pending += object.dump();
    pending += '\n';
    m_out.PassOnIfFull();
  }

 private:
  std::string m_file;
  CDroppedOutput& m_out;
  std::string m_line;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench_json_cost TREE [PASSES]\n", stderr);
    return 2;
  }
  const int passes = argc > 2 ? std::atoi(argv[2]) : 15;
  std::vector<DumpInput> inputs;
  CInputWalker walker({argv[1]}, true);
  for (DumpInput input; walker.Next(input);) inputs.push_back(input);
  ListFormat json;
  json.form = OutputForm::Json;
  json.prefixed = true;

  std::size_t ownBytes = 0, nlohmannBytes = 0;
  const std::function<void()> modes[] = {
      [&] {
        CByteStream stream;
        for (const DumpInput& input : inputs) {
          CNothing nothing;
          if (stream.Open(input.path.c_str())) CImportLibReader::Load(stream, nothing);
        }
      },
      [&] {
        CDroppedOutput out;
        CByteStream stream;
        for (const DumpInput& input : inputs) ListInput(input, json, stream, out);
        out.PassOn();
        ownBytes = out.bytes;
      },
      [&] {
        CDroppedOutput out;
        CByteStream stream;
        for (const DumpInput& input : inputs) {
          CNlohmann sink(input.shown, out);
          if (stream.Open(input.path.c_str())) CImportLibReader::Load(stream, sink);
        }
        out.PassOn();
        nlohmannBytes = out.bytes;
      },
  };
  const char* names[] = {"reading", "own writer", "nlohmann"};
  std::vector<double> times[3];
  for (int pass = 0; pass < passes + 1; ++pass) {
    for (int mode = 0; mode < 3; ++mode) {  // the modes in turn, so they meet the same load
      const auto start = std::chrono::steady_clock::now();
      modes[mode]();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (pass > 0) times[mode].push_back(ms);  // the first pass warms the page cache
    }
  }
  const double reading = Median(times[0]);
  std::printf("| %zu libraries, median of %d passes | ms | JSON writing ms | writing / reading |\n",
              inputs.size(), passes);
  std::printf("|---|---:|---:|---:|\n");
  for (int mode = 0; mode < 3; ++mode) {
    const double ms = Median(times[mode]);
    if (mode == 0)
      std::printf("| %s | %.1f | | |\n", names[mode], ms);
    else
      std::printf("| %s | %.1f | %.1f | %.2f |\n", names[mode], ms, ms - reading,
                  (ms - reading) / reading);
  }
  std::printf("\nBytes written: own writer %zu, nlohmann %zu (%s).\n", ownBytes, nlohmannBytes,
              ownBytes == nlohmannBytes ? "the same" : "DIFFERENT");
  return ownBytes == nlohmannBytes ? 0 : 1;
}
