// The API set schema reader on Wine's real apisetschema.dll files, against
// an independent reading of the same files (api_set_model.py, run first in a
// fixture): the number of sets, and how every set's name resolves, with
// another last version number, in upper case, and for every module that a
// set names a host for.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "api_set_schema.h"
#include "byte_stream.h"

namespace {

const std::string kSchemas = QUENLARK_LOAD_SCHEMAS_DIR;

std::string Resolved(const CApiSetSchema& schema, const std::string& name,
                     const std::string& importer) {
  const ApiSetResolution resolution = schema.Resolve(name, importer);
  if (resolution.kind == ApiSetResolution::Unknown) return "(unknown)";
  if (resolution.kind == ApiSetResolution::NoHost) return "(no host)";
  return std::string(resolution.host);
}

void CheckAgainstModel(const std::string& label) {
  SCOPED_TRACE(label);
  CByteStream stream;
  ASSERT_TRUE(stream.Open((kSchemas + "/" + label + "/apisetschema.dll").c_str()));
  CApiSetSchema schema;
  const ApiSetLoadResult result = CApiSetSchema::Load(stream, schema);
  ASSERT_TRUE(result.Ok()) << result.error;
  std::ifstream expected(kSchemas + "/" + label + "/expected.tsv");
  ASSERT_TRUE(expected) << "the model's file";
  std::string line;
  std::size_t queries = 0;
  while (std::getline(expected, line)) {
    const std::size_t tab = line.find('\t');
    const std::size_t second = line.find('\t', tab + 1);
    ASSERT_NE(tab, std::string::npos) << line;
    if (line.compare(0, tab, "#sets") == 0) {
      EXPECT_EQ(std::to_string(schema.Sets().size()), line.substr(tab + 1));
      continue;
    }
    ASSERT_NE(second, std::string::npos) << line;
    const std::string name = line.substr(0, tab);
    const std::string importer = line.substr(tab + 1, second - tab - 1);
    EXPECT_EQ(Resolved(schema, name, importer), line.substr(second + 1))
        << name << " for " << importer;
    ++queries;
  }
  // Wine's schema knows some hundreds of sets, three queries each.
  EXPECT_GT(queries, 1000u);
}

TEST(ApiSetWine, X86_64AgreesWithTheModel) {
  CheckAgainstModel("x86-64");
}

TEST(ApiSetWine, I386AgreesWithTheModel) {
  CheckAgainstModel("i386");
}

}  // namespace
