// The front end's tricky rules, as tables: transpose or string, spaces in
// brackets, 'end' in subscripts, variable or call, precedence, line
// continuation; and the compile errors with their messages and positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump.hpp"
#include "korvan/compiler.hpp"
#include "lexer.hpp"
#include "names.hpp"
#include "parser.hpp"

namespace {

using namespace korvan;

// The program of a source, parsed and resolved.
Analysis analyse(const std::string &text) {
    const Source src("t.k", text);
    Analysis a;
    // Fills a.functions and settles what each name is; without it the trees could not tell @var
    // from @host, @builtin or @local. A source error in any of the steps arrives as a
    // CompileError.
    a.program = parse(src, lex(src));
    resolve_names(a);
    return a;
}

// The right-hand side of `y = EXPR` in a function whose arguments a, b, x
// and v are variables (every other name is a call).
std::string rhs(const std::string &expr) {
    Analysis a = analyse("function y = t(a, b, x, v)\ny = " + expr + ";\n");
    // The expression is the only statement, so it is statement 0 of function 0; at() throws if the
    // parser produced none.
    const Stmt &s = *a.program.functions[0].body.at(0);
    return dump(*s.expr);
}

// A tree is written with the operator first, as in "(+ 1 2)". A name carries what it was resolved
// to after '@', and "; " separates the rows of a bracket.
struct Case {
    const char *source;
    const char *tree;
};

void expect_trees(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        // A CompileError is caught for each case, so one source that fails to compile is reported
        // and the rest of the table still runs.
        try {
            EXPECT_EQ(rhs(c.source), c.tree) << c.source;
        } catch (const CompileError &e) {
            ADD_FAILURE() << c.source << ": " << e.what();
        }
    }
}

// A name, a number, a closing parenthesis or bracket, 'end' before its parenthesis, or another
// transpose can stand before a transpose. Inside brackets a space before the quote starts a
// string: "[a ' b']" has two elements, while in "[a','b']" the first quote transposes a. In "3.'"
// the point belongs to the operator, not to the number.
TEST(Frontend, AQuoteIsATransposeOnlyRightAfterAnOperand) {
    expect_trees({
        {"a'", "(' a@var)"},
        {"a.'", "(.' a@var)"},
        {"a''", "(' (' a@var))"},
        {"a(1)'", "(' a@var(1))"},
        {"[1 2]'", "(' [1 2])"},
        {"3'", "(' 3)"},
        {"x(end)'", "(' x@var(end))"},
        {"'it''s'", "'it''s'"},
        {"a' * b'", "(* (' a@var) (' b@var))"},
        {"[a' b']", "[(' a@var) (' b@var)]"},
        {"[a 'b']", "[a@var 'b']"},
        {"[a ' b']", "[a@var ' b']"},
        {"[a','b']", "[(' a@var) 'b']"},
        {"3.'", "(.' 3)"},
    });
}

// A sign with a space before it but none after it starts a new element, so "[1 -2]" has two
// elements and "[1 - 2]" has one. Parentheses switch this off: "a(1 -1)" has the single subscript
// 1 - 1. A line end starts a new row unless "..." continues the line, and empty rows vanish, so
// "[;]" equals "[]".
TEST(Frontend, SpacesInBracketsSeparateElements) {
    expect_trees({
        {"[1 -2]", "[1 (- 2)]"},
        {"[1 - 2]", "[(- 1 2)]"},
        {"[1 -2 + 3]", "[1 (+ (- 2) 3)]"},
        {"[a - b]", "[(- a@var b@var)]"},
        {"[a -b]", "[a@var (- b@var)]"},
        {"[f (1)]", "[f@host 1]"},
        {"[f(1)]", "[f@host(1)]"},
        {"[4 +2]", "[4 (+ 2)]"},
        {"[a ~b]", "[a@var (~ b@var)]"},
        {"[a ~= b]", "[(~= a@var b@var)]"},
        {"[a(1 -1) 2]", "[a@var((- 1 1)) 2]"},
        {"[1, 2; 3, 4]", "[1 2; 3 4]"},
        {"[1 2\n 3 4]", "[1 2; 3 4]"},
        {"[1 2 ...\n 3]", "[1 2 3]"},
        {"[1 2 % a comment\n 3 4]", "[1 2; 3 4]"},
        {"[ 1 , 2 ]", "[1 2]"},
        {"[]", "[]"},
        {"[;]", "[]"},
        {"[1 2;]", "[1 2]"},
        {"[a (1) + 2]", "[a@var (+ 1 2)]"},
        {"[3.*a 2]", "[(.* 3 a@var) 2]"},
    });
}

// Powers group from the left, so 2^3^2 is 64 and not 512, and bind tighter than a sign before
// them, so -2^2 is -4; a sign after '^' belongs to the exponent. A range binds looser than '+' but
// tighter than a comparison, '&' binds tighter than '|', and '&&' tighter than '||'. '~' applies
// before '=='.
TEST(Frontend, Precedence) {
    expect_trees({
        {"-2^2", "(- (^ 2 2))"},
        {"2^-1", "(^ 2 (- 1))"},
        {"2^3^2", "(^ (^ 2 3) 2)"},
        {"-a'", "(- (' a@var))"},
        {"a:b+1", "(: a@var (+ b@var 1))"},
        {"1:2:10", "(: 1 2 10)"},
        {"a < b:x", "(< a@var (: b@var x@var))"},
        {"a || b && x", "(|| a@var (&& b@var x@var))"},
        {"a && b || x", "(|| (&& a@var b@var) x@var)"},
        {"a | b & x", "(| a@var (& b@var x@var))"},
        {"a & b == x", "(& a@var (== b@var x@var))"},
        {"a == b < x", "(< (== a@var b@var) x@var)"},
        {"a + b * x", "(+ a@var (* b@var x@var))"},
        {"a - b - x", "(- (- a@var b@var) x@var)"},
        {"a / b \\ x", "(\\ (/ a@var b@var) x@var)"},
        {"~a == b", "(== (~ a@var) b@var)"},
        {"a .* b'", "(.* a@var (' b@var))"},
        {"-a .^ 2", "(- (.^ a@var 2))"},
        {"1 + 2i", "(+ 1 2i)"},
        {"2.5e3 + .5 + 1e-3j", "(+ (+ 2500 0.5) 0.001i)"},
        {"1 + ...  more\n 2", "(+ 1 2)"},
    });
}

// Every 'end' of an expression: the variable it measures, which subscript
// it stands in and of how many.
void ends(const Expr &e, const FunctionInfo &f, std::string *out) {
    // Each 'end' is written as name:position/count and a space, with positions from 0: "x:1/2 " is
    // the second of two subscripts of x. The node comes before its children, so the output follows
    // the order of the source.
    if (e.k == EK::EndValue)
        *out += f.vars[static_cast<std::size_t>(e.end_var)].name + ":" + std::to_string(e.end_pos) + "/" +
                std::to_string(e.end_count) + " ";
    for (const auto &a : e.args) ends(*a, f, out);
    for (const auto &r : e.rows)
        for (const auto &a : r) ends(*a, f, out);
}

// In x(a(end), end) the first 'end' measures a and the second x. In x(f(end)) f is a call and has
// no size to measure, so the 'end' passes through to x.
TEST(Frontend, EndMeasuresTheInnermostSubscriptedVariable) {
    const struct {
        const char *source;
        const char *ends;
    } cases[] = {
        {"x(end)", "x:0/1 "},
        {"x(end, end - 1)", "x:0/2 x:1/2 "},
        {"x(a(end), end)", "a:0/1 x:1/2 "},
        {"x(f(end))", "x:0/1 "},
        {"x(2:end)", "x:0/1 "},
        {"x([1 end])", "x:0/1 "},
    };
    for (const auto &c : cases) {
        // The whole Analysis is kept, because end_var is an index into the variables of
        // a.functions[0], not a name.
        Analysis a = analyse(std::string("function y = t(a, b, x, v)\ny = ") + c.source + ";\n");
        std::string got;
        ends(*a.program.functions[0].body.at(0)->expr, a.functions[0], &got);
        EXPECT_EQ(got, c.ends) << c.source;
    }
    // In the subscripts of the target of a store, too.
    Analysis a = analyse("x = [1 2];\nx(end + 1) = 3;\n");
    // Statement 0 makes x a variable; the 'end' stands in the first subscript of the first target
    // of statement 1. A source without a function line still has its statements in functions[0].
    std::string got;
    ends(*a.program.functions[0].body.at(1)->lhs[0].subs[0], a.functions[0], &got);
    EXPECT_EQ(got, "x:0/1 ");
}

// The order of the statements is part of the test: f(1) is a host call in statement 0 and a
// subscript in statement 2, because statement 1 assigns f. The bare i of statement 7 is a variable
// although its loop comes later.
TEST(Frontend, VariableOrCall) {
    // A name with parentheses is a variable once the text has assigned it;
    // a bare name is one if the function assigns it anywhere.
    Analysis a = analyse(
        "function t()\n"
        "p = f(1);\n"          // 0: f not yet a variable: a call of the host
        "f = [1 2];\n"         // 1
        "q = f(1);\n"          // 2: now a variable
        "r = sin(2);\n"        // 3: a built-in
        "sin = 3;\n"           // 4
        "s = sin(1);\n"        // 5: the variable hides the built-in
        "u = g(2);\n"          // 6: a function of the file
        "w = i;\n"             // 7: i is a loop variable below: a variable
        "z = pi;\n"            // 8: a constant
        "for i = 1:2, end\n"
        "function y = g(x)\n"
        "y = x;\n");
    const Block &body = a.program.functions[0].body;
    // Each pair is a statement's index, as numbered in the source above, and the tree of its
    // right-hand side. Statements 1 and 4 are left out: they are the assignments that turn f and
    // sin into variables.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "f@host(1)"}, {2, "f@var(1)"}, {3, "sin@builtin(2)"}, {5, "sin@var(1)"},
        {6, "g@local(2)"}, {7, "i@var"}, {8, "pi@builtin"},
    };
    for (const auto &[i, tree] : cases) EXPECT_EQ(dump(*body.at(static_cast<std::size_t>(i))->expr), tree) << i;
}

// Lines and columns count from 1, and the message must match in full.
struct ErrorCase {
    std::string source;
    int line, column;
    std::string message;
};

TEST(Frontend, CompileErrorsNameWhatAndWhere) {
    // One character more than the 31 a name may have.
    const std::string long_name(32, 'n');
    // A missing partner is reported where the construct opens: "x = (1 + 2" gives column 5, that
    // of the '('. A missing operand is reported one past the end: "x = 1 +" gives column 8.
    // Columns count characters, so the four-byte character after a two-byte one in the string is
    // at column 7. The source with a NUL passes its length explicitly, since a string built from a
    // plain literal would stop at the NUL.
    const std::vector<ErrorCase> cases = {
        {"x = (1 + 2\n", 1, 5, "'(' without ')'"},
        {"x = [1 2\n", 1, 5, "'[' without ']'"},
        {"x = 1 +\n", 1, 8, "unexpected end of line"},
        {"x = )\n", 1, 5, "unexpected ')'"},
        {"x = 1 2\n", 1, 7, "unexpected '2'"},
        {"if x\n  y = 1;\n", 1, 1, "'if' without 'end'"},
        {"for k = 1:3\n  y = k;\n", 1, 1, "'for' without 'end'"},
        {"while 1\n", 1, 1, "'while' without 'end'"},
        {"switch x\n  case 1\n    y = 2;\n", 1, 1, "'switch' without 'end'"},
        {"x = {1, 2};\n", 1, 5, "the subset has no cell arrays"},
        {"x = a.b;\n", 1, 6, "the subset has no structures"},
        {"x = @sin;\n", 1, 5, "the subset has no function handles"},
        {"x = 'abc\n", 1, 5, "unterminated string"},
        {"x = \"abc\";\n", 1, 5, "the subset has no double-quoted strings"},
        {"x = 1 $ 2;\n", 1, 7, "unexpected character '$'"},
        {long_name + " = 1;\n", 1, 1, "the name '" + long_name + "' is longer than 31 characters"},
        {std::string("x = 1;\ny = 2\0;\n", 14), 2, 6, "NUL character in the source"},
        {"x = 'a\xff';\n", 1, 7, "the source is not valid UTF-8"},
        {"x = '\xc3\xa9\xf0\x9f\x98\x80';\n", 1, 7, "a string element holds a 16-bit character code; this character does not fit"},
        {"break\n", 1, 1, "'break' outside a loop"},
        {"y = f(1)(2);\n", 1, 9, "a subscript cannot follow a subscript or call"},
        {"x = 1;\nx(1, 2, 3) = 1;\n", 2, 1, "the subset has no arrays of more than two dimensions"},
        {"%{\nx = 1;\n", 1, 1, "unterminated block comment"},
        {"x = end;\n", 1, 5, "unexpected 'end'"},
        {"y = x(end);\n", 1, 7, "'end' is used outside a subscript of a variable"},
        {"x = 1;\nx(:) = [];\ny = size;\n", 3, 5, "'size' needs at least 1 argument"},
        {"y = sin(1, 2);\n", 1, 5, "too many arguments for 'sin' (it takes at most 1)"},
        {"function f\n  x = 1;\nend\nfunction g\n  y = 2;\n", 4, 1,
         "'function' without 'end': the functions before it are closed by 'end'"},
        {"function f\n  x = 1;\n  %#complex x\n", 3, 3,
         "a %#complex directive must come before the first statement of its function"},
        {"function f\n  y = g(1, 2);\nfunction y = g(a)\n  y = a;\n", 2, 7, "too many arguments for 'g' (it takes 1)"},
        {"function f\n  y = g();\nfunction g()\n", 2, 7, "'g' gives no result"},
        {"function f\n  [a, b] = g();\nfunction y = g()\n  y = 1;\n", 2, 12, "'g' gives at most 1 result"},
        {"function f(z)\n  %#complex z\n  y = sin(z);\n", 3, 7,
         "'sin' of a complex value is outside the subset (its complex functions are abs, real, imag, conj, sqrt, exp and log)"},
        {"x = [1 2] = 3;\n", 1, 11, "unexpected '='"},
        {"[a, b] = 3;\n", 1, 10, "only a function call can give several results"},
        {"function f(a, a)\n", 1, 15, "the argument 'a' is named twice"},
        {"global\n", 1, 1, "'global' needs the names of its variables"},
        {"function f(x)\n  global x\n", 2, 10, "'x' is an argument and cannot be declared global"},
        {"x = clear('all');\n", 1, 5, "'clear' gives no result"},
        {"clear('all');\n", 1, 7, "the subset clears only the globals: clear('global')"},
    };
    for (const ErrorCase &c : cases) {
        // translate hands the error back in its result and does not throw. If a source compiles
        // there is no error to compare, so the ASSERT ends the test there; the EXPECTs below let
        // the loop go on.
        const Translation t = translate(c.source, "t.k");
        ASSERT_FALSE(t.ok) << c.source;
        EXPECT_EQ(t.error.message, c.message) << c.source;
        EXPECT_EQ(t.error.line, c.line) << c.source << ": " << t.error.message;
        EXPECT_EQ(t.error.column, c.column) << c.source << ": " << t.error.message;
    }
}

TEST(Frontend, AnErrorShowsTheLineAndACaretUnderTheColumn) {
    const Translation t = translate("x = 1;\n\ty = (2 +\n", "dir/prog.k");
    ASSERT_FALSE(t.ok);
    // The tab counts as one column, which puts the end of the line at column 10. The caret line
    // repeats the tab before its 8 spaces, so the caret lines up at any tab width.
    EXPECT_EQ(format(t.error), "dir/prog.k:2:10: error: unexpected end of line\n\ty = (2 +\n\t        ^\n");
    // The 'é' takes two bytes in UTF-8 but one column: the ';' is character 11 and byte 12.
    const Translation u = translate("s = 'é' + ;\n", "u.k");
    ASSERT_FALSE(u.ok);
    EXPECT_EQ(format(u.error), "u.k:1:11: error: unexpected ';'\ns = 'é' + ;\n          ^\n") << "columns count characters";
}

// Each source gets deep in its own way: parentheses, blocks, a long sum, prefix signs and postfix
// quotes. The sum has no nesting in its text, but it groups from the left, so every " + 1" adds a
// level to the tree.
TEST(Frontend, HostileSizesAreRefusedWithoutExhaustingTheStack) {
    const std::string deep_parens = "x = " + std::string(10000, '(') + "1" + std::string(10000, ')') + ";\n";
    std::string deep_blocks;
    // The blocks are never closed, so the depth has to be refused before the missing 'end' is
    // noticed.
    for (int i = 0; i < 10000; ++i) deep_blocks += "if 1\n";
    std::string long_chain = "x = 1";
    for (int i = 0; i < 100000; ++i) long_chain += " + 1";
    std::string minus = "x = " + std::string(10000, '-') + "1;\n";
    std::string quotes = "x = 1" + std::string(10000, '\'') + ";\n";
    // The list holds pointers so that the long texts are not copied.
    for (const std::string *src : std::vector<const std::string *>{&deep_parens, &deep_blocks, &long_chain, &minus, &quotes}) {
        const Translation t = translate(*src, "t.k");
        ASSERT_FALSE(t.ok);
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // message and leaves the rest of it open.
        EXPECT_TRUE(t.error.message.rfind("nesting too deep", 0) == 0 || t.error.message.rfind("expression too deep", 0) == 0)
            << t.error.message;
    }
    // A long file of ordinary statements compiles.
    std::string big = "function y = big(x)\ny = 0;\n";
    // The subscripts run from 1 to 7 and back. The limits are on depth, not on length: 100000
    // statements side by side must still compile.
    for (int i = 0; i < 100000; ++i) big += "y = y + x(" + std::to_string(i % 7 + 1) + ");\n";
    EXPECT_TRUE(translate(big, "big.k").ok);
}

}  // namespace
