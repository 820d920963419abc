// The names that compiled code and RStudio addins refer to: every string
// literal of a C or C++ text outside comments, the routines of its method
// tables, and the `Binding:` fields of an addins.dcf.
#include <string_view>

#include <gtest/gtest.h>

#include "src/project/external_references.hpp"

namespace orvex::project {
namespace {

TEST(ExternalReferencesTest, NativeSourcesNameEveryStringLiteralAndRegisteredRoutine) {
  // Legend: C text, the names it refers to.
  struct Case {
    std::string_view text;
    SortedNames names;
  };
  const Case cases[] = {
      {"SEXP s = Rf_install(\"handler_call\");\n", {"handler_call"}},
      {"x = findFun(install(\"a\"), env); y = findVar(install(\"b\"), env);\n", {"a", "b"}},
      // A preprocessor line names an object as surely as a call.
      {"#define HANDLER \"on_exit\"\n", {"on_exit"}},
      // Comments, character literals and the empty string name nothing.
      {"// \"dead\"\n/* \"gone\" */ char c = 'x'; f(\"\");\n", {}},
      {"g(\"a\\\"b\");\n", {"a\"b"}},
      // R code evaluated from C calls the functions it names.
      {"r_parse(\"call_type_sum(x) + .helper (y)\");\n",
       {"call_type_sum", ".helper", "call_type_sum(x) + .helper (y)"}},
      {"eval(\"rlang::abort(msg)\");\n", {"abort", "rlang::abort(msg)"}},
      {"f(\"2(x) _a(y)\");\n", {"2(x) _a(y)"}},
      // A literal left open at the end of its line ends there.
      {"h(\"open\nk(\"next\");\n", {"next"}},
      // Macro entries of a method table carry no quotes.
      {"static const R_CallMethodDef calls[] = {\n  CALLDEF(C_fit, 2),\n  {NULL, NULL, 0}\n};\n",
       {"C_fit"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(native_source_references(c.text), c.names);
  }
}

TEST(ExternalReferencesTest, RSourcesNameWhatTheyRead) {
  // Legend: R text, the names it reads.
  struct Case {
    std::string_view text;
    SortedNames names;
  };
  const Case cases[] = {
      {"expect_equal(helper(1), 2)\n", {"expect_equal", "helper"}},
      {"x <- 1\ny = 2\n3 -> z\nw <<- 4\n", {}},
      {"f(arg = value)\n", {"f", "value"}},
      {"`odd name`(x) # comment_name\n", {"odd name", "x"}},
      {"pkg:::internal(\"not_a_name\")\n", {"internal", "pkg"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r_source_names(c.text), c.names);
  }
}

TEST(ExternalReferencesTest, AddinsNameTheirBindings) {
  EXPECT_EQ(addin_bindings("Name: Style file\nBinding: style_active_file\nInteractive: true\n\n"
                           "Name: Other\nBinding:  style_selection \r\nBinding:\n"
                           " Binding: indented_is_a_continuation\n"),
            (SortedNames{"style_active_file", "style_selection"}));
  EXPECT_TRUE(addin_bindings("").empty());
}

TEST(ExternalReferencesTest, OnlyCAndCppSourcesAreRead) {
  for (const std::string_view name : {"init.c", "a.cc", "b.cpp", "c.cxx", "d.h", "e.hh", "f.hpp"}) {
    EXPECT_TRUE(is_native_source_name(name)) << name;
  }
  for (const std::string_view name : {"Makevars", "a.f90", ".c", "a.o", "c"}) {
    EXPECT_FALSE(is_native_source_name(name)) << name;
  }
}

} // namespace
} // namespace orvex::project
