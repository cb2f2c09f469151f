// API set namespaces (version 6) written from named fields, so that a test of
// a damaged schema changes exactly one named thing of an otherwise sound one.
//
//   ApiSetSchemaFields schema;
//   schema.entries = {ApiSetEntry("api-ms-win-core-file-l1-2-0", {ApiSetValue("",
//   "kernelbase.dll")})}; schema.entries[0].valueCount = 0x10000000;  // one field changed, the
//   rest sound std::string bytes = schema.Build();
//
// The bytes, in order: the header (28) | the entries (24 each) | each entry's
// values (20 each) | every name, UTF-16LE, in the order of the entries (its
// name, then each value's module name and host name). A field set here
// replaces the one the layout gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe_image_builder.h"

struct ApiSetValueFields {
  std::string importer;  // ASCII, written as UTF-16
  std::string host;
  std::optional<std::uint32_t> nameOffset, nameLength, valueOffset, valueLength;
};

struct ApiSetEntryFields {
  std::string name;
  std::vector<ApiSetValueFields> values;
  std::optional<std::uint32_t> nameOffset, nameLength;
  std::optional<std::uint32_t> hashedLength;  // unset: up to the name's last '-'
  std::optional<std::uint32_t> valueOffset, valueCount;
};

struct ApiSetSchemaFields {
  std::vector<ApiSetEntryFields> entries;
  std::uint32_t version = 6;
  std::optional<std::uint32_t> size;  // unset: the bytes written
  std::optional<std::uint32_t> count, entryOffset;
  std::string extraNameBytes;  // raw bytes after the names, e.g. an odd UTF-16 unit

  std::string Build() const;
};

// An entry and a value of the usual layout, the rest of their fields unset.
ApiSetEntryFields ApiSetEntry(std::string name, std::vector<ApiSetValueFields> values);
ApiSetValueFields ApiSetValue(std::string importer, std::string host);

// `text` (ASCII) as UTF-16LE.
std::string Utf16(const std::string& text);

// A sound x86-64 image holding `namespaceBytes` as its section ".apiset", at
// RVA 0x2000 and file byte 0x600, after a section .text.
PeImageBuilder ApiSetSchemaImage(const std::string& namespaceBytes);
