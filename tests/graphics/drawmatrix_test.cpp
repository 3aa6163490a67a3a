/*
 * Checks TMatrix, its subclass-like use in TDrawTransformation, and the free helpers for
 * rectangles and separated text. Most tests run a table of inputs: a transform list is parsed into
 * a matrix, a point is sent through it, and the result is compared with a worked value or with an
 * equivalent QTransform. The error cases pin both the message and the exception class. The
 * remaining tests cover text output, copying, inversion, and the edge cases of empty sizes and
 * singular matrices.
 */
#include "gdipdraw.h"

#include "strlists.h"
#include "sysutils.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// A fresh matrix is used per call, so no case inherits the transforms of the one before. The empty
// list leaves the point where it was, which shows that a new matrix starts as the identity.
TGPPointF Mapped(std::string_view Text, TGPPointF P)
{
    TMatrix M;
    M.SetAsText(Text);
    return M.Apply(P);
}

TEST(DrawMatrix, TransformLists)
{
    // The last transform in a list acts on the point first: with "translate(10,20) scale(2)", (1,
    // 1) becomes (2, 2) and then (12, 22). A rotation centre works by offset: (20, 10) is (10, 0)
    // from (10, 10), turns to (0, 10) and lands on (10, 20). A percentage is divided by 100, while
    // px and mm are dropped without conversion.
    const struct { const char* Text; TGPPointF In, Out; } Cases[] = {
        {"translate(10,20) scale(2)", {1, 1}, {12, 22}},
        {"rotate(90 10 10)", {20, 10}, {10, 20}},
        {"ROTATE(90)", {1, 0}, {0, 1}},
        {"rotate (90)", {1, 0}, {1, 0}},          // a space before "(" makes the keyword empty
        {"translate(50%)", {0, 0}, {0.5f, 0}},
        {"translate(5)", {1, 1}, {6, 1}},
        {"scale(2 3)", {1, 1}, {2, 3}},
        {"matrix(1 0 0 1 5 6)", {0, 0}, {5, 6}},
        {"skewX(45)", {0, 1}, {1, 1}},
        {"skewY(45)", {1, 0}, {1, 1}},
        {"unknown(3) translate(1px,2mm)", {0, 0}, {1, 2}},
        {"translate(1) trailing text", {0, 0}, {1, 0}},
        {"", {3, 4}, {3, 4}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TGPPointF P = Mapped(C.Text, C.In);
        EXPECT_NEAR(P.X, C.Out.X, 1e-5);
        EXPECT_NEAR(P.Y, C.Out.Y, 1e-5);
    }
}

TEST(DrawMatrix, TransformErrors)
{
    // Conversion tells the two failures apart: too few numbers or a missing bracket raise a plain
    // Exception, an unreadable number raises EConvertError. A blank after the bracket is enough
    // for the latter, because it yields an empty first number.
    const struct { const char* Text; const char* Message; bool Conversion; } Cases[] = {
        {"matrix(1 0 0 1 5)", "Invalid transform \"matrix\"", false},
        {"translate()", "Invalid transform \"translate\"", false},
        {"scale()", "Invalid transform \"scale\"", false},
        {"rotate()", "Invalid transform \"rotate\"", false},
        {"skewX()", "Invalid transform \"skewX\"", false},
        {"skewY()", "Invalid transform \"skewY\"", false},
        {"translate(10 20", "Invalid transform, missing \")\"", false},
        {"rotate( 45)", "'' is not a valid floating point value", true},
        {"scale(a)", "'' is not a valid floating point value", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TMatrix M;
        try {
            M.SetAsText(C.Text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Message);
            // The handler catches by the base class, so only the class name shows which of the two
            // was thrown.
            EXPECT_EQ(std::string(E.ClassName()), C.Conversion ? "EConvertError" : "Exception");
        }
    }
    // The transforms before the failing one stay multiplied in.
    TMatrix M;
    EXPECT_THROW(M.SetAsText("translate(3 4) scale()"), Exception);
    // Coefficients 4 and 5 hold the translation, after the four of the linear part.
    EXPECT_FLOAT_EQ(M.Coefs()[4], 3);
    EXPECT_FLOAT_EQ(M.Coefs()[5], 4);
}

TEST(DrawMatrix, ListsAgreeWithQTransform)
{
    // QTransform products apply the left operand first, so each product is written in the reverse
    // order of its list: scale, then rotate, then translate for the first case.
    const struct { const char* Text; QTransform Built; } Cases[] = {
        {"translate(10,20) rotate(30) scale(2,0.5)", QTransform().scale(2, 0.5) * QTransform().rotate(30) *
                                                         QTransform::fromTranslate(10, 20)},
        {"rotate(45 50 50)", QTransform::fromTranslate(-50, -50) * QTransform().rotate(45) *
                                 QTransform::fromTranslate(50, 50)},
        {"matrix(1 2 3 4 5 6) skewX(10)", QTransform().shear(std::tan(10 * M_PI / 180), 0) *
                                              QTransform(1, 2, 3, 4, 5, 6)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // These three points do not lie on one line, so they fix an affine map completely: two
        // matrices that agree on them agree everywhere.
        for (const QPointF P : {QPointF(0, 0), QPointF(7, -3), QPointF(100, 40)}) {
            const QPointF Expected = C.Built.map(P);
            const TGPPointF Actual = Mapped(C.Text, MakePointF(P.x(), P.y()));
            EXPECT_NEAR(Actual.X, Expected.x(), 1e-3);
            EXPECT_NEAR(Actual.Y, Expected.y(), 1e-3);
        }
    }
}

TEST(DrawMatrix, AsTextAndCoefs)
{
    TMatrix M;
    EXPECT_EQ(M.AsText(), "matrix(1.00 0.00 0.00 1.00 0.00 0.00)");
    M.SetCoefs({0.5f, -0.25f, 0, 2, 10.3f, -3});
    EXPECT_EQ(M.AsText(), "matrix(0.50 -0.25 0.00 2.00 10.30 -3.00)");
    TMatrix Copy;
    Copy.Assign(M);
    EXPECT_EQ(Copy.Coefs(), M.Coefs());
    // Clears the last two coefficients only; ToPoint below replaces the whole matrix, so the 0.50
    // and 2.00 scales go as well.
    Copy.ClearTranslate();
    EXPECT_EQ(Copy.AsText(), "matrix(0.50 -0.25 0.00 2.00 0.00 0.00)");
    Copy.ToPoint(3, 4);
    EXPECT_EQ(Copy.AsText(), "matrix(1.00 0.00 0.00 1.00 3.00 4.00)");
    Copy.ToIdentity();
    EXPECT_TRUE(Copy.IsIdentity());
    Copy.ToRects(MakeRectF(10, 10, 200, 100), MakeRectF(0, 0, 0, 5)); // nothing without a size
    EXPECT_TRUE(Copy.IsIdentity());
    // Each scale is the first rectangle's size over the second's, 200 / 100 and 100 / 50, and the
    // offset takes the second's origin to (10, 10).
    Copy.ToRects(MakeRectF(10, 10, 200, 100), MakeRectF(0, 0, 100, 50));
    EXPECT_EQ(Copy.AsText(), "matrix(2.00 0.00 0.00 2.00 10.00 10.00)");
}

TEST(DrawMatrix, ApplyAndApplyInvert)
{
    TMatrix T(1, 0, 0, 1, 3, 4);
    // The expected length is the root mean square of (4, 5), which is (1, 1) moved by (3, 4). The
    // translation therefore counts in a mapped length.
    EXPECT_DOUBLE_EQ(T.Apply(1.0), std::sqrt((16.0 + 25.0) / 2));
    // The corners (1, 1) and (3, 4) map to (-1, 2) and (-3, 8). The size is their difference, so a
    // mirroring matrix gives a negative width that callers must expect.
    const TGPRectF R = TMatrix(-1, 0, 0, 2, 0, 0).Apply(MakeRectF(1, 1, 2, 3));
    EXPECT_FLOAT_EQ(R.X, -1);
    EXPECT_FLOAT_EQ(R.Width, -2); // not normalised
    EXPECT_FLOAT_EQ(R.Height, 6);
    TMatrix S(2, 0, 0, 2, 10, 0);
    // Undoes the offset before the scale: (12 - 10) / 2 = 1 and 4 / 2 = 2. The text check below
    // shows that S itself is not left inverted.
    const TGPPointF P = S.ApplyInvert(MakePointF(12, 4));
    EXPECT_FLOAT_EQ(P.X, 1);
    EXPECT_FLOAT_EQ(P.Y, 2);
    EXPECT_EQ(S.AsText(), "matrix(2.00 0.00 0.00 2.00 10.00 0.00)");
    // A singular matrix refuses the inversion: ApplyInvert maps with it.
    TMatrix Singular(1, 2, 2, 4, 1, 1);
    // The determinant is 1 * 4 - 2 * 2 = 0. Mapping forward gives 1 + 2 + 1 = 4 and 2 + 4 + 1 = 7.
    const TGPPointF Q = Singular.ApplyInvert(MakePointF(1, 1));
    EXPECT_FLOAT_EQ(Q.X, 4);
    EXPECT_FLOAT_EQ(Q.Y, 7);
    EXPECT_DOUBLE_EQ(Singular.ApplyInvert(1.0), Singular.Apply(1.0));
    const TGPRectF SR = Singular.ApplyInvert(MakeRectF(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(SR.X, 1);
    Singular.Invert();
    EXPECT_EQ(Singular.AsText(), "matrix(1.00 2.00 2.00 4.00 1.00 1.00)");
}

TEST(DrawRects, Helpers)
{
    // The result is not simply the overlap: this pair shares 50 by 50, yet the size stays 100 by
    // 100. The next pair does come down to its shared 50 by 40.
    const TGPRectF C = ClipRectF(MakeRectF(50, 50, 100, 100), MakeRectF(0, 0, 100, 100));
    EXPECT_FLOAT_EQ(C.X, 50);
    EXPECT_FLOAT_EQ(C.Y, 50);
    EXPECT_FLOAT_EQ(C.Width, 100);
    EXPECT_FLOAT_EQ(C.Height, 100);
    const TGPRectF Cut = ClipRectF(MakeRectF(0, 0, 100, 100), MakeRectF(50, 60, 100, 100));
    EXPECT_FLOAT_EQ(Cut.Width, 50);
    EXPECT_FLOAT_EQ(Cut.Height, 40);
    // Spans x from 0 to 25 and y from -5 to 10, hence 25 by 15.
    const TGPRectF U = UnionRectF(MakeRectF(0, 0, 10, 10), MakeRectF(5, -5, 20, 5));
    EXPECT_FLOAT_EQ(U.Y, -5);
    EXPECT_FLOAT_EQ(U.Width, 25);
    EXPECT_FLOAT_EQ(U.Height, 15);
    // The right and bottom edges belong to the rectangle.
    EXPECT_TRUE(PtInRectF(MakePointF(10, 10), MakeRectF(0, 0, 10, 10)));
    EXPECT_FALSE(PtInRectF(MakePointF(10.5, 10), MakeRectF(0, 0, 10, 10)));
    const TGPRectF FromWin = RectFromTRect(TRect(1, 2, 11, 22));
    EXPECT_FLOAT_EQ(FromWin.Width, 10);
    EXPECT_FLOAT_EQ(FromWin.Height, 20);
}

TEST(DrawRects, RectToPixels)
{
    // Halves round to the even number, position and size separately: 0.5 gives 0, 2.5 gives 2, 3.5
    // gives 4. A negative origin becomes 0, and the size is then limited to what is left of the
    // surface, 100 - 90 = 10. A rectangle starting beyond the surface gets a negative width, 100 -
    // 120 = -20.
    const struct { TGPRectF R; int W, H; TGPRect Expected; } Cases[] = {
        {{-10.5f, 3.5f, 20, 20}, 15, 100, {0, 4, 15, 20}},
        {{0.5f, 1.5f, 2.5f, 3.5f}, 100, 100, {0, 2, 2, 4}},
        {{90, 90, 20, 20}, 100, 95, {90, 90, 10, 5}},
        {{120, 0, 20, 20}, 100, 100, {120, 0, -20, 20}},
    };
    for (const auto& C : Cases) {
        const TGPRect P = RectToPixels(C.R, C.W, C.H);
        EXPECT_EQ(P.X, C.Expected.X);
        EXPECT_EQ(P.Y, C.Expected.Y);
        EXPECT_EQ(P.Width, C.Expected.Width);
        EXPECT_EQ(P.Height, C.Expected.Height);
    }
}

TEST(DrawText, SplitTextKeepsTheEndingSeparator)
{
    TStringList List;
    List.Add("kept");
    // Items are appended, so the count includes "kept". The leading comma gives one empty item,
    // but the doubled semicolon and the last comma give none. Each item's object slot carries the
    // character code of the separator that ended it, not a pointer.
    EXPECT_EQ(SplitText(",a, b;;c,,", NumberSeparators, List), 5); // the list's count
    ASSERT_EQ(List.Count(), 5);
    EXPECT_EQ(List.Strings(1), "");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(List.Objects(1)), std::uintptr_t(','));
    EXPECT_EQ(List.Strings(2), "a");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(List.Objects(2)), std::uintptr_t(','));
    EXPECT_EQ(List.Strings(3), "b");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(List.Objects(3)), std::uintptr_t(';'));
    EXPECT_EQ(List.Strings(4), "c");
    TStringList Tail;
    EXPECT_EQ(SplitText("x y", " ", Tail), 2);
    EXPECT_EQ(Tail.Strings(1), "y");
    // An item ended by the end of the text has no separator, so its slot is null.
    EXPECT_EQ(Tail.Objects(1), nullptr);
}

TEST(DrawTransformation, FitsAxesIndependently)
{
    TDrawTransformation T;
    T.setViewRect(MakeRectF(10, 20, 200, 100));
    T.setViewBox(MakeRectF(0, 0, 100, 100));
    // The scales are 200 / 100 and 100 / 100: the box is stretched to fill the view, without
    // keeping its proportions.
    EXPECT_EQ(T.AsText(), "matrix(2.00 0.00 0.00 1.00 10.00 20.00)");
    T.setViewBox(MakeRectF(0, 0, 0, 100)); // no width: nothing changes
    EXPECT_EQ(T.AsText(), "matrix(2.00 0.00 0.00 1.00 10.00 20.00)");
    TDrawTransformation Copy;
    // The matrix has to be copied along with the rectangles, since the box now has no width from
    // which to work out the scale again.
    Copy.Assign(T);
    EXPECT_EQ(Copy.AsText(), T.AsText());
    EXPECT_FLOAT_EQ(Copy.ViewBox().Width, 0);
    EXPECT_FLOAT_EQ(Copy.ViewRect().Width, 200);
}

} // namespace
