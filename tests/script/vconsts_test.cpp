/*
 * Checks the compiler message table and the name tables for opcodes and message kinds. A message
 * is found by its index, so inserting or removing an entry would shift those after it; the fixed
 * numbers here make such a shift visible. One loop goes through the whole table, and the last test
 * tries numbers outside it.
 */
#include "vconsts.h"

#include "format.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CompilerMessages, TextsByNumber)
{
    EXPECT_EQ(CompilerMessageText(77), "Function %s is already defined");
    EXPECT_EQ(CompilerMessageText(msgFunctionAlreadyDefined), "Function %s is already defined");
    EXPECT_EQ(CompilerMessageText(0), "Unknown reader type");
    EXPECT_EQ(CompilerMessageText(153), "Unknown directive");
    EXPECT_EQ(CompilerMessageText(69), "Operator \"is\" required a class identifier");
    EXPECT_EQ(CompilerMessageText(45), "Compile error in  (%d,%d):\r%s");
    // The pattern takes two numbers and a text, in that order, and separates the text with \r
    // alone.
    EXPECT_EQ(Format(CompilerMessageText(45), {3, 14, "Colon expected"}), "Compile error in  (3,14):\rColon expected");
}

TEST(CompilerMessages, DuplicateTextsStay)
{
    // Each text stands under two numbers, and both must remain, since merging a pair would
    // renumber later messages.
    const struct { int A, B; const char* Text; } Pairs[] = {
        {60, 106, "= expected"},
        {61, 108, "end expected"},
        {95, 96, ".. expected between bounds"},
        {102, 130, "of expected"},
        {122, 123, "Recursive graph"},
    };
    for (const auto& P : Pairs) {
        SCOPED_TRACE(P.A);
        EXPECT_EQ(CompilerMessageText(P.A), P.Text);
        EXPECT_EQ(CompilerMessageText(P.B), P.Text);
    }
    // The same text, but 122 is a warning and 123 an error, so one cannot replace the other.
    EXPECT_EQ(CompilerMessages[122].aType, cmtWarning);
    EXPECT_EQ(CompilerMessages[123].aType, cmtError);
    EXPECT_TRUE(CompilerMessages[122].aCanChange);
    EXPECT_TRUE(CompilerMessages[123].aCanChange);
}

TEST(CompilerMessages, KindsAndChangeFlags)
{
    const std::set<int> Warnings = {31, 65, 66, 67, 68, 75, 76, 92, 103, 121, 122, 125, 126, 127, 128, 129, 132};
    // Changeable are the warnings and, as the one error, 123.
    std::set<int> Changeable = Warnings;
    Changeable.insert(123);
    for (int n = 0; n < CompilerMessageCount; ++n) {
        SCOPED_TRACE(n);
        // Comparing two booleans checks both directions: a warning missing from the set fails just
        // as a listed non-warning does.
        EXPECT_EQ(CompilerMessages[n].aType == cmtWarning, Warnings.count(n) == 1);
        EXPECT_NE(CompilerMessages[n].aType, cmtDisable);
        EXPECT_EQ(CompilerMessages[n].aCanChange, Changeable.count(n) == 1);
        EXPECT_FALSE(CompilerMessages[n].aText.empty());
    }
}

TEST(CompilerMessages, OpcodeAndKindNames)
{
    EXPECT_EQ(OpCodeNames[ocextfun], "ocextfun");
    EXPECT_EQ(OpCodeNames[ocAssign], "ocAssign");
    EXPECT_EQ(OpCodeNames[0], "ocAdd");
    EXPECT_EQ(OpCodeNames[87], "ocIntfFunP");
    EXPECT_EQ(CompilerMessageTypeNames[cmtError], "Error");
    EXPECT_EQ(CompilerMessageTypeNames[cmtWarning], "Warning");
    EXPECT_EQ(CompilerMessageTypeNames[cmtDisable], "Disable");
}

TEST(CompilerMessages, NumberOutsideTheTableRaises)
{
    // The last valid number is 153, so -1 and 154 are the nearest ones outside.
    const struct { int n; const char* Message; } Cases[] = {
        {-1, "Compiler message -1 does not exist"},
        {154, "Compiler message 154 does not exist"},
        {1000000, "Compiler message 1000000 does not exist"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.n);
        try {
            (void)CompilerMessageText(C.n);
            ADD_FAILURE() << "no exception";
        }
        catch (const EArgumentOutOfRangeException& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

} // namespace
