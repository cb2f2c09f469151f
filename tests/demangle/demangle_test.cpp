// Names of both manglings demangled as llvm-undname-19 (Microsoft's) and
// llvm-cxxfilt-19 (Itanium) print them: the expected texts are theirs.
#include "demangle/demangle.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
  const char* label;
  const char* name;
  const char* text;  // null: not demangled
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.name);
    // Starts as something no row expects, so a refusal passes only if DemangleName empties the
    // text itself.
    std::string text = "stale";
    const bool demangled = DemangleName(c.name, text);
    if (c.text) {
      EXPECT_TRUE(demangled);
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_FALSE(demangled);
      EXPECT_EQ(text, "");
    }
  }
}

// The last three rows are no whole names; the first of them is the top row without its closing @Z.
// The 32-bit and the __ptr64 pointer rows expect the same text, so a text does not lead back to
// one name.
TEST(Demangle, MicrosoftNamesAsLlvmUndnamePrintsThem) {
  ExpectCases({
      {"method, x64", "?Draw@Widget@@QEAAXH@Z", "public: void __cdecl Widget::Draw(int)"},
      {"method, i386 thiscall", "?Draw@Widget@@QAEXH@Z",
       "public: void __thiscall Widget::Draw(int)"},
      {"constructor", "??0Widget@@QEAA@XZ", "public: __cdecl Widget::Widget(void)"},
      {"copy constructor", "??0Widget@@QAE@ABV0@@Z",
       "public: __thiscall Widget::Widget(class Widget const &)"},
      {"virtual destructor", "??1Widget@@UEAA@XZ", "public: virtual __cdecl Widget::~Widget(void)"},
      {"operator=", "??4Widget@@QEAAAEAV0@AEBV0@@Z",
       "public: class Widget & __cdecl Widget::operator=(class Widget const &)"},
      {"operator+ const", "??HWidget@@QEBA?AV0@AEBV0@@Z",
       "public: class Widget __cdecl Widget::operator+(class Widget const &) const"},
      {"operator==", "??8Widget@@QEBA_NAEBV0@@Z",
       "public: bool __cdecl Widget::operator==(class Widget const &) const"},
      {"conversion operator", "??BWidget@@QEBA_NXZ",
       "public: bool __cdecl Widget::operator bool(void) const"},
      {"operator new", "??2@YAPEAX_K@Z", "void * __cdecl operator new(unsigned __int64)"},
      {"operator delete", "??3@YAXPEAX@Z", "void __cdecl operator delete(void *)"},
      {"__ptr64 pointer (LLVM leaves the word out)", "?f@@YAXPEAX@Z", "void __cdecl f(void *)"},
      {"32-bit pointer", "?f@@YAXPAX@Z", "void __cdecl f(void *)"},
      {"__stdcall", "?f@@YGXH@Z", "void __stdcall f(int)"},
      {"__fastcall", "?f@@YIXH@Z", "void __fastcall f(int)"},
      {"__vectorcall", "?f@@YQXH@Z", "void __vectorcall f(int)"},
      {"struct parameter", "?g@@YAHPEAUPoint@@@Z", "int __cdecl g(struct Point *)"},
      {"function pointer parameter", "?callback@@YAXP6AHH@Z@Z",
       "void __cdecl callback(int (__cdecl *)(int))"},
      {"static method", "?Create@Factory@@SAPEAVWidget@@XZ",
       "public: static class Widget * __cdecl Factory::Create(void)"},
      {"class template member", "?push_back@?$vector@HV?$allocator@H@std@@@std@@QEAAXAEBH@Z",
       "public: void __cdecl std::vector<int, class std::allocator<int>>::push_back(int const &)"},
      {"function template", "??$max@H@std@@YAAEBHAEBH0@Z",
       "int const & __cdecl std::max<int>(int const &, int const &)"},
      {"template back-references",
       "?Get@Widget@@QEBAAEBV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@XZ",
       "public: class std::basic_string<char, struct std::char_traits<char>, class "
       "std::allocator<char>> const & __cdecl Widget::Get(void) const"},
      {"static data member", "?count@Widget@@2HA", "public: static int Widget::count"},
      {"global data", "?name@@3PEBDEB", "char const *name"},
      {"vftable", "??_7Widget@@6B@", "const Widget::`vftable'"},
      {"RTTI type descriptor", "??_R0?AVWidget@@@8", "class Widget `RTTI Type Descriptor'"},
      {"string literal", "??_C@_05CJBACGMB@hello?$AA@", "\"hello\""},
      {"cut short", "?Draw@Widget@@QEAAXH", nullptr},
      {"no name", "?x", nullptr},
      {"only the mark", "?", nullptr},
  });
}

// The function template shows a return type because this mangling encodes one for template
// functions and not for ordinary ones. The constructor and destructor variants (C1, C2, D0) print
// as the plain constructor or destructor.
TEST(Demangle, ItaniumNamesAsLlvmCxxfiltPrintsThem) {
  ExpectCases({
      {"method", "_ZN6Widget4DrawEi", "Widget::Draw(int)"},
      {"i386's C prefix", "__ZN6Widget4DrawEi", "Widget::Draw(int)"},
      {"constructor", "_ZN6WidgetC1Ev", "Widget::Widget()"},
      {"copy constructor", "_ZN6WidgetC2ERKS_", "Widget::Widget(Widget const&)"},
      {"deleting destructor", "_ZN6WidgetD0Ev", "Widget::~Widget()"},
      {"operator=", "_ZN6WidgetaSERKS_", "Widget::operator=(Widget const&)"},
      {"operator+ const", "_ZNK6WidgetplERKS_", "Widget::operator+(Widget const&) const"},
      {"conversion operator", "_ZNK6WidgetcvbEv", "Widget::operator bool() const"},
      {"operator new", "_Znwm", "operator new(unsigned long)"},
      {"operator delete", "_ZdlPv", "operator delete(void*)"},
      {"vtable", "_ZTV6Widget", "vtable for Widget"},
      {"typeinfo", "_ZTI6Widget", "typeinfo for Widget"},
      {"typeinfo name", "_ZTS6Widget", "typeinfo name for Widget"},
      {"static data member", "_ZN6Widget5countE", "Widget::count"},
      {"class template member", "_ZNSt6vectorIiSaIiEE9push_backERKi",
       "std::vector<int, std::allocator<int>>::push_back(int const&)"},
      {"function template", "_ZSt3maxIiERKT_S2_S2_",
       "int const& std::max<int>(int const&, int const&)"},
      {"function pointer parameter", "_Z8callbackPFiiE", "callback(int (*)(int))"},
      {"abbreviations", "_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv",
       "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char>>::size() "
       "const"},
      {"clone suffix", "_ZN6Widget4DrawEi.cold", "Widget::Draw(int) (.cold)"},
      {"local static", "_ZZN6Widget4DrawEiE5cache", "Widget::Draw(int)::cache"},
      {"no parameters", "_Z1fv", "f()"},
      {"not a mangling", "_Zx", nullptr},
      {"cut short", "_ZN6Widget", nullptr},
  });
}

// A prefix leaves no trace in the text. Taking __imp_ off __imp__ZN6Widget4DrawEi leaves one
// underscore before the Z; off __imp___ZN6Widget4DrawEi it leaves two, the first being i386's. A
// second __imp_ is not taken off, so the doubled one is refused.
TEST(Demangle, PrefixesOutsideTheMangling) {
  ExpectCases({
      {"__imp_", "__imp_?Draw@Widget@@QEAAXH@Z", "public: void __cdecl Widget::Draw(int)"},
      {"__imp_aux_", "__imp_aux_?Draw@Widget@@QEAAXH@Z", "public: void __cdecl Widget::Draw(int)"},
      {"__imp_ of an Itanium name", "__imp__ZN6Widget4DrawEi", "Widget::Draw(int)"},
      {"__imp_ and i386's prefix", "__imp___ZN6Widget4DrawEi", "Widget::Draw(int)"},
      {"ARM64EC's # before a C++ name", "#?Draw@Widget@@QEAAXH@Z",
       "public: void __cdecl Widget::Draw(int)"},
      {"$$h after the qualified name", "?f@@$$hYAHPEAX@Z", "int __cdecl f(void *)"},
      {"$$h after a method's", "?Draw@Widget@@$$hQEAAXH@Z",
       "public: void __cdecl Widget::Draw(int)"},
      {"$$h after a template's", "??$max@H@std@@$$hYAAEBHAEBH0@Z",
       "int const & __cdecl std::max<int>(int const &, int const &)"},
      {"__imp_aux_ with $$h", "__imp_aux_?f@@$$hYAHPEAX@Z", "int __cdecl f(void *)"},
      {"$$h inside a name is the name's", "?x$$hy@@YAXXZ", "void __cdecl x$$hy(void)"},
      {"ARM64EC's # before a C name", "#CreateWidget", nullptr},
      {"a C name", "CreateWidget", nullptr},
      {"an i386 C name", "_CreateWidget@4", nullptr},
      {"__imp_ of a C name", "__imp_CreateWidget", nullptr},
      {"the prefix alone", "__imp_", nullptr},
      {"empty", "", nullptr},
      {"a prefix taken once", "__imp___imp_?Draw@Widget@@QEAAXH@Z", nullptr},
  });
}

// An empty part means no mangled name was found. One extra underscore is taken off, as in __Z1fv,
// but ___Z1fv would still start with two and gives nothing. Prefixes combine, __imp_ and then #,
// yet #f gives nothing because a plain f follows the mark.
TEST(Demangle, MangledPartIsWhatIsLeftOfThePrefixes) {
  const struct {
    const char* name;
    const char* part;
  } cases[] = {
      {"?f@@YAXXZ", "?f@@YAXXZ"},
      {"__imp_aux_?f@@YAXXZ", "?f@@YAXXZ"},
      {"__imp_#?f@@YAXXZ", "?f@@YAXXZ"},
      {"__Z1fv", "_Z1fv"},
      {"___Z1fv", ""},
      {"Z1fv", ""},
      {"#f", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MangledPart(c.name), c.part) << c.name;
}

TEST(Demangle, NamesUpToTheLimitAreDemangledWhole) {
  // "_Z" N "aaa...a" "v": a function named by N letters, of `total` bytes in all.
  const auto function = [](std::size_t total) {
    // The 7 holds only while the letter count has four digits, that is for totals from 1007 to
    // 10006: 2000 gives 1993 letters, and 2 + 4 + 1993 + 1 = 2000 bytes. The size assertion below
    // catches a limit outside that range.
    std::size_t letters = total - 7;  // "_Z", four digits, "v"
    return "_Z" + std::to_string(letters) + std::string(letters, 'a') + "v";
  };
  std::string text;
  const std::string longest = function(kMaxDemangledNameChars);
  ASSERT_EQ(longest.size(), kMaxDemangledNameChars);
  EXPECT_TRUE(DemangleName(longest, text));
  EXPECT_EQ(text, std::string(kMaxDemangledNameChars - 7, 'a') + "()");
  // The prefixes do not count.
  EXPECT_TRUE(DemangleName("__imp_" + longest, text));
  // One byte over is refused outright, not demangled in part, and the text left by the call before
  // is cleared.
  EXPECT_FALSE(DemangleName(function(kMaxDemangledNameChars + 1), text));
  EXPECT_EQ(text, "");
}

// Back-references rendered in full multiply: these names, of about 150
// bytes, would demangle to tens of megabytes (the Microsoft one: 17 MB in
// llvm-undname-19), and a few bytes more to more than any machine holds.
std::string MicrosoftBlowUp(int levels) {
  // Each level wraps the type so far in a template whose argument is a function pointer with ten
  // parameters: the type in full, then nine back-references of one byte each. The name grows by 23
  // bytes a level while the text grows about tenfold, so six levels would print the innermost
  // class B<int> a million times.
  std::string type = "V?$B@H@@";
  for (int k = 1; k <= levels; ++k)
    type = "V?$L" + std::to_string(k) + "@P6AX" + type + "000000000@Z@@";
  return "?f@@YAX" + type + "@Z";
}

// A substitution's number as the mangling writes it: digits and capitals.
std::string Base36(int number) {
  // Each remainder goes in front, so the highest digit ends up first: 39 leaves 3, then 1, giving
  // 13. The body runs before the test so that 0 gives a digit and not an empty string. The number
  // must not be negative, as the remainder indexes the literal.
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[number % 36]);
    number /= 36;
  } while (number > 0);
  return digits;
}

std::string ItaniumBlowUp(int levels) {
  // Each level a pointer to a function taking the previous level twice.
  std::string name = "_Z1fPi";
  // The first pointer, Pi, is substitution 0 and is written S_; a number n above 0 is written as
  // S, n - 1 in base 36, and an underscore.
  int last = 0;  // substitution number of the previous level's pointer
  for (int k = 0; k < levels; ++k) {
    const std::string ref = last == 0 ? "S_" : "S" + Base36(last - 1) + "_";
    name += "PFv" + ref + ref + "E";
    // A level adds two substitutions, the function type and then the pointer to it, so level k's
    // pointer has number 2k + 2. Level 0 appends PFvS_S_E and its pointer is number 2, which level
    // 1 writes as S1_. With 21 levels the last one refers to number 40, written S13_.
    last = 2 * k + 2;
  }
  return name;
}

TEST(Demangle, NamesThatWouldExhaustMemoryAreNotDemangled) {
  std::string text;
  // A few levels still demangle: the budget is no bar to real names.
  EXPECT_TRUE(DemangleName(MicrosoftBlowUp(1), text));
  // Ten times class B<int> at 12 characters and nine separators of 2 make 138; the function,
  // template and pointer around them add 44.
  EXPECT_EQ(text.size(), 182u);  // as llvm-undname-19 prints it
  EXPECT_TRUE(DemangleName(ItaniumBlowUp(6), text));
  // A level's text is twice the one before plus 12: from 4 for int* to 20, 52, 116, 244, 500 and
  // 1012. These add up to 1948; six separators of 2 and the 3 characters of f() make 1963. By the
  // same rule level 21 alone would pass 33 million characters.
  EXPECT_EQ(text.size(), 1963u);  // as llvm-cxxfilt-19 prints it
  for (int round = 0; round < 20; ++round) {
    // These names are far shorter than kMaxDemangledNameChars, so the length limit is not what
    // refuses them.
    EXPECT_FALSE(DemangleName(MicrosoftBlowUp(6), text));
    EXPECT_FALSE(DemangleName(ItaniumBlowUp(21), text));
    EXPECT_FALSE(DemangleName("__imp_aux_" + MicrosoftBlowUp(6), text));
  }
  // And the next name is demangled as before.
  EXPECT_TRUE(DemangleName("?Draw@Widget@@QEAAXH@Z", text));
  EXPECT_EQ(text, "public: void __cdecl Widget::Draw(int)");
}

// The deepest nesting a name of the longest length holds, demangled on a
// thread of the runtime's own (as quenlark-dump's workers are).
TEST(Demangle, DeepestNamesStayWithinAThreadsStack) {
  struct Form {
    const char* label;
    std::string open, inner, close, before, after;
  };
  // The initializers follow the struct's order, not that of the finished name, which is before,
  // open repeated, inner, close repeated, after. Two levels of the first form would give
  // _Z1fPFvPFviEE.
  const Form forms[] = {
      {"Itanium function pointers", "PFv", "i", "E", "_Z1f", ""},
      {"Itanium template arguments", "1aI", "i", "E", "_Z1fI", "Ev"},
      {"Itanium pointers", "P", "i", "", "_Z1f", ""},
      {"Microsoft function pointers", "P6AX", "H", "@Z", "?f@@YAX", "@Z"},
      {"Microsoft templates", "V?$A@", "H", "@@", "?f@@YAX", "@Z"},
      {"Microsoft pointers", "PEA", "H", "", "?f@@YAX", "@Z"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.label);
    const std::size_t fixed = form.before.size() + form.inner.size() + form.after.size();
    // Rounded down, so the name stays within the limit and falls short of it by less than one
    // level. The first form has 5 fixed bytes and 4 a level. A form needs a non-empty `open` or
    // `close`, or this divides by zero.
    const std::size_t levels =
        (kMaxDemangledNameChars - fixed) / (form.open.size() + form.close.size());
    std::string name = form.before;
    for (std::size_t i = 0; i < levels; ++i) name += form.open;
    name += form.inner;
    for (std::size_t i = 0; i < levels; ++i) name += form.close;
    name += form.after;
    ASSERT_LE(name.size(), kMaxDemangledNameChars);
    bool demangled = false;
    std::string text;
    // The thread writes its results through references, so they may be read only after join(). A
    // stack overflow would end the whole process, which is why no expectation below stands for it.
    std::thread([&] { demangled = DemangleName(name, text); }).join();
    // Whether LLVM takes so deep a name is its business; it must come back.
    SUCCEED() << (demangled ? "demangled" : "not demangled") << ", " << text.size() << " bytes";
  }
}

TEST(Demangle, ThreadsDemangleSideBySide) {
  const std::string blowUp = MicrosoftBlowUp(6);
  std::vector<std::thread> threads;
  std::vector<int> right(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // Each thread writes only its own element of `right`, so no lock is needed.
    threads.emplace_back([&, t] {
      std::string text;
      for (int i = 0; i < 100; ++i) {
        // Each pass can add 2, one for the refusal and one for the ordinary name right after it on
        // the same thread, so 100 passes make the 200 expected below.
        right[t] += !DemangleName(blowUp, text);
        right[t] += DemangleName("_ZN6Widget4DrawEi", text) && text == "Widget::Draw(int)";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(right[t], 200) << "thread " << t;
}

}  // namespace
