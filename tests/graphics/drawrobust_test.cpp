/*
 * Damages well-formed texts and feeds them to the colour, length, number-list and transform
 * parsers, which may give a value or a permitted exception but nothing else. Walk takes the
 * variants of each seed from Variants and hands them one by one to the test's lambda. The lambda
 * decides which exceptions may pass; one of another type leaves it and fails the test.
 */
#include "gdipdraw.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every truncation of each text and a fixed set of byte mutations at every
// position: each run gives a value or the documented exception.
std::vector<std::string> Variants(const std::string& Text)
{
    static constexpr char Bytes[] = {'\0', '(', ')', '-', '+', '.', 'e', '%', ',', ' ', '#', 'x', '9',
                                     static_cast<char>(0xFF)};
    std::vector<std::string> Result;
    // N runs up to the full size, so the list holds both the empty text and the undamaged seed.
    for (std::size_t N = 0; N <= Text.size(); ++N)
        Result.push_back(Text.substr(0, N));
    for (std::size_t I = 0; I < Text.size(); ++I)
        for (char B : Bytes) {
            std::string S = Text;
            S[I] = B;
            Result.push_back(S);
            S.insert(I, 1, B);
            Result.push_back(S);
        }
    return Result;
}

template <class F>
void Walk(const std::vector<std::string>& Seeds, F&& Run)
{
    for (const std::string& Seed : Seeds)
        for (const std::string& Text : Variants(Seed)) {
            SCOPED_TRACE(Text);
            Run(Text);
        }
}

TEST(DrawRobustness, ColourTexts)
{
    Walk({"#80ff0000", "#F0a", "rgb(100%, 50%, 0)", "RGB(300,12.5,-7)", "yellowgreen"},
         [](const std::string& T) { EXPECT_NO_THROW(ParseHtmlColor(T, 200)); });
}

TEST(DrawRobustness, LengthTexts)
{
    Walk({"12.5mm", "-3.25e+2%", "7ms", ".5em"}, [](const std::string& T) {
        TdrawLengthUnit Unit = duUS;
        try {
            StrToLength(T, Unit);
            StrToLengthValue(T);
            StrToLengthUnit(T);
        } catch (const EConvertError&) {
        }
    });
}

TEST(DrawRobustness, NumberLists)
{
    Walk({"10-5,3e2;.5 1.5.5", "M 10 20 L 30.5e-1,-4"}, [](const std::string& T) {
        std::size_t Pos = 0;
        int Guard = 0;
        // Guard ends the loop should Pos ever stop moving without an exception.
        while (NextIsNumber(Pos, T) && ++Guard < 1000) {
            const std::size_t Before = Pos;
            try {
                TdrawLengthUnit Unit = duUS;
                ReadLength(Pos, T, Unit);
            } catch (const EConvertError&) {
                break;
            }
            ASSERT_GT(Pos, Before);
        }
        Pos = 0;
        try {
            ReadIntValue(Pos, T);
        } catch (const EConvertError&) {
        }
    });
}

TEST(DrawRobustness, TransformTexts)
{
    Walk({"translate(10,20) rotate(45 5 5) scale(2)", "matrix(1 0 0 1 5 6) skewX(10) skewY(-3)"},
         [](const std::string& T) {
             TMatrix M;
             try {
                 M.SetAsText(T);
             } catch (const Exception& E) {
                 EXPECT_FALSE(E.Message().empty());
             }
             // Checked after a refused text too: the matrix must still have a text form.
             EXPECT_FALSE(M.AsText().empty());
         });
}

} // namespace
