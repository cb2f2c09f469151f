// The API set schema as Windows 10 and later, and Wine, ship it: version 6 of
// API_SET_NAMESPACE, the whole of the section ".apiset" of apisetschema.dll.
// Every offset is from the namespace's start (the section's first byte);
// every name is UTF-16LE, its length in bytes, with no terminating zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace apiset {

constexpr std::string_view kSectionName = ".apiset";
constexpr std::uint32_t kVersion = 6;

// API_SET_NAMESPACE.
namespace header {
constexpr std::size_t kSize = 28;
constexpr std::size_t kVersion = 0;
constexpr std::size_t kMapSize = 4;  // Size: the namespace's bytes
constexpr std::size_t kFlags = 8;
constexpr std::size_t kCount = 12;        // entries
constexpr std::size_t kEntryOffset = 16;  // the entry array
constexpr std::size_t kHashOffset = 20;   // the hash array, not needed to resolve a name
constexpr std::size_t kHashFactor = 24;
}  // namespace header

// API_SET_NAMESPACE_ENTRY: one API set. Name is the whole name
// ("api-ms-win-core-file-l1-2-0"); its first HashedLength bytes are what a
// name is compared by (up to its last '-': "api-ms-win-core-file-l1-2").
namespace entry {
constexpr std::size_t kSize = 24;
constexpr std::size_t kFlags = 0;
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kHashedLength = 12;
constexpr std::size_t kValueOffset = 16;  // its value array
constexpr std::size_t kValueCount = 20;
}  // namespace entry

// API_SET_VALUE_ENTRY: one host. Name is the importing module it is for,
// empty for the default host; Value is the host DLL's name.
namespace value {
constexpr std::size_t kSize = 20;
constexpr std::size_t kFlags = 0;
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kValueOffset = 12;
constexpr std::size_t kValueLength = 16;
}  // namespace value

constexpr std::size_t kCodeUnitSize = 2;  // UTF-16

// The names resolved through the schema start with one of these, in any case.
constexpr std::string_view kPrefixes[] = {"api-ms-win-", "ext-ms-win-"};

}  // namespace apiset
