// The chosen path's ANSI form, given the code page: the bytes each code page
// spells a path with, and the paths it must refuse rather than name another file.
// Runs under Wine, which converts in any code page whatever its own ANSI one.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "code_page.h"

namespace {

constexpr int kMaxPathBytes = 258;

using WideCharToMultiByteFn = int(WINAPI*)(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);
WideCharToMultiByteFn g_wineWideCharToMultiByte = nullptr;

// Windows fails a UTF-8 conversion given any flag but WC_ERR_INVALID_CHARS, a
// default character or a used-default pointer; Wine converts anyway, and would
// hide the fault that makes every path fail on a Windows set to UTF-8.
int WINAPI WideCharToMultiByteByWindowsRules(UINT codePage, DWORD flags, LPCWCH text, int length,
                                             LPSTR bytes, int size, LPCCH defaultChar,
                                             LPBOOL usedDefaultChar) {
  if (codePage == CP_UTF8) {
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    if (defaultChar || usedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  return g_wineWideCharToMultiByte(codePage, flags, text, length, bytes, size, defaultChar,
                                   usedDefaultChar);
}

// While it lives, this program's own calls of WideCharToMultiByte (those of
// PathInCodePage, linked in) go through the rules above: its import address
// table entry is pointed at them.
class CWindowsConversionRules {
 public:
  CWindowsConversionRules() {
    g_wineWideCharToMultiByte = reinterpret_cast<WideCharToMultiByteFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WideCharToMultiByte")));
    m_slot = FindImportSlot(reinterpret_cast<ULONG_PTR>(g_wineWideCharToMultiByte));
    if (m_slot) Write(reinterpret_cast<ULONG_PTR>(&WideCharToMultiByteByWindowsRules));
  }
  ~CWindowsConversionRules() {
    if (m_slot) Write(reinterpret_cast<ULONG_PTR>(g_wineWideCharToMultiByte));
  }
  CWindowsConversionRules(const CWindowsConversionRules&) = delete;
  CWindowsConversionRules& operator=(const CWindowsConversionRules&) = delete;
  bool installed() const { return m_slot != nullptr; }

 private:
  static ULONG_PTR* FindImportSlot(ULONG_PTR address) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!address || !imports.VirtualAddress) return nullptr;
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name; ++dll) {
      for (auto* slot = reinterpret_cast<ULONG_PTR*>(base + dll->FirstThunk); *slot; ++slot) {
        if (*slot == address) return slot;
      }
    }
    return nullptr;
  }
  void Write(ULONG_PTR value) {
    DWORD protection = 0;
    VirtualProtect(m_slot, sizeof *m_slot, PAGE_READWRITE, &protection);
    *m_slot = value;
    VirtualProtect(m_slot, sizeof *m_slot, protection, &protection);
  }

  ULONG_PTR* m_slot = nullptr;
};

struct ConversionRow {
  const char* label;
  UINT codePage;
  std::wstring path;
  std::string bytes;  // empty: refused
};

TEST(PathInCodePage, SpellsWhatTheCodePageHasAndRefusesTheRest) {
  const ConversionRow rows[] = {
      {"1252: ASCII", 1252, L"C:\\libs\\widgets.lib", "C:\\libs\\widgets.lib"},
      {"1252: e-acute, and the euro sign where 1252 differs from Latin-1", 1252,
       L"C:\\caf\u00e9\\\u20ac\u00ff.lib", "C:\\caf\xe9\\\x80\xff.lib"},
      {"1252: the bytes 0x81 0x8d 0x8f 0x90 0x9d, which 1252 leaves unassigned", 1252,
       L"C:\\\u0081\u008d\u008f\u0090\u009d.lib", "C:\\\x81\x8d\x8f\x90\x9d.lib"},
      {"1252: e-macron, whose best fit \"e\" names another file", 1252, L"C:\\caf\u0113.lib", ""},
      {"1252: a character it has no spelling for", 1252, L"C:\\\u65e5.lib", ""},
      {"1252: an unpaired surrogate", 1252, std::wstring(L"C:\\a") + L'\xd800' + L".lib", ""},
      {"1252: empty", 1252, L"", ""},

      {"932: double-byte pairs, one ending in the byte of a backslash", 932,
       L"C:\\\u65e5\u672c\u8868\\\u30bd.lib", "C:\\\x93\xfa\x96\x7b\x95\x5c\\\x83\x5c.lib"},
      {"932: half-width katakana, single bytes", 932, L"C:\\\uff76\uff85.lib", "C:\\\xb6\xc5.lib"},
      {"932: e-acute, whose best fit \"e\" names another file", 932, L"C:\\caf\u00e9.lib", ""},
      {"932: the yen sign, whose best fit is a backslash", 932, L"C:\\yen\u00a5sign.lib", ""},
      {"932: the wave dash, which has no spelling", 932, L"C:\\a\u301cb.lib", ""},
      {"932: an unpaired surrogate", 932, std::wstring(L"C:\\a") + L'\xdc00' + L".lib", ""},

      {"65001: ASCII", CP_UTF8, L"C:\\libs\\widgets.lib", "C:\\libs\\widgets.lib"},
      {"65001: two, three and four bytes a character", CP_UTF8,
       L"C:\\caf\u00e9\\\u65e5\u672c\\\U0001F600.lib",
       "C:\\caf\xc3\xa9\\\xe6\x97\xa5\xe6\x9c\xac\\\xf0\x9f\x98\x80.lib"},
      {"65001: what 1252 and 932 cannot spell", CP_UTF8, L"\u0113\u00a5\u301c",
       "\xc4\x93\xc2\xa5\xe3\x80\x9c"},
      {"65001: an unpaired high surrogate", CP_UTF8, std::wstring(L"C:\\a") + L'\xd800' + L".lib",
       ""},
      {"65001: an unpaired low surrogate", CP_UTF8, std::wstring(L"C:\\a") + L'\xdc00' + L".lib",
       ""},
      {"65001: a surrogate pair in the wrong order", CP_UTF8,
       std::wstring(L"C:\\") + L'\xde00' + L'\xd83d' + L".lib", ""},
      {"65001: empty", CP_UTF8, L"", ""},
  };
  CWindowsConversionRules windowsRules;
  ASSERT_TRUE(windowsRules.installed());
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(PathInCodePage(row.path, row.codePage, kMaxPathBytes), row.bytes);
  }
}

struct LengthRow {
  const char* label;
  UINT codePage;
  int asciiBytes;         // 'a's before the last character
  std::wstring last;      // the last character
  std::string lastBytes;  // its spelling
  bool fits;              // whether the whole is at most 258 bytes
};

// The path is never cut: a spelling one byte too long, also where the last
// character is more than one byte, is refused whole.
TEST(PathInCodePage, TakesAtMost258BytesAndNeverCutsAPath) {
  const LengthRow rows[] = {
      {"1252: 258 single bytes", 1252, 257, L"\u00e9", "\xe9", true},
      {"1252: 259 single bytes", 1252, 258, L"\u00e9", "\xe9", false},
      {"932: a pair in bytes 257 and 258", 932, 256, L"\u65e5", "\x93\xfa", true},
      {"932: a pair in bytes 258 and 259", 932, 257, L"\u65e5", "\x93\xfa", false},
      {"65001: two bytes ending at 258", CP_UTF8, 256, L"\u00e9", "\xc3\xa9", true},
      {"65001: two bytes ending at 259", CP_UTF8, 257, L"\u00e9", "\xc3\xa9", false},
      {"65001: three bytes ending at 258", CP_UTF8, 255, L"\u65e5", "\xe6\x97\xa5", true},
      {"65001: three bytes ending at 259", CP_UTF8, 256, L"\u65e5", "\xe6\x97\xa5", false},
      {"65001: four bytes ending at 258", CP_UTF8, 254, L"\U0001F600", "\xf0\x9f\x98\x80", true},
      {"65001: four bytes ending at 259", CP_UTF8, 255, L"\U0001F600", "\xf0\x9f\x98\x80", false},
  };
  CWindowsConversionRules windowsRules;
  ASSERT_TRUE(windowsRules.installed());
  for (const LengthRow& row : rows) {
    SCOPED_TRACE(row.label);
    const std::wstring path = std::wstring(row.asciiBytes, L'a') + row.last;
    const std::string spelled = std::string(row.asciiBytes, 'a') + row.lastBytes;
    ASSERT_EQ(spelled.size() <= 258u, row.fits) << "the row's own sum is wrong";
    EXPECT_EQ(PathInCodePage(path, row.codePage, kMaxPathBytes), row.fits ? spelled : "");
  }
}

}  // namespace
